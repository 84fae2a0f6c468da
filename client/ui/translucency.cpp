/*
 * Makes a side window translucent or fully opaque, following the client state's flag.
 */
#include "translucency.h"

#include "clientstate.h"

#include <QWidget>

void followTranslucency(QWidget &sideWindow, const ClientState &state)
{
    sideWindow.setWindowOpacity(state.translucentOn != 0 ? kTranslucentOpacity : 1.0);
}
