/*
 * Implements the frame's pieces. Picture paints one image scaled to its rect, and TitleBar and
 * FaceButton build on it. WindowDrag is a small state machine that TitleBar and EdgeSensor each
 * own. Press records the start; the first qualifying move tries the window system's move or resize
 * and otherwise falls back to setting the geometry by hand; release returns to idle. TitleBar
 * reports a click only when no drag happened, and FaceButton swaps its faces on hover.
 */
#include "vistaparts.h"

#include "accessibility.h"
#include "skin.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {
// A frame smaller than this would crowd the caption into the title buttons.
constexpr QSize kSmallestWindow(160, 80);
constexpr int kCaptionLeft = 8;
constexpr int kCaptionTop = 8;
} // namespace

Picture::Picture(const QImage &image, QWidget *parent) : QWidget(parent), m_image(image)
{
    // The image covers the whole rect, so no background needs clearing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The picture starts at the image's own size and is stretched only if resized later.
    resize(image.size());
}

void Picture::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void Picture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(rect(), m_image);
}

void WindowDrag::press(QWidget *window, QPointF globalPos)
{
    m_state = State::Pressed;
    m_window = window;
    m_pressGlobal = globalPos;
    m_startGeometry = window->geometry();
    // For a window, geometry() is the client area while pos() includes any frame. Taking pos() as
    // the origin makes a manual move land where the pointer went.
    m_startGeometry.moveTopLeft(window->pos());
}

void WindowDrag::move(QPointF globalPos, Qt::Edges edges, QSize minimum)
{
    if (m_state == State::Idle || !m_window)
        return;
    if (m_state == State::Pressed) {
        QWindow *handle = m_window->windowHandle();
        // The window system is tried once, on the first move. Without a native handle, or if the
        // start call fails, the window is moved by hand.
        const bool system = handle && (edges ? handle->startSystemResize(edges) : handle->startSystemMove());
        m_state = system ? State::System : State::Manual;
    }
    // In the System state the window system runs the loop, so later moves are ignored.
    if (m_state != State::Manual)
        return;
    // Every move works from the start geometry, so errors do not add up over many moves.
    const QPoint delta = (globalPos - m_pressGlobal).toPoint();
    if (!edges)
        m_window->move(m_startGeometry.topLeft() + delta);
    else
        m_window->setGeometry(resized(m_startGeometry, edges, delta, minimum));
}

QRect WindowDrag::resized(const QRect &start, Qt::Edges edges, QPoint delta, QSize minimum)
{
    QRect g = start;
    if (edges & Qt::LeftEdge)
        g.setLeft(std::min(start.left() + delta.x(), start.right() + 1 - minimum.width()));
    if (edges & Qt::RightEdge)
        g.setRight(std::max(start.right() + delta.x(), start.left() + minimum.width() - 1));
    if (edges & Qt::TopEdge)
        g.setTop(std::min(start.top() + delta.y(), start.bottom() + 1 - minimum.height()));
    if (edges & Qt::BottomEdge)
        g.setBottom(std::max(start.bottom() + delta.y(), start.top() + minimum.height() - 1));
    return g;
}

TitleBar::TitleBar(QWidget *parent) : Picture(Skin::titleStrip(), parent), m_caption(new QLabel(this))
{
    m_caption->setFont(Skin::captionFont());
    m_caption->setTextFormat(Qt::PlainText);
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_caption->setPalette(palette);
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_caption->move(kCaptionLeft, kCaptionTop);
    // A plain pane under the window's caption: AT-SPI reads Qt's title bar role as a text box.
    Accessibility::Description description{.role = QAccessible::Client};
    // The name is read through a lambda each time, so it follows later caption changes.
    description.name = [this] {
        return m_caption->text();
    };
    Accessibility::describe(this, std::move(description));
}

void TitleBar::resizeEvent(QResizeEvent *)
{
    // The caption may run up to the title buttons.
    const int room = width() - kCaptionLeft - Skin::kPanelWidth - 4;
    // On very narrow bars room goes negative, and the caption then shrinks to zero width.
    m_caption->resize(std::max(0, room), m_caption->fontMetrics().height());
}

