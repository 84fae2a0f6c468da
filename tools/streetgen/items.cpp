/*
 * Paints the pictures of things lying on the street to be picked up and writes them. item() draws
 * one 50 x 49 RGB32 picture for an ItemLook onto the key colour, and writeItems walks
 * StreetItems::all(), saving each as I/<picture>.zvs in the street folder. Writing stops at the
 * first failure, leaving files already written in place.
 */
#include "streetgen.h"
#include "streetitems.h"

#include <QPainter>
#include <QPolygon>
#include <cmath>

namespace StreetGen {

namespace {

// Same pair as in the avatar code, but the outline here divides the fill's brightness by 2.2.
void shape(QPainter &p, const QColor &fill)
{
    p.setPen(QPen(fill.darker(220), 1));
    p.setBrush(fill);
}

// A 2 x 2 white highlight; it clears the pen and changes the brush, so each item calls it last.
void sparkle(QPainter &p, int x, int y)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(x, y, 2, 2);
}

// Things lying on the street to be picked up, 50 x 49 on the key colour.
QImage item(ItemLook look)
{
    QImage image(50, 49, QImage::Format_RGB32);
    image.fill(kKey);
    QPainter p(&image);
    // There is no default case; a look not listed comes back as just the key colour.
    switch (look) {
    case ItemLook::GiftBox:
        shape(p, QColor(0x40, 0x90, 0xe0));
        p.drawRect(9, 20, 32, 24);
        // The lid is 4 pixels wider than the box and overlaps its top row.
        p.drawRect(7, 14, 36, 7);
        shape(p, QColor(0xf8, 0xd0, 0x30));
        p.drawRect(22, 14, 6, 30);
        p.drawEllipse(13, 5, 12, 10);
        p.drawEllipse(25, 5, 12, 10);
        break;
    case ItemLook::PottedFlower:
        shape(p, QColor(0xc8, 0x68, 0x38));
        p.drawPolygon(QPolygon({QPoint(14, 30), QPoint(36, 30), QPoint(32, 46), QPoint(18, 46)}));
        p.setPen(QPen(QColor(0x38, 0x90, 0x38), 2));
        p.drawLine(25, 30, 25, 16);
        shape(p, QColor(0xf8, 0x70, 0xa0));
        for (const QPoint &at : {QPoint(19, 6), QPoint(26, 6), QPoint(19, 13), QPoint(26, 13)})
            p.drawEllipse(at.x(), at.y(), 8, 8);
        shape(p, QColor(0xf8, 0xe0, 0x40));
        p.drawEllipse(22, 10, 6, 6);
        break;
    case ItemLook::Apple:
        shape(p, QColor(0xe0, 0x30, 0x30));
        p.drawEllipse(10, 14, 30, 30);
        p.setPen(QPen(QColor(0x60, 0x40, 0x20), 2));
        p.drawLine(25, 15, 27, 6);
        shape(p, QColor(0x50, 0xb0, 0x40));
        p.drawEllipse(27, 5, 11, 6);
        sparkle(p, 16, 20);
        break;
    case ItemLook::GoldCoin:
        shape(p, QColor(0xf0, 0xc0, 0x30));
        p.drawEllipse(8, 7, 34, 34);
        shape(p, QColor(0xf8, 0xd8, 0x60));
        p.drawEllipse(14, 13, 22, 22);
        p.setPen(QPen(QColor(0xa0, 0x70, 0x10), 2));
        p.drawLine(25, 17, 25, 31);
        sparkle(p, 15, 12);
        break;
    case ItemLook::Star: {
        shape(p, QColor(0xf8, 0xd8, 0x30));
        QPolygon star;
        // Ten points alternating 20 and 8 pixels from (25, 25), starting straight up at minus pi/2
        // and stepping pi/5; the casts truncate toward zero.
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 8.0 : 20.0;
            const double a = -1.5708 + i * 0.6283;
            star << QPoint(25 + static_cast<int>(r * std::cos(a)), 25 + static_cast<int>(r * std::sin(a)));
        }
        p.drawPolygon(star);
        sparkle(p, 21, 18);
        break;
    }
    case ItemLook::Heart:
        shape(p, QColor(0xf0, 0x50, 0x80));
        p.drawEllipse(7, 9, 20, 20);
        p.drawEllipse(23, 9, 20, 20);
        p.drawPolygon(QPolygon({QPoint(8, 22), QPoint(42, 22), QPoint(25, 43)}));
        p.setPen(Qt::NoPen);
        // With the pen off and the brush still the heart colour, this paints over the outlines
        // where the circles and triangle meet.
        p.drawRect(12, 18, 26, 8);
        sparkle(p, 13, 14);
        break;
    case ItemLook::IceCream:
        shape(p, QColor(0xd8, 0xa0, 0x50));
        p.drawPolygon(QPolygon({QPoint(15, 24), QPoint(35, 24), QPoint(25, 47)}));
        shape(p, QColor(0xf8, 0xc0, 0xd0));
        p.drawEllipse(12, 11, 26, 17);
        shape(p, QColor(0xb0, 0x70, 0x40));
        p.drawEllipse(16, 2, 18, 14);
        shape(p, QColor(0xe0, 0x20, 0x30));
        p.drawEllipse(22, 0, 6, 6);
        break;
    case ItemLook::Book:
        shape(p, QColor(0x50, 0x60, 0xc0));
        p.drawRect(9, 8, 30, 36);
        shape(p, QColor(0xf8, 0xf0, 0xd8));
        p.drawRect(39, 10, 4, 33);
        shape(p, QColor(0xf8, 0xd0, 0x30));
        p.drawRect(15, 16, 18, 5);
        break;
    case ItemLook::CakeSlice:
        shape(p, QColor(0xf8, 0xe8, 0xc8));
        p.drawPolygon(QPolygon({QPoint(6, 40), QPoint(44, 40), QPoint(44, 24), QPoint(6, 30)}));
        shape(p, QColor(0xf8, 0xa8, 0xc0));
        p.drawPolygon(QPolygon({QPoint(6, 30), QPoint(44, 24), QPoint(36, 16), QPoint(6, 24)}));
        shape(p, QColor(0xe0, 0x20, 0x40));
        p.drawEllipse(22, 9, 9, 9);
        break;
    case ItemLook::Lantern:
        p.setPen(QPen(QColor(0x40, 0x30, 0x20), 2));
        p.drawLine(25, 1, 25, 8);
        shape(p, QColor(0xf0, 0x50, 0x30));
        p.drawEllipse(10, 8, 30, 34);
        p.setPen(QPen(QColor(0xf8, 0xc0, 0x40), 1));
        // Three vertical ribs, then dark caps drawn over their ends.
        for (int x : {17, 25, 33})
            p.drawLine(x, 10, x, 40);
        shape(p, QColor(0x30, 0x30, 0x30));
        p.drawRect(17, 6, 16, 4);
        p.drawRect(17, 40, 16, 4);
        break;
    case ItemLook::TeddyBear:
        shape(p, QColor(0xb8, 0x80, 0x48));
        p.drawEllipse(12, 22, 26, 24);
        // Ears before the head so it covers their inner halves; eyes and nose are pen-less dots.
        p.drawEllipse(8, 3, 10, 10);
        p.drawEllipse(32, 3, 10, 10);
        p.drawEllipse(12, 5, 26, 22);
        shape(p, QColor(0xe8, 0xc8, 0x98));
        p.drawEllipse(20, 15, 10, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x20, 0x18, 0x10));
        p.drawRect(19, 12, 2, 3);
        p.drawRect(29, 12, 2, 3);
        p.drawRect(24, 16, 3, 2);
        break;
    case ItemLook::Balloon:
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
        p.drawLine(25, 34, 22, 48);
        shape(p, QColor(0x60, 0xc0, 0xf0));
        p.drawEllipse(11, 2, 28, 32);
        sparkle(p, 18, 9);
        break;
    }
    return image;
}

} // namespace

bool writeItems(const QDir &street)
{
    const QString folder = street.filePath(QStringLiteral("I"));
    if (!ensureFolder(folder))
        return false;
    for (const ItemInfo &info : StreetItems::all()) {
        // Each file is named by the item's picture field, so two items sharing a picture write the
        // same file.
        if (!saveKeyed(item(info.look), QDir(folder).filePath(QStringLiteral("%1.zvs").arg(info.picture))))
            return false;
    }
    return true;
}

} // namespace StreetGen
