#include "world.h"

#include "bgrcolour.h"
#include "copies.h"
#include "pictureloader.h"
#include "twips.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr double kAvatarWidthPx = 165;
constexpr double kAvatarHeightPx = 231;
constexpr double kIconWidthTwips = 375; // the 25-pixel level holder
constexpr double kIconGapTwips = 30;
constexpr double kItemTitleRise = 510;
constexpr double kItemAreaHalf = 240;
constexpr double kItemAreaSize = 450;

// Where a body stands and where its name tag and bubble go, in twips.
struct BodyRow
{
    double footOffset = 0;
    double tagRise = 0;
    double tagShift = 0;
    std::optional<double> bubbleShift; // none: the slot keeps its previous shift
};

BodyRow bodyRow(const QString &body, const QString &layer1)
{
    // Compared as text: "01" or " 1" is no body type of the table.
    if (body == u"1")
        return {840, 2175, 90, 0};
    if (body == u"2")
        return {945, 1995, 0, -135};
    if (body == u"3")
        return {420, 2760, 0, -135};
    if (body == u"4")
        return {270, 3295, 0, -135};
    if (body == u"5")
        return {495, 2880, 0, -180};
    if (body == u"6")
        return {330, 3195, 0, -105};
    if (body == u"7") {
        // The first layer of body type 7 is a costume that changes the figure's height.
        const std::optional<double> costume = Twips::readNumber(layer1);
        if (costume == 4.0 || costume == 5.0 || costume == 6.0 || costume == 8.0)
            return {945, 1995, 0, -135};
        if (costume == 7.0)
            return {945, 1875, 0, -135};
        if (costume == 9.0)
            return {1200, 1400, 0, -135};
        return {540, 2655, 0, -135};
    }
    return {};
}

double depthOf(const QString &y)
{
    return Twips::readNumber(y).value_or(std::numeric_limits<double>::quiet_NaN());
}

// Present slots and their y in slot order, then the street's exchange sort: for each position i
// and each later-or-equal position j, swap when the y at i is below the y at j. Empty positions of
// the full table never move, so running it over the present slots alone gives the same order.
template <typename Slots> std::vector<int> depthOrder(const Slots &table, int lastNo)
{
    std::vector<int> order;
    std::vector<double> ys;
    const int last = std::min(lastNo, World::kSlotCount - 1);
    for (int slot = 0; slot <= last; ++slot) {
        const auto &entry = table[static_cast<size_t>(slot)];
        if (!entry.present())
            continue;
        order.push_back(slot);
        // A y that does not read never wins a comparison (NaN compares false).
        ys.push_back(entry.depth);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        for (size_t j = i; j < order.size(); ++j) {
            if (ys[i] < ys[j]) {
                std::swap(ys[i], ys[j]);
                std::swap(order[i], order[j]);
            }
        }
    }
    return order;
}

} // namespace

std::optional<QRgb> readColourNumber(const QString &text)
{
    const std::optional<int> value = Twips::readWhole(text);
    if (!value || *value < 0 || *value > 0xffffff)
        return std::nullopt;
    return bgrColour(quint32(*value)).rgb();
}

BubbleText splitBubbleText(const QString &text)
{
    const qsizetype length = text.size();
    qsizetype c = 20;
    qsizetype e = 0;
    if (length > 15) {
        e = length % 2;
        c = Twips::roundPixel(length / 2.0); // halves to even: 17 gives 8, 19 gives 10
        c = std::min<qsizetype>(c, 20);
    }
    BubbleText lines;
    lines.line1 = text.left(c);
    if (length > 15)
        lines.line2 = text.mid(c, c + e);
    return lines;
}

World::World(const QString &programDirectory, PictureLoader &loader, QObject *parent)
    : QObject(parent), m_res(ResourceTree(programDirectory), loader), m_avatars(kSlotCount), m_items(kSlotCount)
{}

std::optional<int> World::readSlot(QStringView text)
{
    const std::optional<int> slot = Twips::readWhole(text);
    if (!slot || *slot < 0 || *slot >= kSlotCount)
        return std::nullopt;
    return slot;
}

void World::raiseLastNo(qint16 &lastNo, const QString &draw_no)
{
    // Only slots the tables hold raise the number, so no loop ever runs past slot 10000.
    const std::optional<int> slot = readSlot(draw_no);
    if (slot && *slot >= lastNo)
        lastNo = static_cast<qint16>(*slot);
}

void World::dropComposite(AvatarSlot &slot)
{
    m_res.release(std::exchange(slot.composite, {}));
}

