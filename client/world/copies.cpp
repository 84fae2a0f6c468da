/*
 * Implements the pixel copies the street is painted with, working directly on 32-bit scanlines.
 * Unstretched mask and paint copies go through combineAt, and stretched keyed and blended copies
 * go through stretchInto; each takes a per-pixel combine function and clips to the destination.
 * KeyedPicture does the keyed copy's work ahead of time: buildKeyed renders a picture once into
 * pixels that are either opaque or 0, plus a list of opaque runs per row, and overlay then copies
 * only those runs. ConstantBlend folds a one-colour blend's arithmetic into its constructor, so
 * apply() needs only multiplies, adds and shifts per channel.
 */
#include "copies.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <vector>

namespace Copies {

namespace {

// Any 0xAARRGGBB layout is used as it is; a keyed picture's alpha must survive.
QImage asRgb32(const QImage &image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
        image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    // Other formats lose any alpha, so the combine functions always see 0xAARRGGBB words.
    return image.convertToFormat(QImage::Format_RGB32);
}

// Works out the source column for each destination column in [from, to) once per copy instead of
// once per row. Stretching 2 columns into 4 at destinationLeft 0 gives 0, 0, 1, 1.
std::vector<int> sourceColumns(int destinationLeft, int from, int to, int width, int sourceWidth)
{
    std::vector<int> columns;
    columns.reserve(static_cast<size_t>(to - from));
    for (int x = from; x < to; ++x)
        columns.push_back(sourceIndex(x - destinationLeft, width, sourceWidth));
    return columns;
}

// Applies `combine(destinationPixel, sourcePixel)` over the unstretched source placed at `at`.
template <typename Combine> void combineAt(QImage &destination, QPoint at, const QImage &sourceImage, Combine combine)
{
    if (sourceImage.isNull() || destination.isNull())
        return;
    const QImage source = asRgb32(sourceImage);
    // Clipped to the destination. The source row and column come from subtracting `at`, so a
    // negative `at` starts partway into the source.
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
    // Only the clipped columns are kept, so columns[i] belongs to destination x = area.left() + i.
    const std::vector<int> columns =
        sourceColumns(to.left(), area.left(), area.right() + 1, to.width(), source.width());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *s = reinterpret_cast<const QRgb *>(
            source.constScanLine(sourceIndex(y - to.top(), to.height(), source.height())));
        auto *d = reinterpret_cast<QRgb *>(destination.scanLine(y)) + area.left();
        // At equal widths sourceIndex(d, w, w) is d, so the table is the identity and can be
        // skipped.
        if (to.width() == source.width()) {
            // Unstretched across: plain indexing lets the loop run on whole vectors.
            const QRgb *from = s + (area.left() - to.left());
            for (size_t i = 0; i < columns.size(); ++i)
                d[i] = combine(d[i], from[i]);
            continue;
        }
        for (size_t i = 0; i < columns.size(); ++i)
            d[i] = combine(d[i], s[columns[i]]);
    }
}

} // namespace

// Pictures without alpha are only converted; the others are painted over a filled background, so
// partly transparent pixels mix with it.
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
    // The key ignores alpha, so any source pixel with the top-left RGB counts as key whatever its
    // alpha.
    const QRgb key = source.pixel(0, 0) & 0xffffff;
    stretchInto(destination, to, source, [key](QRgb d, QRgb s) {
        // A branchless choice: keep is all ones on a key pixel, which takes the destination, and
        // zero otherwise, which takes the source with its alpha forced opaque.
        const QRgb keep = (s & 0xffffff) == key ? ~0u : 0u;
        return (d & keep) | ((s | 0xff000000) & ~keep);
    });
}

