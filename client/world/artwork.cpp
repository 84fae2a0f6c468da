/*
 * Paints the street's built-in images in code rather than loading them: the avatar stand, the
 * level badges with their masks, and the two faces of the broadcast button. Each badge comes from
 * one outline per level band, filled with a per-level colour and stamped with a pixel-font number.
 * The icon and the mask are drawn from the same outline, so an AND with the mask followed by an OR
 * with the icon line up pixel for pixel. The stand is painted on the magenta key colour and leaves
 * its top-left pixel untouched.
 */
#include "artwork.h"

#include "copies.h"
#include "streetfont.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cmath>
#include <numbers>

namespace Artwork {

namespace {

// Blank opaque canvas for the badge and stand images.
QImage surface(int width, int height, QRgb fill)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// 3 x 5 pixel digits, one row per byte (bits from the left).
constexpr std::array<std::array<quint8, 5>, 10> kDigits{{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 3, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 2, 2, 2},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};

// Prints the number centred in the image from the 3 x 5 digit table scaled by 2, each glyph taking
// 7 pixels including a 1-pixel gap. Every lit bit becomes a 2 x 2 ink block with a shadow block
// one pixel down and right. Every character must be a decimal digit, so the number must not be
// negative.
void drawDigits(QImage &image, int number, QRgb ink, QRgb shadow)
{
    const QString text = QString::number(number);
    const int scale = 2;
    // For 10: two glyphs of 7 pixels minus the trailing gap give 13, so on a 25 x 22 badge left is
    // (25 - 13) / 2 = 6 and top is (22 - 10) / 2 = 6.
    const int width = static_cast<int>(text.size()) * (3 * scale + 1) - 1;
    const int left = (image.width() - width) / 2;
    const int top = (image.height() - 5 * scale) / 2;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto &rows = kDigits[static_cast<size_t>(text[i].digitValue())];
        for (int row = 0; row < 5; ++row) {
            for (int column = 0; column < 3; ++column) {
                // Column 0 tests bit value 4 and column 2 tests 1, so a row value of 5 lights the
                // two outer columns.
                if (!(rows[static_cast<size_t>(row)] & (4 >> column)))
                    continue;
                const int x = left + static_cast<int>(i) * (3 * scale + 1) + column * scale;
                const int y = top + row * scale;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        // The shadow is set before the ink, so a block's own ink always ends up on
                        // top of it.
                        image.setPixel(x + dx + 1, y + dy + 1, shadow);
                        image.setPixel(x + dx, y + dy, ink);
                    }
            }
        }
    }
}

// The badge outline per level: leaves for the first steps, then shields, stars and a crown.
QPainterPath badgeShape(int level)
{
    // Level bands: 3 and below a circle, 4 to 6 a shield, 7 to 9 a star, above 9 a crown, each
    // fitting the 25 x 22 badge.
    QPainterPath path;
    if (level <= 3) {
        path.addEllipse(QRectF(2, 1, 20, 20));
    } else if (level <= 6) {
        path.moveTo(3, 2);
        path.lineTo(21, 2);
        path.lineTo(21, 11);
        path.quadTo(21, 18, 12, 21);
        path.quadTo(3, 18, 3, 11);
        path.closeSubpath();
    } else if (level <= 9) {
        const QPointF centre(12, 11);
        for (int i = 0; i < 10; ++i) {
            // Ten vertices alternate between outer radius 11 and inner radius 6.5, 36 degrees
            // apart starting straight up, which gives a five-pointed star.
            const double radius = (i % 2 == 0) ? 11.0 : 6.5;
            const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            const QPointF p = centre + QPointF(std::cos(angle) * radius, std::sin(angle) * radius);
            i == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        path.closeSubpath();
    } else {
        path.moveTo(1, 7);
        path.lineTo(6, 11);
        path.lineTo(12, 2);
        path.lineTo(18, 11);
        path.lineTo(23, 7);
        path.lineTo(21, 20);
        path.lineTo(3, 20);
        path.closeSubpath();
    }
    return path;
}

QColor badgeColour(int level)
{
    static constexpr std::array<QRgb, 10> kColours{0x5fbf4a, 0x2fa88f, 0x3b8fd9, 0x8a62d6, 0xe0609e,
                                                   0xf08a2c, 0xc07a3a, 0xb8c4d0, 0xf2c230, 0xe8413a};
    // The level must be 1 to 10; both callers return before reaching this for anything else.
    return QColor::fromRgb(kColours[static_cast<size_t>(level - 1)]);
}

QImage badgeMask(int level)
{
    // White everywhere, so an AND leaves the street untouched; out-of-range levels get only this
    // blank mask.
    QImage image = surface(25, 22, 0xffffffff);
    if (level < 1 || level > 10)
        return image;
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::black);
    // Drawn with the same 1-pixel pen and outline as the icon, so the mask and the icon cover the
    // same pixels.
    painter.drawPath(badgeShape(level));
    return image;
}

