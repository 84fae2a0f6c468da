#pragma once

#include <QImage>
#include <QString>
#include <map>

// The client's own window artwork, drawn in code.
namespace Artwork {

// The settings window's body: a header band titled "환경설정" over a light panel (284 x 206).
QImage settingsBody();
// The login window's body (384 x 238), with the notice-board link drawn at (321, 101), 33 x 17.
QImage loginBody();

// The main window's lower panel: the 800 x 75 button row background.
QImage panelRow();
// A face of the lower panel's picture buttons (settings, home page, sale, enter, exit), 67 x h.
QImage panelButton(const QString &caption, int height);
// The 800 x 25 strip behind the chat input.
QImage chatStrip();
// The bus window's map of the city's districts and islands (441 x 385), each area's name (by its
// number) written inside the area's rectangle.
QImage busMap(const std::map<int, QString> &names = {});

} // namespace Artwork
