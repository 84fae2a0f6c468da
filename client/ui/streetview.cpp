/*
 * Shows the painter's latest frame and turns mouse, keyboard and screen-reader actions on the
 * street into walk, item and bus-sign signals. Mouse positions come in pixels and are multiplied
 * by 15 into twips, the unit the world keeps item areas and avatar positions in. A press records
 * the target on top through hitTest, and the release fires only if the pointer still lies on that
 * target. Keyboard walks start from userPosition, which avatarDrawn and ownNameHeard refine over
 * time. present() marks the reader's children stale and, with a screen reader active, compares
 * them with the world so that arrivals, departures and renames are announced.
 */
#include "streetview.h"

#include "accessibility.h"
#include "focusstop.h"
#include "world.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

StreetView::StreetView(const World &world, QWidget *parent) : QWidget(parent), m_world(world)
{
    setObjectName(QStringLiteral("GameSpace"));
    setFixedSize(World::kStreetWidthPx, World::kStreetHeightPx);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_alertBar = new QWidget(this);
    m_alertBar->setObjectName(QStringLiteral("alert_title"));
    m_alertBar->setGeometry(8, 392, 73, 17);
    m_alertBar->setAutoFillBackground(true);
    QPalette palette = m_alertBar->palette();
    palette.setColor(QPalette::Window, QColor(49, 48, 49));
    m_alertBar->setPalette(palette);
    m_alertLabel = new QLabel(QStringLiteral("[루미알림]"), m_alertBar);
    m_alertLabel->setObjectName(QStringLiteral("Alert_label"));
    m_alertLabel->setTextFormat(Qt::PlainText);
    m_alertLabel->move(3, 2);
    m_alertLabel->setFont(m_world.font().bold());
    m_alertLabel->setStyleSheet(QStringLiteral("color: white;"));
    m_alertBar->hide();

    // The bus sign's area, reached by Tab while the sign shows; the mouse is the street's to judge.
    m_busSign = new QWidget(this);
    m_busSign->setObjectName(QStringLiteral("city_move"));
    m_busSign->setGeometry(kBusSign);
    m_busSign->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_busSign->setAccessibleName(QStringLiteral("버스"));
    const auto takeBus = [this] {
        Q_EMIT busSignClicked();
    };
    Accessibility::setPushButton(m_busSign, takeBus);
    new FocusStop(m_busSign, takeBus);

    // The street is a focus stop of its own; a click leaves the focus where the walk sends it.
    setFocusPolicy(Qt::TabFocus);

    // To a screen reader: the street's name and how many are on it; the people, the items and the
    // bus sign are its children.
    setAccessibleName(QStringLiteral("거리"));
    Accessibility::Description description{.role = QAccessible::Graphic};
    description.description = [this] {
        return accessibleSummary();
    };
    description.childKeys = [this] {
        // While no screen reader was active, present() only marked the map stale; the first query
        // then syncs it without sending events.
        if (m_readerStale)
            const_cast<StreetView *>(this)->syncReader(false);
        QList<int> keys;
        keys.reserve(qsizetype(m_reader.size()));
        for (const auto &[key, child] : m_reader)
            keys.append(key);
        return keys;
    };
    description.child = [this](int key) -> std::optional<Accessibility::Child> {
        // Answers from the last synced map rather than the world, so what the reader reads matches
        // the events already sent.
        const auto found = m_reader.find(key);
        return found == m_reader.end() ? std::nullopt : std::optional(found->second);
    };
    description.pressChild = [this](int key) {
        // An item's key is kItemKeys plus its slot, so key 100003 presses item 3. A person's key
        // such as 3 gives a negative slot and does nothing.
        const int slot = key - kItemKeys;
        if (slot >= 0 && slot < World::kSlotCount && m_world.item(slot).clickVisible)
            Q_EMIT itemClicked(slot);
    };
    Accessibility::describe(this, std::move(description));
}

void StreetView::setBusSignVisible(bool visible)
{
    m_busSignVisible = visible;
    m_busSign->setVisible(visible);
}

QString StreetView::accessibleSummary() const
{
    int people = 0;
    // Only slots up to avatar_last_no are counted, and never beyond kSlotCount.
    for (int slot = 0; slot <= m_world.avatar_last_no() && slot < World::kSlotCount; ++slot)
        people += m_world.avatar(slot).present() ? 1 : 0;
    const QString name = m_world.map_name().isEmpty() ? QStringLiteral("거리") : m_world.map_name();
    return QStringLiteral("%1, %2명").arg(name).arg(people);
}

