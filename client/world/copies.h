#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <memory>
#include <vector>

// The copies the street is painted with. Surfaces are 32-bit RGB; stretching samples the source
// pixel under each destination pixel's centre, so a copy at the same size is exact.
namespace Copies {

constexpr QRgb kMagenta = 0xffff00ff;

inline int sourceIndex(int destination, int destinationLength, int sourceLength)
{
    return static_cast<int>((2LL * destination + 1) * sourceLength / (2LL * destinationLength));
}

// A loaded picture as it shows on a surface of the given background colour: transparent pixels take
// that colour, the result is opaque 32-bit RGB.
QImage flattened(const QImage &picture, QRgb background);

// Keyed copy: the whole source stretched into `to`, leaving out every pixel of the source's
// top-left colour. Anything outside the destination is clipped.
void keyedCopy(QImage &destination, const QRect &to, const QImage &source);

// The keyed copy prepared ahead: the source stretched to a size with the key colour made fully
// transparent and every other pixel fully opaque, along with the opaque runs of each row, so that
// painting it is a few plain copies per row. overlay() of it gives exactly the pixels that
// keyedCopy() into a rectangle of that size gives. Copies share their pixels.
class KeyedPicture
{
public:
    KeyedPicture() = default;

    const QImage &image() const { return m_image; }
    bool isNull() const { return m_image.isNull(); }
    QSize size() const { return m_image.size(); }
    bool operator==(const KeyedPicture &other) const { return m_image == other.m_image; }

private:
    struct Run
    {
        int start;
        int length;
    };
    struct Runs
    {
        std::vector<int> firstOfRow; // index into runs, one per row and one past the end
        std::vector<Run> runs;
    };

    template <typename Row> friend KeyedPicture buildKeyed(QSize size, Row row);
    friend void overlay(QImage &destination, QPoint at, const KeyedPicture &keyed);

    QImage m_image;
    std::shared_ptr<const Runs> m_runs;
};

KeyedPicture keyedPicture(const QImage &source, QSize size);
// A picture already in keyed form (ARGB32_Premultiplied, each pixel fully opaque or 0), unstretched.
KeyedPicture keyedAsIs(const QImage &keyedForm);
// The pixels of a picture with alpha that are at least half opaque, made fully opaque; the rest
// transparent. For text printed without smoothing, that is the printed text itself.
KeyedPicture opaquePart(const QImage &picture);
void overlay(QImage &destination, QPoint at, const KeyedPicture &keyed);

// Mask copy (bitwise AND) and paint copy (bitwise OR), unstretched.
void maskAnd(QImage &destination, QPoint at, const QImage &source);
void paintOr(QImage &destination, QPoint at, const QImage &source);

// Constant-opacity blend of the source stretched into `to`: alpha out of 255 of the source over
// (255 - alpha) of what lies below.
void blendConstant(QImage &destination, const QRect &to, const QImage &source, int alpha);

// The same blend for a source of one colour, with its arithmetic worked out once for many pieces.
class ConstantBlend
{
public:
    ConstantBlend(QRgb colour, int alpha);
    void apply(QImage &destination, const QRect &to) const;

private:
    int m_alpha = 0;
    std::array<int, 3> m_source{}; // red, green, blue, times alpha, plus the rounding half
};

} // namespace Copies
