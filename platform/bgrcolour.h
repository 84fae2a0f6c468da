#pragma once

#include <QColor>

// Colours of the service are 24-bit numbers with red in the lowest byte (255 is pure red).
inline QColor bgrColour(quint32 value)
{
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}
