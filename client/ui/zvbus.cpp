/*
 * The bus window shows a map picture with sixteen numbered click areas. A mouse click, or an
 * accessible button press on an area, sends a trip request through the telecom object and hides
 * the window if the send succeeds. The picture's event filter sets the hover cursor and pairs a
 * left press with its release on the same area. District names read from a text file label the map
 * and the accessible buttons, and the area number stands in where a name is missing.
 */
#include "zvbus.h"

#include "accessibility.h"
#include "artwork.h"
#include "focusstop.h"
#include "vistaform.h"
#include "wire.h"
#include "zvtelecom.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <utility>

// Order matters here: areaAt scans from the end, so where rectangles overlap a later entry wins.
// The numbers are not contiguous, and areaRect gives an empty rect for any number not listed.
const std::array<ZvBus::Area, 16> ZvBus::kAreas = {{
    {0, {120, 208, 177, 65}},
    {1, {320, 144, 105, 105}},
    {2, {136, 64, 137, 137}},
    {3, {280, 40, 153, 73}},
    {4, {72, 296, 121, 81}},
    {5, {192, 320, 73, 57}},
    {6, {272, 280, 145, 97}},
    {7, {16, 0, 161, 57}},
    {8, {0, 128, 113, 137}},
    {9, {64, 64, 41, 41}},
    {10, {336, 0, 49, 17}},
    {11, {192, 8, 65, 33}},
    {12, {376, 256, 57, 25}},
    {13, {0, 304, 49, 41}},
    {17, {416, 320, 25, 49}},
    {18, {0, 56, 33, 41}},
}};

ZvBus::ZvBus(ZvTelecom &telecom, QWidget *parent) : QWidget(parent), m_telecom(telecom)
{
    setObjectName(QStringLiteral("ZvBus"));
    setWindowTitle(QStringLiteral("버스"));
    VistaForm::addMoveEnable(this, QStringLiteral("False"));
    m_frame = new VistaForm(this, QSize(kWidth, kHeight));
    // The window takes its fixed size from the frame, so the frame must be built first.
    setFixedSize(m_frame->size());
    m_picture = new QLabel(m_frame);
    m_picture->setObjectName(QStringLiteral("Picture1"));
    m_picture->setGeometry(QRect(kPictureAt, QSize(441, 385)));
    m_picture->setPixmap(QPixmap::fromImage(Artwork::busMap()));
    // Without tracking, MouseMove would arrive only while a button is held, and the hand cursor
    // would not follow hovering.
    m_picture->setMouseTracking(true);
    m_picture->installEventFilter(this);

    // To a screen reader the map is a picture holding a push button for each area, the topmost
    // first; the keyboard reaches them in that order with Tab, and Space or Enter travels.
    m_picture->setAccessibleName(QStringLiteral("버스 지도"));
    Accessibility::describe(m_picture, {.role = QAccessible::Graphic});
    for (auto it = kAreas.rbegin(); it != kAreas.rend(); ++it) {
        auto *district = new QWidget(m_picture);
        district->setObjectName(QStringLiteral("district_%1").arg(it->number));
        district->setGeometry(it->rect);
        // The mouse is the map's to judge, stacked areas and all.
        district->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Each button captures its own number by value, so it travels to its own area after the
        // loop has moved on.
        const auto go = [this, number = it->number] {
            travel(number);
        };
        // The name is passed as a function rather than a string, so it reads m_names when called
        // and picks up names set later.
        Accessibility::setPushButton(district, go, [this, number = it->number] { return districtName(number); });
        new FocusStop(district, go);
    }
}

QString ZvBus::districtName(int area) const
{
    const auto name = m_names.find(area);
    // A missing or empty entry falls back to a name built from the number itself.
    return name != m_names.end() && !name->second.isEmpty() ? name->second : QStringLiteral("%1번 지역").arg(area);
}

std::optional<int> ZvBus::areaAt(const QPoint &point)
{
    // Later areas lie over earlier ones, as the click areas are stacked.
    for (auto it = kAreas.rbegin(); it != kAreas.rend(); ++it) {
        if (it->rect.contains(point))
            return it->number;
    }
    // A point outside every area yields no area, and the cursor stays an arrow.
    return std::nullopt;
}

QRect ZvBus::areaRect(int number)
{
    for (const Area &area : kAreas) {
        if (area.number == number)
            return area.rect;
    }
    // An unknown number gives a null QRect, whose isEmpty() is true.
    return {};
}

std::map<int, QString> ZvBus::districtNames(const QString &programDirectory)
{
    // Only the first 16 KiB are read. Each name is cut to 40 characters.
    constexpr qint64 kMaxBytes = 16 * 1024;
    constexpr qsizetype kMaxName = 40;
    std::map<int, QString> names;
    QFile file(QDir(programDirectory).filePath(QStringLiteral("Street/M/bus.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return names;
    const QString text = QString::fromUtf8(file.read(kMaxBytes));
    // For example, "17\tHarbour" sets names[17]. A line without a tab, a number that does not
    // parse, or 14 (not in kAreas) is skipped. A repeated number keeps its last line.
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            continue;
        bool ok = false;
        const int number = line.left(tab).trimmed().toInt(&ok);
        if (ok && !areaRect(number).isEmpty())
            names[number] = line.sliced(tab + 1).trimmed().left(kMaxName).toString();
    }
    return names;
}

void ZvBus::setDistrictNames(const std::map<int, QString> &names)
{
    m_names = names;
    // The map is repainted with the names drawn over their areas.
    m_picture->setPixmap(QPixmap::fromImage(Artwork::busMap(names)));
}

void ZvBus::travel(int area)
{
    // On a failed send the window stays open, so the user can try again.
    if (m_telecom.send(Wire::busMap(area)))
        hide();
}

bool ZvBus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_picture) {
        if (event->type() == QEvent::MouseMove) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            m_picture->setCursor(areaAt(mouse->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
        } else if (event->type() == QEvent::MouseButtonPress) {
            // A trip is a click: the left button down and up on the same area.
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton)
                m_pressedArea = areaAt(mouse->position().toPoint());
            // Every press is consumed. A non-left press leaves m_pressedArea as it was.
            return true;
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            return true; // the second press of a double-click starts no second trip
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                return true;
            // Clearing the pressed area makes each press lead to at most one trip. The release
            // only needs to fall inside the pressed area's rectangle, even where a later area lies
            // over it.
            const std::optional<int> pressed = std::exchange(m_pressedArea, std::nullopt);
            if (pressed && areaRect(*pressed).contains(mouse->position().toPoint()))
                travel(*pressed);
            return true;
        }
    }
    // Other events, and events for other objects, go to the base class.
    return QWidget::eventFilter(watched, event);
}