void TitleBar::mousePressEvent(QMouseEvent *event)
{
    // A press with any button arms the drag, but only moves with the left button alone carry it
    // on.
    m_drag.press(window(), event->globalPosition());
    Q_EMIT mouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void TitleBar::mouseMoveEvent(QMouseEvent *event)
{
    // Only the left button alone drags the window.
    if (event->buttons() == Qt::LeftButton)
        m_drag.move(event->globalPosition(), {}, {});
}

void TitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click =
        event->button() == Qt::LeftButton && !m_drag.dragged() && rect().contains(event->position().toPoint());
    m_drag.release();
    if (click)
        Q_EMIT clicked();
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click arrives as this event, not as a press, so the drag is
    // armed again here.
    m_drag.press(window(), event->globalPosition());
    Q_EMIT doubleClicked();
}

FaceButton::FaceButton(const QImage &normal, const QImage &hover, QWidget *parent)
    : Picture(normal, parent), m_normal(normal), m_hover(hover)
{
    // Hover follows enter and leave notifications, so nothing needs to hold the mouse.
    setMouseTracking(true);
    // A screen reader's press action goes through click() and raises the same clicked signal as
    // the mouse.
    Accessibility::setPushButton(this, [this] { click(); });
}

void FaceButton::setHovered(bool on)
{
    // Returning early skips a repaint when the state has not changed.
    if (m_hovered == on)
        return;
    m_hovered = on;
    setImage(on ? m_hover : m_normal);
}

void FaceButton::enterEvent(QEnterEvent *)
{
    setHovered(true);
}

void FaceButton::leaveEvent(QEvent *)
{
    setHovered(false);
}

void FaceButton::mouseMoveEvent(QMouseEvent *event)
{
    // While a button is held the moves keep coming from outside; the face follows the pointer.
    setHovered(rect().contains(event->position().toPoint()));
}

void FaceButton::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void FaceButton::mouseReleaseEvent(QMouseEvent *event)
{
    // This follows the frame's rule: a left press and a left release, with the release inside.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        Q_EMIT clicked(); // may close the window; nothing of this button is touched afterwards
}

EdgeSensor::EdgeSensor(int zone, QWidget *parent) : QWidget(parent), m_zone(zone)
{
    // The cursor is fixed by the zone at construction.
    setCursor(cursorOf(zone));
}

Qt::Edges EdgeSensor::edges() const
{
    return edgesOf(m_zone);
}

Qt::Edges EdgeSensor::edgesOf(int zone)
{
    switch (zone) {
    case 0:
        return Qt::TopEdge | Qt::LeftEdge;
    case 1:
        return Qt::BottomEdge | Qt::RightEdge;
    case 2:
        return Qt::TopEdge | Qt::RightEdge;
    case 3:
        return Qt::BottomEdge | Qt::LeftEdge;
    case 4:
        return Qt::LeftEdge;
    case 5:
        return Qt::RightEdge;
    case 6:
        return Qt::TopEdge;
    case 7:
        return Qt::BottomEdge;
    default:
        // An unknown zone gives empty edges, which WindowDrag::move treats as moving the window.
        return {};
    }
}

Qt::CursorShape EdgeSensor::cursorOf(int zone)
{
    switch (zone) {
    case 0:
    case 1:
        return Qt::SizeFDiagCursor;
    case 2:
    case 3:
        return Qt::SizeBDiagCursor;
    case 4:
    case 5:
        return Qt::SizeHorCursor;
    case 6:
    case 7:
        return Qt::SizeVerCursor;
    default:
        return Qt::ArrowCursor;
    }
}

void EdgeSensor::mousePressEvent(QMouseEvent *event)
{
    m_drag.press(window(), event->globalPosition());
}

void EdgeSensor::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton)
        m_drag.move(event->globalPosition(), edges(), window()->minimumSize().expandedTo(kSmallestWindow));
}

void EdgeSensor::mouseReleaseEvent(QMouseEvent *)
{
    m_drag.release();
}
