#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

// The block structure of a GIF picture (GIF87a or GIF89a): the logical screen, the colour tables,
// the loop count and one record per image. The image data stay where they are in the bytes; a frame
// is decoded on its own by handing it, wrapped as a one-image GIF, to Qt's GIF reader.
//
// Hostile data fail cleanly: a picture larger than kMaxSide on either side, more than kMaxFrames
// images, frames of zero size or together larger than kMaxFramePixels, image data with an impossible
// LZW code size, or bytes that end before the trailer do not load.
namespace Gif {

constexpr int kMaxSide = 4096;
constexpr qint64 kMaxFramePixels = qint64(64) * 1024 * 1024;
constexpr int kMaxFrames = 5000;
// The largest picture the control reads from a file, an array or a download.
constexpr qsizetype kMaxBytes = qsizetype(32) * 1024 * 1024;

struct Frame
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int delay = 0;   // milliseconds: the stored hundredths of a second times 10
    int palette = 0; // 0 = the global colour table, else the frame's own one
    int transparentIndex = 0;
    bool hasTransparency = false;
    int disposal = 0; // 0-3
    bool interlaced = false;
    // The image data in the picture's bytes: the LZW code size byte, the sub-blocks and their end.
    qsizetype dataOffset = 0;
    qsizetype dataLength = 0;
};

struct Picture
{
    QByteArray bytes; // as loaded
    int width = 0;    // logical screen, pixels
    int height = 0;
    int loopCount = 0; // 0 = endless
    // palettes[0] is the global colour table (empty when the picture has none), then one per local
    // table. Entries are opaque colours 0xffRRGGBB.
    QList<QList<QRgb>> palettes;
    QList<Frame> frames;
};

struct ReadResult
{
    std::optional<Picture> picture;
    QString error; // why the bytes did not load, for diagnostics
};

// Whether the bytes begin with a GIF header, "GIF87a" or "GIF89a" in any case.
bool hasHeader(QByteArrayView bytes);

ReadResult read(const QByteArray &bytes);

// The frame's own GIF: header and screen of the frame's size, the image data, the trailer. Its colour
// table maps every index n to the grey (n, n, n), so what Qt decodes is the frame's colour indexes.
QByteArray wrapFrame(const Picture &picture, int index);

// The frame's colour indexes, decoded by Qt's GIF reader: a Format_Indexed8 image of the frame's size
// whose pixel values are the indexes as stored. A null image when Qt cannot decode it.
QImage decodeIndexes(const Picture &picture, int index);

} // namespace Gif
