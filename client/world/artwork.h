#pragma once

#include <QImage>

// The street's built-in pictures, drawn by the program itself.
namespace Artwork {

// The wooden stand shown under an avatar: 211 x 97 on magenta, the feet point at (105, 45).
QImage stand();

// Level badges, 25 x 22: the icon is black where the street should show through, the mask white
// there and black under the badge, so AND with the mask then OR with the icon lays the badge down.
QImage levelIcon(int level);
QImage levelMask(int level);

// The broadcast button's two faces, 67 x 29: `on` offers to switch the broadcast on, `off` is the
// lit face shown while it plays.
QImage castButton(bool on);

} // namespace Artwork