QImage badgeIcon(int level)
{
    // Black background, so an OR changes nothing outside the badge; out-of-range levels get an
    // all-black icon that leaves the street as it was.
    QImage image = surface(25, 22, 0xff000000);
    if (level < 1 || level > 10)
        return image;
    const QColor colour = badgeColour(level);
    {
        // The painter is scoped so that it ends before drawDigits and the mask loop write pixels
        // directly.
        QPainter painter(&image);
        painter.setPen(QPen(colour.darker(170), 1));
        painter.setBrush(colour);
        painter.drawPath(badgeShape(level));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour.lighter(135));
        painter.drawEllipse(QRectF(7, 4, 5, 3));
    }
    drawDigits(image, level, 0xffffffff, colour.darker(200).rgb());
    // Outside the badge the icon must stay black, or the paint copy would tint the street.
    const QImage mask = badgeMask(level);
    // Any pixel the mask leaves outside the outline is forced back to black.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (mask.pixel(x, y) != 0xff000000)
                image.setPixel(x, y, 0xff000000);
    return image;
}

} // namespace

QImage stand()
{
    // Magenta is the key colour, and painting starts at x 4 and y 8, so the top-left pixel stays
    // magenta.
    QImage image = surface(211, 97, Copies::kMagenta);
    QPainter painter(&image);
    // Drum of the stand: a band below the top ellipse.
    const QRect top(4, 8, 203, 72);
    QLinearGradient side(0, 0, 211, 0);
    side.setColorAt(0.0, QColor(0x6b, 0x3e, 0x22));
    side.setColorAt(0.45, QColor(0xa8, 0x6a, 0x3a));
    side.setColorAt(1.0, QColor(0x5a, 0x33, 0x1c));
    painter.setPen(QPen(QColor(0x3a, 0x20, 0x10), 1));
    painter.setBrush(side);
    QPainterPath drum;
    // The drum runs from the rim's mid-height down 14 pixels, then along the lower half of the rim
    // ellipse shifted down 14 (from 180 degrees, sweeping 180). It comes back up on the right at
    // right() + 1 = 207, where the arc ends.
    drum.moveTo(top.left(), top.center().y());
    drum.lineTo(top.left(), top.center().y() + 14);
    drum.arcTo(QRectF(top.left(), top.top() + 14, top.width(), top.height()), 180, 180);
    drum.lineTo(top.right() + 1, top.center().y());
    drum.closeSubpath();
    painter.drawPath(drum);
    // Planks on the drum.
    painter.setPen(QPen(QColor(0x4a, 0x2a, 0x16), 1));
    // Ten planks at x 20 to 182. Those between 40 and 170 end 10 pixels lower because the drum's
    // curved bottom sits lower in the middle.
    for (int x = 20; x < 200; x += 18)
        painter.drawLine(x, top.center().y() + 4, x, top.center().y() + 14 + (x > 40 && x < 170 ? 18 : 8));
    // Top: red velvet inside a golden rim.
    painter.setPen(QPen(QColor(0x8a, 0x5a, 0x10), 1));
    painter.setBrush(QColor(0xe8, 0xb8, 0x3a));
    // The top is painted after the drum and covers its upper edge, so only the band below shows.
    painter.drawEllipse(top);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xb8, 0x24, 0x30));
    painter.drawEllipse(top.adjusted(9, 6, -9, -6));
    painter.setBrush(QColor(0xd0, 0x3a, 0x44));
    painter.drawEllipse(top.adjusted(30, 12, -60, -30));
    // Studs on the rim.
    painter.setBrush(QColor(0xff, 0xf0, 0xa0));
    // Sixteen studs 22.5 degrees apart, inset 4 pixels horizontally and 3 vertically from the
    // rim's outline.
    for (int i = 0; i < 16; ++i) {
        const double angle = i * 2 * std::numbers::pi / 16;
        const QPointF centre = QRectF(top).center() + QPointF(std::cos(angle) * (top.width() / 2.0 - 4),
                                                              std::sin(angle) * (top.height() / 2.0 - 3));
        painter.drawRect(QRectF(centre.x() - 1, centre.y() - 1, 2, 2));
    }
    return image;
}

