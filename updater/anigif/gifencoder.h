#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>
#include <QSize>

// Writes GIF89a pictures: LZW-compressed images of colour indexes with one shared colour table.
namespace GifEncoder {

struct Frame
{
    QImage indexes; // Format_Indexed8 (or Grayscale8); the pixel values are colour indexes
    int left = 0;
    int top = 0;
    int delay = 0;             // hundredths of a second
    int disposal = 0;          // 0-3
    int transparentIndex = -1; // -1: none
};

// The image data of one image: the LZW code size byte, the code stream in sub-blocks of at most 255
// bytes, and the block terminator. Every index must be below 2^codeSize.
QByteArray imageData(const QImage &indexes, int codeSize);

// A picture of the frames on a screen of `screen`, with `palette` (at most 256 colours, the alpha
// ignored) as its global colour table. A loop count >= 0 writes the looping extension (0 = endless).
QByteArray encode(QSize screen, const QList<QRgb> &palette, const QList<Frame> &frames, int loopCount = -1);

// A one-image picture of an image of colour indexes with its palette.
QByteArray encodeStill(const QImage &indexes, const QList<QRgb> &palette, int transparentIndex = -1);

} // namespace GifEncoder
