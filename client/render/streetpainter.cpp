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
// Ready texts are dropped all at once past this many bytes of pictures.
constexpr qsizetype kTextCacheBytes = 8 * 1024 * 1024;

struct Bubble
{
    int height = 0;     // pixels
    double left = 0;    // text position, twips
    double boxLeft = 0; // pixels, not yet rounded
    int boxTop = 0;
    double boxWidth = 0; // pixels, not yet rounded
    double tailLeft = 0; // pixels, not yet rounded
};

// `measure` gives a text's width in twips in the street font.
template <typename Measure> std::optional<Bubble> bubbleGeometry(const AvatarSlot &slot, Measure measure)
{
    const std::optional<double> x = Twips::readNumber(slot.x);
    const std::optional<double> y = Twips::readNumber(slot.y);
    if (!x || !y || slot.bubbleLine1.isEmpty())
        return std::nullopt;
    Bubble bubble;
    // 1. One line is 22 pixels high, two are 40; as wide as the wider line.
    bubble.height = 22;
    double width = measure(slot.bubbleLine1);
    if (!slot.bubbleLine2.isEmpty()) {
        bubble.height = 40;
        width = std::max<double>(width, measure(slot.bubbleLine2));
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

void clearToBackground(QImage &frame, const QImage &background)
{
    const int width = std::min(background.width(), frame.width());
    const int height = std::min(background.height(), frame.height());
    if (width < frame.width() || height < frame.height())
        frame.fill(0xff000000);
    for (int y = 0; y < height; ++y)
        std::memcpy(frame.scanLine(y), background.constScanLine(y), static_cast<size_t>(width) * 4);
}

} // namespace

void Painter::print(QImage &frame, const StreetFont &font, bool bold, QRgb colour, double leftTwips, double topTwips,
                    const QString &whole)
{
    if (whole.isEmpty())
        return;
    // Of a very long text only the part over the street is printed.
    const StreetFont::Slice part = font.visiblePart(whole, bold, Twips::toPixel(leftTwips), frame.width());
    if (part.length == 0)
        return;
    const QString text = part.length == whole.size() ? whole : whole.mid(part.from, part.length);
    const QPoint topLeft(part.leftPx, Twips::toPixel(topTwips));
    const QFont &face = bold ? font.bold() : font.font();
    const int ascent = bold ? font.boldAscent() : font.ascent();
    const TextKey key(text, (static_cast<quint64>(bold) << 32) | (colour & 0xffffff));
    auto found = m_texts.constFind(key);
    if (found == m_texts.cend()) {
        // Printed once onto a clear picture just large enough, in the very font the street measures.
        const QFontMetrics metrics(face, &frame);
        const QRect ink =
            metrics.boundingRect(text).united(QRect(0, -ascent, metrics.horizontalAdvance(text), metrics.height()));
        if (ink.width() > 4 * frame.width()) {
            // Far wider than the street: print straight away rather than keep such a picture.
            QPainter painter(&frame);
            painter.setFont(face);
            painter.setPen(QColor::fromRgb(colour));
            painter.drawText(QPoint(topLeft.x(), topLeft.y() + ascent), text);
            return;
        }
        QImage picture(ink.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(0);
        {
            QPainter painter(&picture);
            painter.setFont(face);
            painter.setPen(QColor::fromRgb(colour));
            painter.drawText(-ink.topLeft(), text);
        }
        if (m_textBytes > kTextCacheBytes) {
            m_texts.clear();
            m_widths.clear();
            m_textBytes = 0;
        }
        m_textBytes += picture.sizeInBytes();
        found = m_texts.insert(key, {Copies::opaquePart(picture), QPoint(ink.left(), ink.top() + ascent)});
    }
    Copies::overlay(frame, topLeft + found->offset, found->picture);
}

void Painter::drawBubble(QImage &frame, const World &world, const AvatarSlot &slot, const Copies::ConstantBlend &fill)
{
    // Bubble lines come back frame after frame: their widths are kept like their pictures.
    const std::optional<Bubble> bubble = bubbleGeometry(slot, [&](const QString &line) {
        auto known = m_widths.constFind(line);
        if (known == m_widths.cend())
            known = m_widths.insert(line, world.font().widthTwips(line));
        return *known;
    });
    if (!bubble)
        return;
    const int h = bubble->height;
    const int by = bubble->boxTop;
    const auto blend = [&](double left, int top, double width, int height) {
        fill.apply(frame, QRect(Twips::roundPixel(left), top, Twips::roundPixel(width), height));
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
    // 5. The lines in the speaker's colour, 18 pixels apart.
    const StreetFont &font = world.font();
    print(frame, font, false, slot.bubbleColor, bubble->left, 15.0 * by + 90, slot.bubbleLine1);
    print(frame, font, false, slot.bubbleColor, bubble->left, 15.0 * by + 360, slot.bubbleLine2);
}

void Painter::paint(QImage &frame, const World &world)
{
    const QSize size(World::kStreetWidthPx, World::kStreetHeightPx);
    if (frame.size() != size || frame.format() != QImage::Format_RGB32)
        frame = QImage(size, QImage::Format_RGB32);
    // Everything below writes into this one picture: make it ours first.
    frame.bits();
    const ZvRes &res = world.res();
    const StreetFont &font = world.font();

    // 2, 3. Avatars by depth; 4. items likewise.
    const std::vector<int> avatars = world.avatarDepthOrder();
    const std::vector<int> items = world.itemDepthOrder();

    // 5. The map, black where it does not reach.
    clearToBackground(frame, world.background());

    // 6. Stands, from the last position back to the first.
    for (auto it = avatars.rbegin(); it != avatars.rend(); ++it) {
        const AvatarSlot &slot = world.avatar(*it);
        const std::optional<double> x = Twips::readNumber(slot.x);
        const std::optional<double> y = Twips::readNumber(slot.y);
        if (Twips::readNumber(slot.stand) == 1.0 && x && y) {
            const QPoint at(Twips::roundPixel(*x / Twips::kPerPixel - 105),
                            Twips::roundPixel(*y / Twips::kPerPixel - 45));
            Copies::overlay(frame, at, res.standKeyed());
        }
    }

    // 7. Items, each with its title in white.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const ItemSlot &slot = world.item(*it);
        const std::optional<int> number = Twips::readWhole(slot.img);
        const std::optional<double> x = Twips::readNumber(slot.x);
        const std::optional<double> y = Twips::readNumber(slot.y);
        if (number && x && y) {
            const QPoint at(Twips::roundPixel(*x / Twips::kPerPixel - 25),
                            Twips::roundPixel(*y / Twips::kPerPixel - 25));
            Copies::overlay(frame, at, res.itemPicture(*number));
        }
        print(frame, font, false, kWhite, slot.titleLeft, slot.titleTop, slot.title);
    }

    // 8. Avatars, their composites already stretched to 165 x 231.
    for (auto it = avatars.rbegin(); it != avatars.rend(); ++it) {
        const AvatarSlot &slot = world.avatar(*it);
        if (slot.composite.isNull() || !slot.leftPx || !slot.topPx)
            continue;
        const QPoint at(Twips::roundPixel(*slot.leftPx), Twips::roundPixel(*slot.topPx));
        for (const Composite::Piece &piece : slot.composite.pieces)
            Copies::overlay(frame, at, piece.picture);
    }

    // 9. Level icons (mask AND, then paint OR) and names in white.
    for (auto it = avatars.rbegin(); it != avatars.rend(); ++it) {
        const AvatarSlot &slot = world.avatar(*it);
        if (const std::optional<int> level = Twips::readWhole(slot.level); level && *level >= 1 && *level <= 10) {
            const QPoint at(Twips::toPixel(slot.iconLeft), Twips::toPixel(slot.iconTop));
            Copies::maskAnd(frame, at, res.levelicoF(*level));
            Copies::paintOr(frame, at, res.levelico(*level));
        }
        print(frame, font, false, kWhite, slot.tagLeft, slot.tagTop, slot.name);
    }

    // 10. Bubbles over everything else on the street, filled with the one-coloured speech box laid
    // at 150 of 255 over the street.
    const Copies::ConstantBlend fill(res.speechBox().pixel(0, 0), kBubbleOpacity);
    for (auto it = avatars.rbegin(); it != avatars.rend(); ++it)
        drawBubble(frame, world, world.avatar(*it), fill);

    // 11. The street's name, bold green.
    print(frame, font, true, kStreetNameGreen, 180, 180, world.map_name());
}

QImage Painter::paint(const World &world)
{
    QImage frame;
    paint(frame, world);
    return frame;
}

QRect bubbleBox(const World &world, int slot)
{
    if (slot < 0 || slot >= World::kSlotCount || !world.avatar(slot).present())
        return {};
    const std::optional<Bubble> bubble =
        bubbleGeometry(world.avatar(slot), [&world](const QString &line) { return world.font().widthTwips(line); });
    if (!bubble)
        return {};
    return QRect(Twips::roundPixel(bubble->boxLeft), bubble->boxTop, Twips::roundPixel(bubble->boxWidth),
                 bubble->height);
}

void paint(QImage &frame, const World &world)
{
    Painter().paint(frame, world);
}

QImage paint(const World &world)
{
    return Painter().paint(world);
}

} // namespace StreetPainter
