/*
 * Makes a widget a stop of the Tab chain by filtering the widget's own events. After the widget
 * paints, the filter draws an outline if the widget has focus, and it repaints on every focus
 * change. Keys are mapped to the press callback: Space arms a press on key down and fires it on
 * release, unless a focus loss cleared the flag in between. Enter fires at once. With an empty
 * callback the keys pass through untouched.
 */
#include "focusstop.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWidget>
#include <utility>

namespace {

constexpr QColor kCueDots(64, 64, 64);
constexpr QColor kCueLine(240, 240, 240);

} // namespace

FocusStop::FocusStop(QWidget *widget, std::function<void()> press)
    : QObject(widget), m_widget(widget), m_press(std::move(press))
{
    // With TabFocus, Tab reaches the widget, but a mouse click leaves the focus where it was.
    widget->setFocusPolicy(Qt::TabFocus);
    widget->installEventFilter(this);
}

void FocusStop::paintCue(QPainter &painter, const QRect &rect)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kCueLine, 1));
    painter.drawRect(rect);
    // The dotted dark pen goes over the solid light line on the same rect, so the outline
    // alternates dark and light pixels and shows on any background.
    painter.setPen(QPen(kCueDots, 1, Qt::DotLine));
    painter.drawRect(rect);
    painter.restore();
}

bool FocusStop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        // The face first (the widget's own painting, reached past this filter), then the outline.
        static_cast<QObject *>(m_widget)->event(event);
        if (m_widget->hasFocus()) {
            QPainter painter(m_widget);
            // A 1-pixel drawRect covers one pixel past the rect's right and bottom, so on a 100 x
            // 30 widget the outline runs over x 1..98 and y 1..28, one pixel inside every edge.
            paintCue(painter, m_widget->rect().adjusted(1, 1, -2, -2));
        }
        // Returning true keeps Qt from painting the widget a second time over the outline.
        return true;
    case QEvent::FocusIn:
        m_widget->update();
        break;
    case QEvent::FocusOut:
        // Space held while the focus moves on presses nothing.
        m_spaceDown = false;
        m_widget->update();
        break;
    case QEvent::KeyPress: {
        if (!m_press)
            break;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space) {
            // Auto-repeats do not re-arm the press, but they are still swallowed, so the widget
            // never sees Space.
            if (!key->isAutoRepeat())
                m_spaceDown = true;
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Holding Enter presses only once, and a disabled widget swallows the key without
            // pressing.
            if (!key->isAutoRepeat() && m_widget->isEnabled())
                m_press();
            return true;
        }
        break;
    }
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!m_press || key->key() != Qt::Key_Space || key->isAutoRepeat())
            break;
        // The exchange clears the flag even when the widget is disabled, so a later release
        // without a new press does nothing.
        if (std::exchange(m_spaceDown, false) && m_widget->isEnabled())
            m_press();
        return true;
    }
    default:
        break;
    }
    return false;
}
