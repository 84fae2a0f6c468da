#include "streetpainter.h"

#include "copies.h"
#include "twips.h"
#include "world.h"

#include <QPainter>
#include <cstring>

namespace StreetPainter {

namespace {

constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kStreetNameGreen = 0xff00ff00;
constexpr int kBubbleOpacity = 150;

struct Bubble
{
    int height = 0;         // pixels
    double left = 0;        // text position, twips
    double boxLeft = 0;     // pixels, not yet rounded
    int boxTop = 0;
    double boxWidth = 0;    // pixels, not yet rounded
    double tailLeft = 0;    // pixels, not yet rounded
};

std::optional<Bubble> bubbleGeometry(const World &world, const AvatarSlot &slot)
{
    const std::optional<double> x = Twips::readNumber(slot.x);
    const std::optional<double> y = Twips::readNumber(slot.y);
    if (!x || !y || slot.bubbleLine1.isEmpty())
        return std::nullopt;
    Bubble bubble;
    // 1. One line is 22 pixels high, two are 40; as wide as the wider line.
    bubble.height = 22;
    double width = world.font().widthTwips(slot.bubbleLine1);
    if (!slot.bubbleLine2.isEmpty()) {
        bubble.height = 40;
        width = std::max<double>(width, world.font().widthTwips(slot.bubbleLine2));
    }
    // 2. The text's top-left, twips.
    bubble.left = *x - width / 2 + slot.bubbleShift;
    const double top = *y - 60 - slot.tagRise - 15.0 * bubble.height;
    // 3. The box leaves 6 pixels round the text.
    bubble.boxLeft = (bubble.left - 90) / Twips::kPerPixel;
    bubble.boxTop = Twips::roundPixel((top - 90) / Twips::kPerPixel);
    bubble.boxWidth = (width + 180) / Twips::kPerPixel;
    bubble.tailLeft = (*x - 105 + slot.bubbleShift) / Twips::kPerPixel;
    return bubble;
}

// Prints a text with its top-left corner at a position in twips.
void print(QPainter &painter, const QFont &font, int ascent, double leftTwips, double topTwips, const QString &text)
{
    if (text.isEmpty())
        return;
    painter.setFont(font);
    painter.drawText(QPoint(Twips::toPixel(leftTwips), Twips::toPixel(topTwips) + ascent), text);
}

void drawBubble(QImage &frame, QPainter &painter, const World &world, const AvatarSlot &slot)
{
    const std::optional<Bubble> bubble = bubbleGeometry(world, slot);
    if (!bubble)
        return;
    const QImage &fill = world.res().speechBox();
    const int h = bubble->height;
    const int by = bubble->boxTop;
    const auto blend = [&](double left, int top, double width, int height) {
        Copies::blendConstant(frame, QRect(Twips::roundPixel(left), top, Twips::roundPixel(width), height), fill,
                              kBubbleOpacity);
    };
    // 4.1 The body.
    blend(bubble->boxLeft, by, bubble->boxWidth, h);
    // 4.2, 4.3 The rounded ends, three one-pixel columns each side.
    for (int i = 1; i <= 3; ++i) {
        blend(bubble->boxLeft - i, by + i, 1, h - 2 * i);
        blend(bubble->boxLeft + bubble->boxWidth + i - 1, by + i, 1, h - 2 * i);
    }
    // 4.4 The tail, a downward triangle under the speaker.
    const int lastRow = by + h - 1;
    for (int i = 1; i <= 7; ++i)
        blend(bubble->tailLeft + i, lastRow + i, 14 - 2 * i, 1);
    // 5. The lines, 18 pixels apart.
    painter.setPen(QColor::fromRgb(slot.bubbleColor));
    const StreetFont &font = world.font();
    print(painter, font.font(), font.ascent(), bubble->left, 15.0 * by + 90, slot.bubbleLine1);
    print(painter, font.font(), font.ascent(), bubble->left, 15.0 * by + 360, slot.bubbleLine2);
}

void clearToBackground(QImage &frame, const QImage &background)
{
    frame.fill(0xff000000);
    if (background.isNull())
        return;
    const int width = std::min(background.width(), frame.width());
    const int height = std::min(background.height(), frame.height());
    for (int y = 0; y < height; ++y)
        std::memcpy(frame.scanLine(y), background.constScanLine(y), static_cast<size_t>(width) * 4);
}

} // namespace

void paint(QImage &frame, const World &world)
{
    const QSize size(World::kStreetWidthPx, World::kStreetHeightPx);
    if (frame.size() != size || frame.format() != QImage::Format_RGB32)
        frame = QImage(size, QImage::Format_RGB32);
    // The painter and the pixel copies below both write into this one picture: make it ours first.
    frame.bits();
    const ZvRes &res = world.res();
    const StreetFont &font = world.font();

    // 2, 3. Avatars by depth; 4. items likewise.
    const std::vector<int> avatars = world.avatarDepthOrder();
    const std::vector<int> items = world.itemDepthOrder();

    // 5. The map, black where it does not reach.
    clearToBackground(frame, world.background());

    QPainter painter(&frame);
    painter.setFont(font.font());

    // 6. Stands, from the last position back to the first.
    for (auto it = avatars.rbegin(); it != avatars.rend(); ++it) {
        const AvatarSlot &slot = world.avatar(*it);
        const std::optional<double> x = Twips::readNumber(slot.x);
        const std::optional<double> y = Twips::readNumber(slot.y);
        if (Twips::readNumber(slot.stand) == 1.0 && x && y) {
            const QPoint at(Twips::roundPixel(*x / Twips::kPerPixel - 105), Twips::roundPixel(*y / Twips::kPerPixel - 45));
            Copies::overlay(frame, at, res.standKeyed());
        }
    }

    // 7. Items, each with its title in white.
    painter.setPen(QColor::fromRgb(kWhite));
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const ItemSlot &slot = world.item(*it);
        const std::optional<int> number = Twips::readWhole(slot.img);
        const std::optional<double> x = Twips::readNumber(slot.x);
        const std::optional<double> y = Twips::readNumber(slot.y);
        if (number && x && y) {
            const QPoint at(Twips::roundPixel(*x / Twips::kPerPixel - 25), Twips::roundPixel(*y / Twips::kPerPixel - 25));
            Copies::overlay(frame, at, res.itemPicture(*number));
        }
        print(painter, font.font(), font.ascent(), slot.titleLeft, slot.titleTop, slot.title);
    }