void World::avatar_draw(const QString &draw_no, const QString &draw_name, const QString &draw_level,
                        const QString &draw_x, const QString &draw_y, const QString &draw_avatar,
                        const QString &draw_avatar1, const QString &draw_avatar2, const QString &draw_avatar3,
                        const QString &draw_avatar4, const QString &draw_avatar5, const QString &draw_stand)
{
    const std::array<QString, 5> layers{draw_avatar1, draw_avatar2, draw_avatar3, draw_avatar4, draw_avatar5};

    // 1. The highest slot drawn so far only grows.
    raiseLastNo(m_avatarLastNo, draw_no);

    const std::optional<int> n = readSlot(draw_no);
    if (!n) {
        requestRedraw();
        return;
    }
    AvatarSlot &slot = m_avatars[static_cast<size_t>(*n)];

    // 2. The body's constants; a body type outside the table keeps the previous bubble shift.
    const BodyRow row = bodyRow(draw_avatar, draw_avatar1);
    if (row.bubbleShift)
        slot.bubbleShift = *row.bubbleShift;

    // 3. A new name, body or layer means a new composite.
    if (draw_name != slot.name || draw_avatar != slot.body || layers != slot.layers)
        slot.composed = false;

    // 4. Position and stand, every call.
    slot.x = draw_x;
    slot.y = draw_y;
    slot.depth = depthOf(draw_y);
    slot.stand = draw_stand;

    // 5. Compose only when the look changed: a move reads no file.
    if (!slot.composed)
        rebuild(slot, draw_name, draw_level, draw_avatar, layers);

    // 6. Placement, every call.
    const std::optional<double> x = Twips::readNumber(draw_x);
    const std::optional<double> y = Twips::readNumber(draw_y);
    if (x)
        slot.leftPx = *x / Twips::kPerPixel - kAvatarWidthPx / 2;
    if (y)
        slot.topPx = (*y + row.footOffset) / Twips::kPerPixel - kAvatarHeightPx;
    slot.tagRise = row.tagRise;
    // A move keeps the name: its width is measured only when it changes.
    if (draw_name != slot.tagText) {
        slot.tagText = draw_name;
        slot.tagWidth = m_font.widthTwips(draw_name);
    }
    const double nameWidth = slot.tagWidth;
    if (x)
        slot.tagLeft = *x - nameWidth / 2 + row.tagShift;
    slot.iconLeft = slot.tagLeft - kIconWidthTwips - kIconGapTwips;
    if (y) {
        slot.tagTop = *y - slot.tagRise;
        slot.iconTop = *y - 90 - slot.tagRise;
    }

    // 7. Stacking the click areas over the street is the window's business.

    // 8.
    requestRedraw();
}

void World::rebuild(AvatarSlot &slot, const QString &draw_name, const QString &draw_level, const QString &draw_avatar,
                    const std::array<QString, 5> &layers)
{
    // 5.1 The old composite goes; no scratch surface is kept between compositions.
    dropComposite(slot);
    // 5.3 The look and the level are taken only here.
    slot.name = draw_name;
    slot.composed = true;
    slot.level = draw_level;
    slot.body = draw_avatar;
    slot.layers = layers;
    // 5.4, 5.5 Body and layers 1 to 5 from the tree; a picture that does not read adds nothing.
    slot.composite = m_res.compose(Look{draw_avatar, layers});
}

void World::item_draw(const QString &draw_no, const QString &draw_img, const QString &draw_name, const QString &draw_x,
                      const QString &draw_y)
{
    // 1.
    raiseLastNo(m_itemLastNo, draw_no);

    const std::optional<int> n = readSlot(draw_no);
    const std::optional<int> number = Twips::readWhole(draw_img);
    const std::optional<double> x = Twips::readNumber(draw_x);
    const std::optional<double> y = Twips::readNumber(draw_y);
    ItemSlot *slot = n ? &m_items[static_cast<size_t>(*n)] : nullptr;

    // 2.
    if (slot) {
        slot->img = draw_img;
        slot->title = draw_name;
        slot->x = draw_x;
        slot->y = draw_y;
        slot->depth = depthOf(draw_y);
    }

    // 3. The picture store's entry is shared by every item with this picture number.
    if (number)
        m_res.createItemEntry(*number);

    // 4. The title, centred over the item point.
    if (slot) {
        const double width = m_font.widthTwips(draw_name);
        if (x)
            slot->titleLeft = *x - width / 2;
        if (y)
            slot->titleTop = *y - kItemTitleRise;
    }

    // 5. The click target.
    if (slot) {
        if (x && y)
            slot->clickArea = QRectF(*x - kItemAreaHalf, *y - kItemAreaHalf, kItemAreaSize, kItemAreaSize);
        slot->clickVisible = true;
    }

    // 6. Read again on every call, so a changed file shows.
    if (number)
        m_res.loadItemPicture(*number, draw_img);

    // 7.
    requestRedraw();
}

void World::item_hide(const QString &draw_no)
{
    if (const std::optional<int> n = readSlot(draw_no)) {
        ItemSlot &slot = m_items[static_cast<size_t>(*n)];
        // 1.
        slot.img.clear();
        slot.title.clear();
        slot.x.clear();
        slot.y.clear();
        // 2.
        slot.clickVisible = false;
        // 3. The title holder and click area go, except slot 0's, which stay hidden.
        if (*n != 0) {
            slot.titleLeft = 0;
            slot.titleTop = 0;
            slot.clickArea = {};
        }
    }
    // 4.
    requestRedraw();
}