void StreetView::present(const QImage &frame)
{
    m_frame = frame;
    // A repaint brings every item area back over the walk surface.
    m_walkOnTop = false;
    // An item that is no longer clickable loses the keyboard focus; setFocusedItem also repaints
    // and tells the reader.
    if (m_focusedItem >= 0 && !m_world.item(m_focusedItem).clickVisible)
        setFocusedItem(-1);
    // Marked stale even with no reader active, so a reader that starts later gets a fresh map on
    // its first query.
    m_readerStale = true;
    if (QAccessible::isActive())
        syncReader(true);
    update();
}

void StreetView::updateAlert()
{
    const Banner &banner = m_world.banner();
    // The bar grows rightwards from the street's left edge: no more than its start can show.
    m_alertLabel->setText(banner.text.left(StreetFont::kLongText));
    m_alertLabel->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(banner.colour).name()));
    m_alertLabel->adjustSize();
    // Widths are kept in twips, 15 to a pixel: a banner 1500 twips wide gives a 100-pixel bar. The
    // label is as wide as the whole text, although only its start is set.
    m_alertLabel->resize(m_world.font().boldWidthTwips(banner.text) / 15, m_alertLabel->height());
    m_alertBar->resize(banner.widthTwips / 15, m_alertBar->height());
    m_alertBar->setVisible(banner.visible);
}

void StreetView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_frame.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(0, 0, m_frame);
    // The focus cue is drawn only while the street holds the keyboard focus.
    if (!hasFocus())
        return;
    // The focused item is marked; the street itself, when no item is.
    if (m_focusedItem >= 0) {
        const QRectF area = m_world.item(m_focusedItem).clickArea;
        // The click area is converted from twips to pixels, and toAlignedRect rounds outwards so
        // the cue covers the whole area.
        FocusStop::paintCue(painter, QRectF(area.topLeft() / 15.0, area.size() / 15.0).toAlignedRect());
    } else {
        FocusStop::paintCue(painter, kWalkSurface.adjusted(1, 1, -2, -2));
    }
}

namespace {

// An item's click area in twips: its left and top edges belong to it, its right and bottom ones not.
bool onItemArea(const QRectF &area, const QPointF &twips)
{
    // The area is half-open: with left 150 and width 300, x 150 is inside and x 450 is not, so two
    // areas that touch never both claim a point.
    return twips.x() >= area.left() && twips.x() < area.left() + area.width() && twips.y() >= area.top() &&
           twips.y() < area.top() + area.height();
}

} // namespace

StreetView::Hit StreetView::hitTest(const QPointF &point) const
{
    const QPoint p = point.toPoint();
    // After an avatar message, the bus sign and then the walk surface are tested first. The
    // surface spans 0,0 to 792,416, so only points outside it reach the items.
    if (m_walkOnTop) {
        if (m_busSignVisible && kBusSign.contains(p))
            return {Target::BusSign, -1};
        if (kWalkSurface.contains(p))
            return {Target::Walk, -1};
    }
    // Item areas, the last painted on top; their places are kept in twips.
    const std::vector<int> order = m_world.itemDepthOrder();
    // Pixels to twips: the point (10.5, 20) becomes (157.5, 300).
    const QPointF twips = point * 15.0;
    for (auto it = order.begin(); it != order.end(); ++it) {
        const ItemSlot &item = m_world.item(*it);
        if (item.clickVisible && onItemArea(item.clickArea, twips))
            return {Target::Item, *it};
    }
    // In the usual layering the bus sign lies above the walk surface, and both lie below the
    // items.
    if (m_busSignVisible && kBusSign.contains(p))
        return {Target::BusSign, -1};
    if (kWalkSurface.contains(p))
        return {Target::Walk, -1};
    // A None hit makes a left press clear any pending click, and lies() never fires on release for
    // it.
    return {};
}

// Used on release: the pressed target only has to be under the pointer still, even if another
// target now lies over it.
bool StreetView::lies(const Hit &target, const QPointF &point) const
{
    switch (target.target) {
    case Target::Item: {
        const ItemSlot &item = m_world.item(target.slot);
        return item.clickVisible && onItemArea(item.clickArea, point * 15.0);
    }
    case Target::BusSign:
        return m_busSignVisible && kBusSign.contains(point.toPoint());
    // Walk never needs a release check, because walking fires on the press.
    case Target::Walk:
    case Target::None:
        break;
    }
    return false;
}