// Builds a keyed picture row by row; `row(y, out)` fills one row with opaque pixels or 0.
template <typename Row> KeyedPicture buildKeyed(QSize size, Row row)
{
    KeyedPicture keyed;
    // Premultiplied ARGB lets a pixel of 0 mean fully transparent, while opaque pixels keep alpha
    // 0xff.
    keyed.m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    auto runs = std::make_shared<KeyedPicture::Runs>();
    for (int y = 0; y < size.height(); ++y) {
        runs->firstOfRow.push_back(static_cast<int>(runs->runs.size()));
        auto *d = reinterpret_cast<QRgb *>(keyed.m_image.scanLine(y));
        row(y, d);
        int runStart = -1;
        // The loop runs to width inclusive so a run reaching the row's end still gets closed; a
        // row 0, A, B, 0, C gives runs {1, 2} and {4, 1}.
        for (int x = 0; x <= size.width(); ++x) {
            const bool opaque = x < size.width() && d[x] != 0;
            if (opaque && runStart < 0)
                runStart = x;
            if (!opaque && runStart >= 0) {
                runs->runs.push_back({runStart, x - runStart});
                runStart = -1;
            }
        }
    }
    // A closing entry, so the runs of row y are always firstOfRow[y] up to firstOfRow[y + 1], the
    // last row included.
    runs->firstOfRow.push_back(static_cast<int>(runs->runs.size()));
    keyed.m_runs = std::move(runs);
    return keyed;
}

KeyedPicture keyedPicture(const QImage &sourceImage, QSize size)
{
    if (sourceImage.isNull() || size.isEmpty())
        return {};
    const QImage source = asRgb32(sourceImage);
    // The key is taken from the source before stretching, with alpha dropped.
    const QRgb key = source.pixel(0, 0) & 0xffffff;
    const std::vector<int> columns = sourceColumns(0, 0, size.width(), size.width(), source.width());
    return buildKeyed(size, [&](int y, QRgb *d) {
        const auto *s =
            reinterpret_cast<const QRgb *>(source.constScanLine(sourceIndex(y, size.height(), source.height())));
        for (int x = 0; x < size.width(); ++x) {
            const QRgb pixel = s[columns[static_cast<size_t>(x)]];
            // Key pixels become 0 and everything else becomes opaque, including opaque black,
            // which is non-zero and so still counts in the runs.
            d[x] = (pixel & 0xffffff) == key ? 0u : (pixel | 0xff000000);
        }
    });
}

KeyedPicture keyedAsIs(const QImage &keyedForm)
{
    if (keyedForm.isNull())
        return {};
    // Rows are copied as they are, so the caller's pixels must already be 0 or opaque.
    const QImage picture = keyedForm.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const size_t rowBytes = static_cast<size_t>(picture.width()) * sizeof(QRgb);
    return buildKeyed(picture.size(), [&](int y, QRgb *d) { std::memcpy(d, picture.constScanLine(y), rowBytes); });
}

KeyedPicture opaquePart(const QImage &pictureImage)
{
    if (pictureImage.isNull())
        return {};
    // The unpremultiplied form keeps colour channels at full strength. A pixel with alpha of 128
    // or more becomes opaque with its colour, and anything below becomes 0.
    const QImage picture = pictureImage.convertToFormat(QImage::Format_ARGB32);
    return buildKeyed(picture.size(), [&](int y, QRgb *d) {
        const auto *s = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            d[x] = qAlpha(s[x]) >= 128 ? (s[x] | 0xff000000) : 0u;
    });
}

