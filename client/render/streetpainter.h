#pragma once

#include <QImage>
#include <QRect>

class World;

// Paints the whole street from the world onto an 809 x 433 picture: the map, stands, items and
// their titles, avatars, level icons and names, speech bubbles and the street's name, each pass
// over the ones before it. Reads the world, changes nothing in it.
namespace StreetPainter {

// Makes `frame` an 809 x 433 RGB picture if it is not one yet, then paints into it.
void paint(QImage &frame, const World &world);
QImage paint(const World &world);

// Where slot's bubble box lies (without its rounded ends and tail), for a present slot with a
// bubble; an empty rectangle otherwise.
QRect bubbleBox(const World &world, int slot);

} // namespace StreetPainter
