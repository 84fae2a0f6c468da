#include "command.h"

#include "accessibility.h"
#include "skin.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <utility>

namespace {
constexpr QColor kBorder(128, 128, 128);
constexpr QColor kDisabledText(128, 128, 128);
constexpr QColor kFocusCue(64, 64, 64);
} // namespace

Command::Command(QWidget *parent) : Command(QString(), parent) {}

Command::Command(const QString &caption, QWidget *parent)
    : QWidget(parent), m_caption(caption), m_tiles{Skin::buttonTile(1), Skin::buttonTile(2), Skin::buttonTile(3)}
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFont(Skin::buttonFont());
    setFixedHeight(kHeight);
    // Tab only: a click must not take the focus from the box the user is typing in.
    setFocusPolicy(Qt::TabFocus);
    Accessibility::setPushButton(
        this, [this] { click(); }, [this] { return m_caption; });
    paintLook(1);
}

QString Command::caption()
{
    paintLook(1);
    return m_caption;
}

void Command::setCaption(const QString &caption)
{
    m_caption = caption;
    updateGeometry();
    paintLook(1);
    Accessibility::nameChanged(this);
}

void Command::setDown(const QString &look)
{
    bool ok = false;
    const int value = look.toInt(&ok);
    if (ok && value >= 1 && value <= 3)
        paintLook(value);
}

QColor Command::textColor() const
{
    return isEnabled() ? QColor(Qt::black) : kDisabledText;
}

void Command::setTiles(const std::array<QImage, 3> &tiles)
{
    m_tiles = tiles;
    m_faces = {};
    update();
}

QSize Command::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_caption) + 24, kHeight);
}

void Command::paintLook(int look)
{
    // A disabled button never shows hover or pressed.
    m_look = isEnabled() ? look : 1;
    update();
}

const QPixmap &Command::face(int look)
{
    QPixmap &face = m_faces[size_t(look - 1)];
    if (face.isNull() || face.width() != width()) {
        face = QPixmap(width(), kHeight);
        QPainter p(&face);
        // The tile is laid at 0, 16, 32, ... while the position does not pass the width; the last one is cut.
        const QImage &tile = m_tiles[size_t(look - 1)];
        const int step = std::max(1, tile.width());
        for (int x = 0; x <= width(); x += step)
            p.drawImage(x, 0, tile);
        p.setPen(kBorder);
        p.drawRect(0, 0, width() - 1, kHeight - 1);
    }
    return face;
}

void Command::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, face(m_look));
    p.setPen(textColor());
    const QFontMetrics metrics = fontMetrics();
    const int x = width() / 2 - metrics.horizontalAdvance(m_caption) / 2;
    const int y = kHeight / 2 - metrics.height() / 2;
    p.drawText(x, y + metrics.ascent(), m_caption);
    if (hasFocus()) {
        p.setPen(QPen(kFocusCue, 1, Qt::DotLine));
        p.drawRect(2, 2, width() - 5, kHeight - 5);
    }
}

void Command::resizeEvent(QResizeEvent *event)
{
    // Only a real change of size; rendering a hidden button repeats its resize notice.
    if (event->size() == m_laidOutSize)
        return;
    m_laidOutSize = event->size();
    paintLook(1);
}

void Command::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        m_tracking = false;
        m_pressed = false;
        m_spaceDown = false;
        paintLook(1);
    }
    QWidget::changeEvent(event);
}

void Command::track(bool inside)
{
    if (!isEnabled())
        return;
    if (inside && !m_tracking) {
        m_tracking = true;
        paintLook(2);
    } else if (!inside && m_tracking) {
        m_tracking = false;
        paintLook(1);
    }
}

void Command::enterEvent(QEnterEvent *)
{
    track(true);
}

void Command::leaveEvent(QEvent *)
{
    // Also when the pointer leaves too fast to report a move outside.
    track(false);
}

void Command::mouseMoveEvent(QMouseEvent *event)
{
    track(rect().contains(event->position().toPoint()));
    Q_EMIT mouseMove(event->buttons(), event->modifiers(), event->position().toPoint());
}

void Command::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    paintLook(3);
    Q_EMIT mouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void Command::mouseDoubleClickEvent(QMouseEvent *)
{
    // The second press of a double-click raises no MouseDown and starts no click: the release that
    // follows raises only MouseUp, so a double-click acts once.
    m_pressed = false;
}

void Command::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointer<Command> self(this);
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    Q_EMIT mouseUp(event->button(), event->modifiers(), event->position().toPoint());
    if (click && self)
        emitClicked();
}

void Command::emitClicked()
{
    const QPointer<Command> self(this);
    paintLook(3);
    Q_EMIT clicked();
    if (!self)
        return;
    // The handler may have hidden the window: the button is left in its normal look, and the next
    // move over it shows the hover look again.
    m_tracking = false;
    paintLook(1);
}

void Command::click()
{
    if (!isEnabled())
        return;
    const QPointer<Command> self(this);
    const QPoint middle = rect().center();
    Q_EMIT mouseDown(Qt::LeftButton, Qt::NoModifier, middle);
    if (self)
        Q_EMIT mouseUp(Qt::LeftButton, Qt::NoModifier, middle);
    // A handler of the press may have disabled the button, which ends the click as it does a mouse's.
    if (self && isEnabled())
        emitClicked();
}

void Command::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        // Down with the key, clicked on its release, as with the mouse; held, it repeats nothing.
        if (!event->isAutoRepeat() && !m_spaceDown) {
            m_spaceDown = true;
            paintLook(3);
            Q_EMIT mouseDown(Qt::LeftButton, event->modifiers(), rect().center());
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            click();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void Command::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space || event->isAutoRepeat()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (!std::exchange(m_spaceDown, false))
        return;
    const QPointer<Command> self(this);
    Q_EMIT mouseUp(Qt::LeftButton, event->modifiers(), rect().center());
    if (self && isEnabled())
        emitClicked();
}

void Command::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void Command::focusOutEvent(QFocusEvent *event)
{
    // Space held while the focus moves on clicks nothing.
    if (std::exchange(m_spaceDown, false))
        paintLook(1);
    update();
    QWidget::focusOutEvent(event);
}