    // 8. Avatars, their composites already stretched to 165 x 231.
    for (auto it = avatars.rbegin(); it != avatars.rend(); ++it) {
        const AvatarSlot &slot = world.avatar(*it);
        if (slot.composite.picture.isNull() || !slot.leftPx || !slot.topPx)
            continue;
        Copies::overlay(frame, QPoint(Twips::roundPixel(*slot.leftPx), Twips::roundPixel(*slot.topPx)),
                        slot.composite.picture);
    }

    // 9. Level icons (mask AND, then paint OR) and names in white.
    for (auto it = avatars.rbegin(); it != avatars.rend(); ++it) {
        const AvatarSlot &slot = world.avatar(*it);
        if (const std::optional<int> level = Twips::readWhole(slot.level); level && *level >= 1 && *level <= 10) {
            const QPoint at(Twips::toPixel(slot.iconLeft), Twips::toPixel(slot.iconTop));
            Copies::maskAnd(frame, at, res.levelicoF(*level));
            Copies::paintOr(frame, at, res.levelico(*level));
        }
        painter.setPen(QColor::fromRgb(kWhite));
        print(painter, font.font(), font.ascent(), slot.tagLeft, slot.tagTop, slot.name);
    }

    // 10. Bubbles over everything else on the street.
    for (auto it = avatars.rbegin(); it != avatars.rend(); ++it)
        drawBubble(frame, painter, world, world.avatar(*it));

    // 11. The street's name, bold green.
    painter.setPen(QColor::fromRgb(kStreetNameGreen));
    print(painter, font.bold(), font.boldAscent(), 180, 180, world.map_name());
}

QImage paint(const World &world)
{
    QImage frame;
    paint(frame, world);
    return frame;
}

QRect bubbleBox(const World &world, int slot)
{
    if (slot < 0 || slot >= World::kSlotCount || !world.avatar(slot).present())
        return {};
    const std::optional<Bubble> bubble = bubbleGeometry(world, world.avatar(slot));
    if (!bubble)
        return {};
    return QRect(Twips::roundPixel(bubble->boxLeft), bubble->boxTop, Twips::roundPixel(bubble->boxWidth),
                 bubble->height);
}

} // namespace StreetPainter
