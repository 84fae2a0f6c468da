#include "streetview.h"

#include "accessibility.h"
#include "world.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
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

    // A picture to a screen reader: the street's name and how many are on it, and the bus sign.
    setAccessibleName(QStringLiteral("거리"));
    Accessibility::Description description{.role = QAccessible::Graphic};
    description.description = [this] {
        return accessibleSummary();
    };
    description.areas = [this] {
        QList<Accessibility::Area> areas;
        if (m_busSignVisible)
            areas.append({kBusSign, QStringLiteral("버스")});
        return areas;
    };
    description.pressArea = [this](int) {
        Q_EMIT busSignClicked();
    };
    Accessibility::describe(this, std::move(description));
}

QString StreetView::accessibleSummary() const
{
    int people = 0;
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
    update();
}

void StreetView::updateAlert()
{
    const Banner &banner = m_world.banner();
    // The bar grows rightwards from the street's left edge: no more than its start can show.
    m_alertLabel->setText(banner.text.left(StreetFont::kLongText));
    m_alertLabel->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(banner.colour).name()));
    m_alertLabel->adjustSize();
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
}

namespace {

// An item's click area in twips: its left and top edges belong to it, its right and bottom ones not.
bool onItemArea(const QRectF &area, const QPointF &twips)
{
    return twips.x() >= area.left() && twips.x() < area.left() + area.width() && twips.y() >= area.top() &&
           twips.y() < area.top() + area.height();
}

} // namespace

StreetView::Hit StreetView::hitTest(const QPointF &point) const
{
    const QPoint p = point.toPoint();
    if (m_walkOnTop) {
        if (m_busSignVisible && kBusSign.contains(p))
            return {Target::BusSign, -1};
        if (kWalkSurface.contains(p))
            return {Target::Walk, -1};
    }
    // Item areas, the last painted on top; their places are kept in twips.
    const std::vector<int> order = m_world.itemDepthOrder();
    const QPointF twips = point * 15.0;
    for (auto it = order.begin(); it != order.end(); ++it) {
        const ItemSlot &item = m_world.item(*it);
        if (item.clickVisible && onItemArea(item.clickArea, twips))
            return {Target::Item, *it};
    }
    if (m_busSignVisible && kBusSign.contains(p))
        return {Target::BusSign, -1};
    if (kWalkSurface.contains(p))
        return {Target::Walk, -1};
    return {};
}

bool StreetView::lies(const Hit &target, const QPointF &point) const
{
    switch (target.target) {
    case Target::Item: {
        const ItemSlot &item = m_world.item(target.slot);
        return item.clickVisible && onItemArea(item.clickArea, point * 15.0);
    }
    case Target::BusSign:
        return m_busSignVisible && kBusSign.contains(point.toPoint());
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
        m_pressed = {};
        const QPointF p = event->position();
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
    const Hit pressed = std::exchange(m_pressed, {});
    if (!lies(pressed, event->position()))
        return;
    if (pressed.target == Target::Item)
        Q_EMIT itemClicked(pressed.slot);
    else if (pressed.target == Target::BusSign)
        Q_EMIT busSignClicked();
}
