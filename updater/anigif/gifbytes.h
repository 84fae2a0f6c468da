#pragma once

#include <QByteArray>
#include <QList>
#include <QRgb>

// Small pieces of the GIF byte layout shared by the reader, the encoder and their users.
namespace Gif {

// A 16-bit value, low byte first, as every GIF field is stored.
inline void putWord(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// The colour table that maps every index n to the grey (n, n, n): an image of indexes reads as such.
inline QList<QRgb> greyTable()
{
    QList<QRgb> greys(256);
    for (int n = 0; n < 256; ++n)
        greys[n] = qRgb(n, n, n);
    return greys;
}

} // namespace Gif
