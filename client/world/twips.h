#pragma once

#include <QStringView>
#include <optional>

// Street positions travel as text in twips, 15 to the pixel. Pixels are worked out only where
// something is painted, and a pixel value that must be whole is rounded with halves to even.
namespace Twips {

constexpr int kPerPixel = 15;

// A decimal number as the server writes it (blanks around it allowed); nothing for anything else,
// including infinities and NaN.
std::optional<double> readNumber(QStringView text);

// A number turned into a whole one the way a table index is: halves go to the even neighbour.
std::optional<int> readWhole(QStringView text);

// Halves to the even neighbour. Values far off the street are clamped first, so hostile positions
// cannot overflow the painter's integer coordinates.
int roundPixel(double pixels);

// The one conversion from twips to a whole pixel.
inline int toPixel(double twips)
{
    return roundPixel(twips / kPerPixel);
}

} // namespace Twips