QImage levelIcon(int level)
{
    return badgeIcon(level);
}

QImage levelMask(int level)
{
    return badgeMask(level);
}

QImage castButton(bool on)
{
    QImage image(67, 29, QImage::Format_RGB32);
    // This dark green shows only at the corners outside the rounded face.
    image.fill(QColor(0x21, 0x45, 0x21));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 0, 29);
    if (on) {
        face.setColorAt(0, QColor(0x5c, 0x7a, 0x4a));
        face.setColorAt(1, QColor(0x2e, 0x45, 0x26));
    } else {
        face.setColorAt(0, QColor(0xff, 0xd2, 0x5a));
        face.setColorAt(1, QColor(0xe0, 0x8a, 0x1a));
    }
    painter.setPen(QPen(QColor(0x12, 0x26, 0x12), 1));
    painter.setBrush(face);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 66, 28), 7, 7);
    // A little mast sending out waves; the waves glow while the broadcast plays.
    const QColor ink = on ? QColor(0xe8, 0xf0, 0xd8) : QColor(0x5a, 0x20, 0x08);
    painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(14, 11), QPointF(10, 23));
    painter.drawLine(QPointF(14, 11), QPointF(18, 23));
    painter.drawLine(QPointF(11.5, 19), QPointF(16.5, 19));
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(14, 10), 2, 2);
    painter.setBrush(Qt::NoBrush);
    // The true face gets one wave arc on each side and the false face two. Arc i is centred on the
    // mast top (14, 10) with radius 4i + 1, so i = 2 gives the 18 x 18 square at (5, 1).
    for (int i = 1; i <= (on ? 1 : 2); ++i) {
        const QRectF arc(14 - 4.0 * i - 1, 10 - 4.0 * i - 1, 8.0 * i + 2, 8.0 * i + 2);
        // Qt angles are sixteenths of a degree: this arc spans -50 to 50 degrees on the right, and
        // the next spans 130 to 230 degrees on the left.
        painter.drawArc(arc, -50 * 16, 100 * 16);
        painter.drawArc(arc, 130 * 16, 100 * 16);
    }
    QFont font;
    // Uses the same face list as the street's text, so the Korean label is set in an installed
    // Korean face.
    font.setFamilies(StreetFont::koreanFaces());
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(ink);
    // The label is centred in the 39-pixel strip to the right of the mast.
    painter.drawText(QRectF(26, 0, 39, 29), Qt::AlignCenter, on ? QStringLiteral("방송") : QStringLiteral("ON AIR"));
    return image;
}

} // namespace Artwork
