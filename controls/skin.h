#pragma once

#include <QFont>
#include <QImage>

// The artwork of the skinned controls, drawn in code: one light family of a blue title strip,
// white glyphs and soft grey-to-blue button tiles. Every picture is made once and shared.
namespace Skin {

inline constexpr int kTitleHeight = 29;
inline constexpr int kPanelWidth = 69; // the close and minimise panel, flush with the right edge
inline constexpr int kTileWidth = 16;  // button tiles repeat every 16 pixels
inline constexpr int kTileHeight = 26;

// The title bar strip, stretched across the frame's width.
const QImage &titleStrip();
// The background of the panel that holds the two title buttons, 69 x 29.
const QImage &buttonPanel();
// The close button face, 37 x 29, normal or under the pointer.
const QImage &closeFace(bool hover);
// The minimise button face, 31 x 26, normal or under the pointer.
const QImage &minimiseFace(bool hover);
// The button tile of a look: 1 normal, 2 under the pointer, 3 pressed; 16 x 26.
const QImage &buttonTile(int look);

// The title caption: a bold 9-point Korean sans.
QFont captionFont();
// The button caption: 9-point 나눔고딕.
QFont buttonFont();

} // namespace Skin
