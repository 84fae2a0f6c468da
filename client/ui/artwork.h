#pragma once

#include <QImage>

// The client's own window artwork, drawn in code.
namespace Artwork {

// The settings window's body: a header band titled "환경설정" over a light panel (284 x 206).
QImage settingsBody();
// The login window's body (384 x 238), with the notice-board link drawn at (321, 101), 33 x 17.
QImage loginBody();

} // namespace Artwork
