#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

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

// The keyed copy prepared ahead: the source stretched to `size` with the key colour made fully
// transparent and every other pixel fully opaque. overlay() of it gives exactly the pixels that
// keyedCopy() into a rectangle of that size gives.
QImage keyedPicture(const QImage &source, QSize size);
void overlay(QImage &destination, QPoint at, const QImage &keyed);

// Mask copy (bitwise AND) and paint copy (bitwise OR), unstretched.
void maskAnd(QImage &destination, QPoint at, const QImage &source);
void paintOr(QImage &destination, QPoint at, const QImage &source);

// Constant-opacity blend of the source stretched into `to`: alpha out of 255 of the source over
// (255 - alpha) of what lies below.
void blendConstant(QImage &destination, const QRect &to, const QImage &source, int alpha);

} // namespace Copies
