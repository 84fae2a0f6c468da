#pragma once

#include "copies.h"

#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>
#include <utility>

class QFont;
class StreetFont;
class World;
struct AvatarSlot;

// Paints the whole street from the world onto an 809 x 433 picture: the map, stands, items and
// their titles, avatars, level icons and names, speech bubbles and the street's name, each pass
// over the ones before it. Reads the world, changes nothing in it.
namespace StreetPainter {

// A painter that keeps its printed texts as ready pictures between paints, since the same names
// and titles come back frame after frame. The redraw timer holds one.
class Painter
{
public:
    // Makes `frame` an 809 x 433 RGB picture if it is not one yet, then paints into it.
    void paint(QImage &frame, const World &world);
    QImage paint(const World &world);

private:
    // Prints a text in the street font with its top-left corner at a position in twips.
    void print(QImage &frame, const StreetFont &font, bool bold, QRgb colour, double leftTwips, double topTwips,
               const QString &text);
    void drawBubble(QImage &frame, const World &world, const AvatarSlot &slot, const Copies::ConstantBlend &fill);

    using TextKey = std::pair<QString, quint64>; // text, colour and weight
    struct PrintedText
    {
        Copies::KeyedPicture picture;
        QPoint offset; // from the text's top-left corner to the picture's
    };
    QHash<TextKey, PrintedText> m_texts;
    QHash<QString, int> m_widths; // bubble lines, twips
    qsizetype m_textBytes = 0;
};

// One paint with a painter of its own.
void paint(QImage &frame, const World &world);
QImage paint(const World &world);

// Where a slot's bubble box lies (without its rounded ends and tail), for a present slot with a
// bubble; an empty rectangle otherwise.
QRect bubbleBox(const World &world, int slot);

} // namespace StreetPainter
