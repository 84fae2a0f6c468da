#include "copies.h"

#include <QPainter>
#include <algorithm>
#include <vector>

namespace Copies {

namespace {

// Any 0xAARRGGBB layout is used as it is; a keyed picture's alpha must survive.
QImage asRgb32(const QImage &image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
        image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

std::vector<int> sourceColumns(int destinationLeft, int from, int to, int width, int sourceWidth)
{
    std::vector<int> columns;
    columns.reserve(static_cast<size_t>(to - from));
    for (int x = from; x < to; ++x)
        columns.push_back(sourceIndex(x - destinationLeft, width, sourceWidth));
    return columns;
}

// Applies `combine(destinationPixel, sourcePixel)` over the unstretched source placed at `at`.
template <typename Combine>
void combineAt(QImage &destination, QPoint at, const QImage &sourceImage, Combine combine)
{
    if (sourceImage.isNull() || destination.isNull())
        return;
    const QImage source = asRgb32(sourceImage);
    const QRect area = QRect(at, source.size()).intersected(destination.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *d = reinterpret_cast<QRgb *>(destination.scanLine(y));
        const auto *s = reinterpret_cast<const QRgb *>(source.constScanLine(y - at.y()));
        for (int x = area.left(); x <= area.right(); ++x)
            d[x] = combine(d[x], s[x - at.x()]);
    }
}

// Applies `combine(destinationPixel, sourcePixel)` over the source stretched into `to`.
template <typename Combine>
void stretchInto(QImage &destination, const QRect &to, const QImage &sourceImage, Combine combine)
{
    if (sourceImage.isNull() || destination.isNull() || to.isEmpty())
        return;
    const QImage source = asRgb32(sourceImage);
    const QRect area = to.intersected(destination.rect());
    if (area.isEmpty())
        return;
    const std::vector<int> columns = sourceColumns(to.left(), area.left(), area.right() + 1, to.width(), source.width());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *s = reinterpret_cast<const QRgb *>(
            source.constScanLine(sourceIndex(y - to.top(), to.height(), source.height())));
        auto *d = reinterpret_cast<QRgb *>(destination.scanLine(y)) + area.left();
        for (size_t i = 0; i < columns.size(); ++i)
            d[i] = combine(d[i], s[columns[i]]);
    }
}

} // namespace

QImage flattened(const QImage &picture, QRgb background)
{
    if (picture.isNull())
        return {};
    if (!picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_RGB32);
    QImage surface(picture.size(), QImage::Format_RGB32);
    surface.fill(background);
    QPainter painter(&surface);
    painter.drawImage(0, 0, picture);
    return surface;
}

void keyedCopy(QImage &destination, const QRect &to, const QImage &source)
{
    if (source.isNull())
        return;
    const QRgb key = source.pixel(0, 0) & 0xffffff;
    stretchInto(destination, to, source, [key](QRgb d, QRgb s) { return (s & 0xffffff) == key ? d : (s | 0xff000000); });
}

QImage keyedPicture(const QImage &sourceImage, QSize size)
{
    if (sourceImage.isNull() || size.isEmpty())
        return {};
    const QImage source = asRgb32(sourceImage);
    const QRgb key = source.pixel(0, 0) & 0xffffff;
    QImage keyed(size, QImage::Format_ARGB32_Premultiplied);
    const std::vector<int> columns = sourceColumns(0, 0, size.width(), size.width(), source.width());
    for (int y = 0; y < size.height(); ++y) {
        const auto *s =
            reinterpret_cast<const QRgb *>(source.constScanLine(sourceIndex(y, size.height(), source.height())));
        auto *d = reinterpret_cast<QRgb *>(keyed.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const QRgb pixel = s[columns[static_cast<size_t>(x)]];
            d[x] = (pixel & 0xffffff) == key ? 0u : (pixel | 0xff000000);
        }
    }
    return keyed;
}

void overlay(QImage &destination, QPoint at, const QImage &keyed)
{
    // Every keyed pixel is either fully opaque or fully transparent: the top bit of alpha decides.
    combineAt(destination, at, keyed, [](QRgb d, QRgb s) {
        const QRgb mask = static_cast<QRgb>(static_cast<qint32>(s) >> 31);
        return (s & mask) | (d & ~mask);
    });
}

void maskAnd(QImage &destination, QPoint at, const QImage &source)
{
    combineAt(destination, at, source, [](QRgb d, QRgb s) { return (d & s) | 0xff000000; });
}

void paintOr(QImage &destination, QPoint at, const QImage &source)
{
    combineAt(destination, at, source, [](QRgb d, QRgb s) { return d | s | 0xff000000; });
}

void blendConstant(QImage &destination, const QRect &to, const QImage &source, int alpha)
{
    const int a = std::clamp(alpha, 0, 255);
    const auto mix = [a](QRgb d, QRgb s, int shift) {
        const int sc = static_cast<int>((s >> shift) & 0xff);
        const int dc = static_cast<int>((d >> shift) & 0xff);
        return static_cast<QRgb>((sc * a + dc * (255 - a) + 127) / 255) << shift;
    };
    stretchInto(destination, to, source,
                [mix](QRgb d, QRgb s) { return 0xff000000 | mix(d, s, 16) | mix(d, s, 8) | mix(d, s, 0); });
}

} // namespace Copies