void World::avatar_close(const QString &draw_no)
{
    if (const std::optional<int> n = readSlot(draw_no)) {
        AvatarSlot &slot = m_avatars[static_cast<size_t>(*n)];
        // 1, 5. The composite goes (a shared one stays for the slots still wearing it).
        dropComposite(slot);
        // 2.
        slot.name.clear();
        slot.level.clear();
        slot.body.clear();
        slot.x.clear();
        slot.y.clear();
        for (QString &layer : slot.layers)
            layer.clear();
        slot.stand.clear();
        // 3.
        slot.bubbleLine1.clear();
    }
    // 4.
    requestRedraw();
}

void World::showSpeechBubble(int slotNumber, const QString &text, const QString &colour)
{
    if (slotNumber < 0 || slotNumber >= kSlotCount)
        return;
    AvatarSlot &slot = m_avatars[static_cast<size_t>(slotNumber)];
    // 2, 4, 5. At most two nearly equal lines.
    const BubbleText lines = splitBubbleText(text);
    // 3.
    slot.bubbleAge = 0;
    slot.bubbleLine1 = lines.line1;
    slot.bubbleLine2 = lines.line2;
    // 6.
    if (const std::optional<QRgb> rgb = readColourNumber(colour))
        slot.bubbleColor = *rgb;
    // 7.
    requestRedraw();
}

std::optional<int> World::speakerSlot(const QString &name) const
{
    if (name.isEmpty())
        return std::nullopt;
    const int last = std::min<int>(m_avatarLastNo, kSlotCount - 1);
    for (int slot = 0; slot <= last; ++slot) {
        if (m_avatars[static_cast<size_t>(slot)].name == name)
            return slot;
    }
    return std::nullopt;
}

void World::chatHideTick()
{
    // 1. Bubbles.
    const int last = std::min<int>(m_avatarLastNo, kSlotCount - 1);
    for (int i = 0; i <= last; ++i) {
        AvatarSlot &slot = m_avatars[static_cast<size_t>(i)];
        if (!slot.present() || slot.bubbleAge.value_or(0) >= kExpired)
            continue;
        if (slot.bubbleLine1.isEmpty()) {
            slot.bubbleAge = kExpired;
            requestRedraw();
            continue;
        }
        slot.bubbleAge = slot.bubbleAge.value_or(0) + 1;
        if (*slot.bubbleAge >= kChatHideTicksToExpire) {
            slot.bubbleLine1.clear();
            slot.bubbleAge = kExpired;
            requestRedraw();
        }
    }

    // 2. The notice banner; an age that does not read counts as expired.
    if (!m_banner.age || *m_banner.age >= kExpired)
        hideBanner();
    else
        m_banner.age = *m_banner.age + 1;
}

void World::showBanner(const QString &text, const QString &colour)
{
    if (const std::optional<QRgb> rgb = readColourNumber(colour))
        m_banner.colour = *rgb;
    m_banner.text = text;
    m_banner.widthTwips = m_font.boldWidthTwips(text) + 60;
    m_banner.age = 0;
    m_banner.visible = !text.isEmpty();
    Q_EMIT bannerChanged();
}

void World::hideBanner()
{
    if (!m_banner.visible)
        return;
    m_banner.visible = false;
    Q_EMIT bannerChanged();
}

void World::clearStreet()
{
    const int lastItem = std::min<int>(m_itemLastNo, kSlotCount - 1);
    for (int slot = 0; slot <= lastItem; ++slot)
        item_hide(QString::number(slot));
    const int lastAvatar = std::min<int>(m_avatarLastNo, kSlotCount - 1);
    for (int slot = 0; slot <= lastAvatar; ++slot)
        avatar_close(QString::number(slot));
}

void World::showBlackStreet()
{
    m_background = m_res.resBlack();
    requestRedraw();
}

void World::setMap(const QString &mapNo, const QString &mapName)
{
    m_mapNo = mapNo;
    m_mapName = mapName;
    requestRedraw();
}

bool World::loadMapPicture()
{
    const std::optional<QString> path = m_res.tree().mapPicture(m_mapNo);
    if (!path)
        return false;
    const QImage picture = m_res.loader().load(*path);
    if (picture.isNull())
        return false;
    // The street shows the picture unstretched from its top-left corner, black where it ends.
    const QImage flat = Copies::flattened(picture, 0xff000000);
    m_background = flat.copy(0, 0, std::min(flat.width(), kStreetWidthPx), std::min(flat.height(), kStreetHeightPx));
    requestRedraw();
    return true;
}

std::vector<int> World::avatarDepthOrder() const
{
    return depthOrder(m_avatars, m_avatarLastNo);
}

std::vector<int> World::itemDepthOrder() const
{
    return depthOrder(m_items, m_itemLastNo);
}