void StreetView::mousePressEvent(QMouseEvent *event)
{
    const Hit hit = hitTest(event->position());
    // Walking happens as the button goes down, whichever button it is.
    if (hit.target == Target::Walk) {
        // A left press still pending on an item or the sign is dropped, so its release does
        // nothing.
        m_pressed = {};
        const QPointF p = event->position();
        // Noted before the signal goes out, so the target is already in place for the avatar
        // message that answers it.
        noteWalk(p * 15.0);
        Q_EMIT walkClicked(float(p.x() * 15.0), float(p.y() * 15.0));
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_pressed = hit;
}

void StreetView::mouseDoubleClickEvent(QMouseEvent *)
{
    // The second press of a double-click neither walks nor starts a click: a double-click acts once.
    m_pressed = {};
}

void StreetView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Taken and cleared in one step, so each press fires at most once.
    const Hit pressed = std::exchange(m_pressed, {});
    if (!lies(pressed, event->position()))
        return;
    if (pressed.target == Target::Item)
        Q_EMIT itemClicked(pressed.slot);
    else if (pressed.target == Target::BusSign)
        Q_EMIT busSignClicked();
}

// ---- the keyboard ----------------------------------------------------------------------------

std::optional<QPointF> StreetView::standing(const AvatarSlot &avatar)
{
    bool xOk = false;
    bool yOk = false;
    const double x = avatar.x.toDouble(&xOk);
    const double y = avatar.y.toDouble(&yOk);
    // Positions are held as text. One that does not parse, or reads as infinite or NaN, gives no
    // position rather than a wrong point.
    if (!avatar.present() || !xOk || !yOk || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return QPointF(x, y);
}

void StreetView::noteWalk(const QPointF &twips)
{
    m_lastWalk = twips;
    // The street is stored with the point, so a walk remembered on one map is not used after a
    // move to another.
    m_lastWalkMap = m_world.map_no();
    m_walkAwaited = twips;
}

void StreetView::avatarDrawn(int slot, std::optional<QPointF> before)
{
    // Nothing is matched while no walk is waiting for an answer, or when the slot is out of range.
    if (!m_walkAwaited || slot < 0 || slot >= World::kSlotCount)
        return;
    const std::optional<QPointF> now = standing(m_world.avatar(slot));
    if (!now)
        return;
    const QPointF target = *m_walkAwaited;
    // An avatar exactly on the walk's target is taken as the user's own, and the wait ends.
    if (*now == target) {
        m_ownSlot = slot;
        m_ownMap = m_world.map_no();
        m_walkAwaited.reset();
        return;
    }
    const auto distance = [&target](const QPointF &p) {
        return std::hypot(p.x() - target.x(), p.y() - target.y());
    };
    // Otherwise, while no own avatar is known on this street, one that moved closer to the target
    // is taken, but the wait goes on so an exact match can still replace it. With target (3000,
    // 2000), before (3000, 3500) and now (3000, 2600), the distance falls from 1500 to 600.
    const bool ownKnown = m_ownSlot >= 0 && m_ownMap == m_world.map_no() && m_world.avatar(m_ownSlot).present();
    if (!ownKnown && before && distance(*now) < distance(*before)) {
        m_ownSlot = slot;
        m_ownMap = m_world.map_no();
    }
}

QPointF StreetView::userPosition() const
{
    // The name comes first because it holds across a change of street; the learned slot counts
    // only on m_ownMap.
    if (!m_ownName.isEmpty()) {
        if (const auto slot = m_world.speakerSlot(m_ownName)) {
            if (const auto own = standing(m_world.avatar(*slot)))
                return *own;
        }
    }
    if (m_ownSlot >= 0 && m_ownMap == m_world.map_no()) {
        if (const auto own = standing(m_world.avatar(m_ownSlot)))
            return *own;
    }
    if (m_lastWalk && m_lastWalkMap == m_world.map_no())
        return *m_lastWalk;
    // QRect::center of the walk surface is (396, 208) pixels, which is (5940, 3120) twips.
    return QPointF(kWalkSurface.center()) * 15.0;
}

void StreetView::stepWalk(int dx, int dy, bool large)
{
    // Whole pixels inside the walk surface: what a click at that point would send.
    const int step = large ? kLargeStepPx : kStepPx;
    // Twips back to pixels, rounded to a whole pixel before the step is added.
    const QPointF from = userPosition() / 15.0;
    // With Shift+Right at pixel 780, the result is 780 + 130 = 910, clamped to right(), which is
    // 792.
    const double x = std::clamp(std::round(from.x()) + dx * step, 0.0, double(kWalkSurface.right()));
    const double y = std::clamp(std::round(from.y()) + dy * step, 0.0, double(kWalkSurface.bottom()));
    // Recorded like a clicked walk, so the avatar that answers can be recognised as the user's.
    noteWalk(QPointF(x, y) * 15.0);
    Q_EMIT walkKeyed(float(x * 15.0), float(y * 15.0));
}

std::vector<int> StreetView::itemsNearestFirst() const
{
    const QPointF from = userPosition();
    std::vector<std::pair<double, int>> items;
    for (int slot = 0; slot <= m_world.item_last_no() && slot < World::kSlotCount; ++slot) {
        const ItemSlot &item = m_world.item(slot);
        if (!item.clickVisible)
            continue;
        const QPointF at = item.clickArea.center();
        items.emplace_back(std::hypot(at.x() - from.x(), at.y() - from.y()), slot);
    }
    // Pairs sort by distance and then by slot, so items at equal distances keep the same order
    // from one call to the next.
    std::sort(items.begin(), items.end());
    std::vector<int> order;
    order.reserve(items.size());
    for (const auto &[distance, slot] : items)
        order.push_back(slot);
    return order;
}

bool StreetView::moveItemFocus(bool next)
{
    // The order is built again for each Tab, so after the user moves, the next item follows the
    // new nearest-first order.
    const std::vector<int> order = itemsNearestFirst();
    const auto at = std::find(order.begin(), order.end(), m_focusedItem);
    if (next) {
        // With nothing focused, Tab starts at the nearest item. If the focused item has dropped
        // out of the list, at is end() and the focus leaves the street.
        const auto to = m_focusedItem < 0 ? order.begin() : (at == order.end() ? at : at + 1);
        // Past the last item the focus leaves the street, which is not announced on the way.
        if (to == order.end())
            return false;
        setFocusedItem(*to);
        return true;
    }
    if (m_focusedItem < 0)
        return false;
    // Shift+Tab from the first item, or from one no longer listed, goes back to the street itself
    // (-1) and still returns true, so the focus stays on the street.
    setFocusedItem(at == order.begin() || at == order.end() ? -1 : *(at - 1));
    return true;
}

void StreetView::setFocusedItem(int slot)
{
    if (slot == m_focusedItem)
        return;
    m_focusedItem = slot;
    update();
    // Events go out only while a reader is listening and the street has focus. The map is synced
    // first so that the child exists and carries its focused flag.
    if (!QAccessible::isActive() || !hasFocus())
        return;
    syncReader(true);
    if (slot >= 0) {
        Accessibility::childEvent(this, kItemKeys + slot, QAccessible::Focus);
    } else {
        QAccessibleEvent focus(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

bool StreetView::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Tab is handled here rather than in keyPressEvent because QWidget::event would use it to
        // move the focus away first. Combinations with Ctrl or Alt pass through untouched.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (plain && key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier) && moveItemFocus(true))
            return true;
        if (plain &&
            (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier)) &&
            moveItemFocus(false))
            return true;
    }
    // When moveItemFocus returns false, the key falls through and Qt moves the focus to the next
    // widget.
    return QWidget::event(event);
}

void StreetView::keyPressEvent(QKeyEvent *event)
{
    const bool large = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        stepWalk(-1, 0, large);
        break;
    case Qt::Key_Right:
        stepWalk(1, 0, large);
        break;
    case Qt::Key_Up:
        stepWalk(0, -1, large);
        break;
    case Qt::Key_Down:
        stepWalk(0, 1, large);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Auto-repeat is ignored, so holding Enter picks up an item only once.
        if (!event->isAutoRepeat() && m_focusedItem >= 0 && m_world.item(m_focusedItem).clickVisible)
            Q_EMIT itemClicked(m_focusedItem);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void StreetView::focusInEvent(QFocusEvent *event)
{
    // Each time the focus comes in, it starts on the street itself, not on an item left focused
    // from before.
    m_focusedItem = -1;
    update();
    QWidget::focusInEvent(event);
}

void StreetView::focusOutEvent(QFocusEvent *event)
{
    m_focusedItem = -1;
    update();
    QWidget::focusOutEvent(event);
}

// ---- what a screen reader reads ------------------------------------------------------------------

namespace {

// Where on the street, in words: left, middle or right, and near (the lower part) or far.
QString whereOnTheStreet(const QPointF &twips)
{
    // The street is split into thirds across, and the lowest quarter counts as near: a point at
    // 80% of the height reads as near, one at 70% as far.
    const double width = World::kStreetWidthPx * 15.0;
    const double height = World::kStreetHeightPx * 15.0;
    const QString across = twips.x() < width / 3       ? QStringLiteral("왼쪽")
                           : twips.x() < 2 * width / 3 ? QStringLiteral("가운데")
                                                       : QStringLiteral("오른쪽");
    const QString depth = twips.y() >= height * 3 / 4 ? QStringLiteral("가까이") : QStringLiteral("멀리");
    return across + u' ' + depth;
}

} // namespace

std::map<int, Accessibility::Child> StreetView::readWorld() const
{
    std::map<int, Accessibility::Child> children;
    for (int slot = 0; slot <= m_world.avatar_last_no() && slot < World::kSlotCount; ++slot) {
        const AvatarSlot &avatar = m_world.avatar(slot);
        if (!avatar.present())
            continue;
        Accessibility::Child person{.role = QAccessible::StaticText};
        person.name = QStringLiteral("%1, 레벨 %2").arg(avatar.name, avatar.level);
        if (const auto at = standing(avatar)) {
            person.name += QStringLiteral(", ") + whereOnTheStreet(*at);
            // Roughly the figure standing on that point.
            const QPoint foot = (*at / 15.0).toPoint();
            // A 40×90-pixel box with the feet at its bottom centre, clipped to the widget for a
            // figure at the edge.
            person.rect = QRect(foot.x() - 20, foot.y() - 90, 40, 90).intersected(rect());
        }
        // A bubble showing is what the person says.
        if (!avatar.bubbleLine1.isEmpty())
            person.description = avatar.bubbleLine1 + avatar.bubbleLine2;
        children.emplace(slot, person);
    }
    for (int slot = 0; slot <= m_world.item_last_no() && slot < World::kSlotCount; ++slot) {
        const ItemSlot &item = m_world.item(slot);
        if (!item.present() || !item.clickVisible)
            continue;
        Accessibility::Child thing{.role = QAccessible::PushButton, .pressable = true, .focusable = true};
        const QPointF centre = item.clickArea.center();
        thing.name = (item.title.isEmpty() ? QStringLiteral("물건") : item.title) + QStringLiteral(", ") +
                     whereOnTheStreet(centre);
        thing.rect = QRectF(item.clickArea.topLeft() / 15.0, item.clickArea.size() / 15.0).toAlignedRect();
        thing.focused = slot == m_focusedItem;
        // Items are offset by kItemKeys, which keeps their keys apart from the people's slot keys
        // in the same map.
        children.emplace(kItemKeys + slot, thing);
    }
    return children;
}

void StreetView::syncReader(bool announce)
{
    m_readerStale = false;
    std::map<int, Accessibility::Child> now = readWorld();
    // Without announcing, the new map simply replaces the old one.
    if (!announce) {
        m_reader = std::move(now);
        return;
    }
    // What went is told while it can still be read; then what came and what changed.
    for (auto it = m_reader.begin(); it != m_reader.end();) {
        if (now.count(it->first)) {
            ++it;
            continue;
        }
        Accessibility::childEvent(this, it->first, QAccessible::ObjectDestroyed);
        it = m_reader.erase(it);
    }
    for (auto &[key, child] : now) {
        const auto old = m_reader.find(key);
        if (old == m_reader.end()) {
            m_reader.emplace(key, child);
            Accessibility::childEvent(this, key, QAccessible::ObjectCreated);
            continue;
        }
        const bool renamed = old->second.name != child.name;
        const bool redescribed = old->second.description != child.description;
        // Only changes of name or description are announced; a new rectangle or focus flag is
        // stored silently.
        old->second = child;
        if (renamed)
            Accessibility::childEvent(this, key, QAccessible::NameChanged);
        if (redescribed)
            Accessibility::childEvent(this, key, QAccessible::DescriptionChanged);
    }
}
