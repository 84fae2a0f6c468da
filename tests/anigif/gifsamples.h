#pragma once

#include "gifbytes.h"
#include "gifencoder.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QRgb>

#include <initializer_list>

// Small pictures of our own for the suites: four colours, index 0 is the one frames make transparent.
namespace GifSamples {

inline const QList<QRgb> kPalette{qRgb(255, 0, 255), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
constexpr int kClear = 0;
constexpr int kRed = 1;
constexpr int kGreen = 2;
constexpr int kBlue = 3;

// An image of colour indexes, row by row from `pixels`, or all `pixels[0]` when only one is given.
inline QImage indexes(int width, int height, std::initializer_list<int> pixels)
{
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable(Gif::greyTable());
    const auto *p = pixels.begin();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(pixels.size() == 1 ? *p : p[y * width + x]);
    }
    return image;
}

inline GifEncoder::Frame frame(const QImage &image, int left = 0, int top = 0, int delay = 0, int disposal = 0,
                               int transparentIndex = kClear)
{
    return {image, left, top, delay, disposal, transparentIndex};
}

// The picture as Qt's own GIF reader sees it.
inline QImage readWithQt(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

inline QByteArray animation(QSize screen, const QList<GifEncoder::Frame> &frames, int loops = -1)
{
    return GifEncoder::encode(screen, kPalette, frames, loops);
}

// `count` solid frames of `width` x `height`, each with the given delay in hundredths of a second.
inline QByteArray solidFrames(int count, int width = 4, int height = 2, int delay = 0, int loops = -1)
{
    QList<GifEncoder::Frame> frames;
    for (int n = 0; n < count; ++n)
        frames.append(frame(indexes(width, height, {1 + n % 3}), 0, 0, delay));
    return animation({width, height}, frames, loops);
}

} // namespace GifSamples