void overlay(QImage &destination, QPoint at, const KeyedPicture &keyed)
{
    if (keyed.isNull() || destination.isNull())
        return;
    const QRect area = QRect(at, keyed.size()).intersected(destination.rect());
    if (area.isEmpty())
        return;
    // The runs are shared by copies of the picture and are not changed after building.
    const KeyedPicture::Runs &runs = *keyed.m_runs;
    uchar *bits = destination.bits();
    const qsizetype stride = destination.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const int row = y - at.y();
        const int first = runs.firstOfRow[static_cast<size_t>(row)];
        const int last = runs.firstOfRow[static_cast<size_t>(row) + 1];
        if (first == last)
            continue;
        // Offset so that s[x] is the picture pixel under destination column x.
        const auto *s = reinterpret_cast<const QRgb *>(keyed.m_image.constScanLine(row)) - at.x();
        auto *d = reinterpret_cast<QRgb *>(bits + y * stride);
        // Rows with three or more runs take one pass from the first run's start to the last run's
        // end, clipped to the area.
        if (last - first > 2) {
            // Many short runs (outlines, text): one pass choosing by the top bit of alpha is cheaper
            // than a copy per run.
            const int from = std::max(area.left(), at.x() + runs.runs[static_cast<size_t>(first)].start);
            const KeyedPicture::Run &end = runs.runs[static_cast<size_t>(last - 1)];
            const int to = std::min(area.right() + 1, at.x() + end.start + end.length);
            for (int x = from; x < to; ++x) {
                // An arithmetic shift spreads alpha's top bit: all ones for an opaque pixel and
                // zero for 0, choosing the source or the destination.
                const QRgb mask = static_cast<QRgb>(static_cast<qint32>(s[x]) >> 31);
                d[x] = (s[x] & mask) | (d[x] & ~mask);
            }
            continue;
        }
        // With one or two runs, each clipped run is copied with memcpy; a run wholly outside the
        // clip gives from >= to and is skipped.
        for (int r = first; r < last; ++r) {
            const KeyedPicture::Run &run = runs.runs[static_cast<size_t>(r)];
            const int from = std::max(area.left(), at.x() + run.start);
            const int to = std::min(area.right() + 1, at.x() + run.start + run.length);
            if (from < to)
                std::memcpy(d + from, s + from, static_cast<size_t>(to - from) * sizeof(QRgb));
        }
    }
}

void maskAnd(QImage &destination, QPoint at, const QImage &source)
{
    // Alpha is forced to 0xff so the result stays opaque whatever the source's alpha.
    combineAt(destination, at, source, [](QRgb d, QRgb s) { return (d & s) | 0xff000000; });
}

void paintOr(QImage &destination, QPoint at, const QImage &source)
{
    combineAt(destination, at, source, [](QRgb d, QRgb s) { return d | s | 0xff000000; });
}

void blendConstant(QImage &destination, const QRect &to, const QImage &source, int alpha)
{
    // Alpha is clamped, so -5 acts as 0 and 300 as 255.
    const int a = std::clamp(alpha, 0, 255);
    const auto mix = [a](QRgb d, QRgb s, int shift) {
        const int sc = static_cast<int>((s >> shift) & 0xff);
        const int dc = static_cast<int>((d >> shift) & 0xff);
        // Rounded division per channel: a source of 255 over 0 at alpha 128 gives (32640 + 127) /
        // 255 = 128.
        return static_cast<QRgb>((sc * a + dc * (255 - a) + 127) / 255) << shift;
    };
    stretchInto(destination, to, source,
                [mix](QRgb d, QRgb s) { return 0xff000000 | mix(d, s, 16) | mix(d, s, 8) | mix(d, s, 0); });
}

ConstantBlend::ConstantBlend(QRgb colour, int alpha)
    : m_alpha(std::clamp(alpha, 0, 255)), m_source{qRed(colour) * m_alpha + 127, qGreen(colour) * m_alpha + 127,
                                                   qBlue(colour) * m_alpha + 127}
{}

void ConstantBlend::apply(QImage &destination, const QRect &to) const
{
    const QRect area = to.intersected(destination.rect());
    if (area.isEmpty())
        return;
    // The weight of what lies below.
    const quint32 below = static_cast<quint32>(255 - m_alpha);
    const quint32 red = static_cast<quint32>(m_source[0]);
    const quint32 green = static_cast<quint32>(m_source[1]);
    const quint32 blue = static_cast<quint32>(m_source[2]);
    // x / 255 for x below 65536 is (x * 0x8081) >> 23, exactly.
    const auto divide = [](quint32 x) {
        return (x * 0x8081u) >> 23;
    };
    uchar *bits = destination.bits();
    const qsizetype stride = destination.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *d = reinterpret_cast<QRgb *>(bits + y * stride);
        for (int x = area.left(); x <= area.right(); ++x) {
            const quint32 p = d[x];
            // Each channel is (colour * alpha + 127 + destination * below) / 255, the same
            // rounding as blendConstant.
            d[x] = 0xff000000u | divide(red + ((p >> 16) & 0xff) * below) << 16 |
                   divide(green + ((p >> 8) & 0xff) * below) << 8 | divide(blue + (p & 0xff) * below);
        }
    }
}

} // namespace Copies
