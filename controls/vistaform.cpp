/*
 * Builds the frame's children over the host window and keeps them placed through relayout.
 * Relayout runs at construction, on the frame's own resize, on the host's Show, and on every read
 * or write of ref. The frame filters the host's events to follow its size and title, and moves
 * that filter if the frame ends up in another window. The eight edge sensors show only while the
 * host's MoveEnable box reads "True", which is watched through textChanged. The close button goes
 * through closeHost, which ignores re-entry and copes with the frame being deleted by its own
 * signal.
 */
#include "vistaform.h"

#include "accessibility.h"
#include "skin.h"
#include "vistaparts.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {
constexpr QColor kBackground(224, 224, 224);
constexpr QColor kInnerBorder(192, 192, 192);
constexpr QPoint kInnerTopLeft(6, 34);
constexpr int kInnerRightGap = 6;  // the inner border is (W - 12) wide
constexpr int kInnerBottomGap = 7; // and (H - 41) high
// The close face is 37 wide, so at x 32 its right edge meets the 69-wide panel's. The 31-wide
// minimise face stays at 0,0, leaving panel column 31 showing between the two.
constexpr QPoint kClosePlace(32, 0);
} // namespace

VistaForm::VistaForm(QWidget *host, QSize size)
    : QWidget(host), m_host(window()), m_title(new TitleBar(this)), m_panel(new Picture(Skin::buttonPanel(), this)),
      m_minimise(new FaceButton(Skin::minimiseFace(false), Skin::minimiseFace(true), m_panel)),
      m_close(new FaceButton(Skin::closeFace(false), Skin::closeFace(true), m_panel))
{
    Q_ASSERT(host);
    setObjectName(u"VistaForm"_s);
    // paintEvent fills the whole rect, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_close->move(kClosePlace);
    m_minimise->setObjectName(u"minimise_button"_s);
    m_minimise->setAccessibleName(u"최소화"_s);
    m_close->setObjectName(u"close_button"_s);
    m_close->setAccessibleName(u"닫기"_s);

    // The outer border lies over the title bar and the buttons, so it is drawn by lines of its own.
    for (QWidget *&line : m_rim) {
        line = new QWidget(this);
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, Qt::black);
        line->setPalette(palette);
        // The rim lines let clicks through to the title bar and buttons under them.
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        Accessibility::setHelper(line);
    }
    for (int zone = 0; zone < int(m_sensors.size()); ++zone) {
        m_sensors[size_t(zone)] = new EdgeSensor(zone, this);
        // The sensors stay hidden until showSensors finds the host resizable.
        m_sensors[size_t(zone)]->hide();
        Accessibility::setHelper(m_sensors[size_t(zone)]);
    }
    // A pane that holds the window's controls; its border lines and edge bands say nothing.
    Accessibility::describe(this, {.role = QAccessible::Client});

    connect(m_title, &TitleBar::clicked, this, &VistaForm::clicked);
    connect(m_title, &TitleBar::doubleClicked, this, &VistaForm::doubleClicked);
    connect(m_title, &TitleBar::mouseDown, this, &VistaForm::mouseDown);
    connect(m_close, &FaceButton::clicked, this, &VistaForm::closeHost);
    connect(m_minimise, &FaceButton::clicked, this, &VistaForm::minimiseHost);

    // The flag is changed only before the host is shown, since changing window flags on a visible
    // window hides it.
    if (m_host->isWindow() && !m_host->isVisible())
        m_host->setWindowFlag(Qt::FramelessWindowHint);
    // A plain widget reads as a pane; screen readers announce a window by its frame role and title.
    if (m_host->isWindow())
        Accessibility::describe(m_host, {.role = QAccessible::Window});
    m_host->installEventFilter(this);
    move(0, 0);
    if (size.isValid()) {
        // The host is sized first; resizing the frame then brings a resizeEvent and a relayout.
        m_host->resize(size);
        resize(size);
    } else {
        resize(m_host->size());
    }
    // This explicit pass lays the frame out even when the size did not change and no resize event
    // comes.
    relayout();
}

QLineEdit *VistaForm::addMoveEnable(QWidget *host, const QString &text)
{
    auto *edit = new QLineEdit(text, host);
    edit->setObjectName(u"MoveEnable"_s);
    edit->hide();
    Accessibility::setHelper(edit);
    return edit;
}

QString VistaForm::ref()
{
    relayout();
    return QString();
}

void VistaForm::setRef(const QString &)
{
    relayout();
}

void VistaForm::relayout()
{
    // Each layout pass, for example the one after the host is shown again, re-arms the close
    // button.
    m_closing = false;
    const int w = width();
    const int h = height();
    const int b = kBand;

    // The resize zones in their order: four corners, then four sides.
    const std::array<QRect, 8> zones{
        QRect(0, 0, b, b),             // top-left
        QRect(w - b, h - b, b, b),     // bottom-right
        QRect(w - b, 0, b, b),         // top-right
        QRect(0, h - b, b, b),         // bottom-left
        QRect(0, b, b, h - 2 * b),     // left
        QRect(w - b, b, b, h - 2 * b), // right
        QRect(b, 0, w - 2 * b, b),     // top
        QRect(b, h - b, w - 2 * b, b), // bottom
    };
    for (size_t zone = 0; zone < zones.size(); ++zone)
        m_sensors[zone]->setGeometry(zones[zone]);

    // If the frame has been reparented into another window, the host filter moves there.
    if (window() != m_host) {
        if (m_host)
            m_host->removeEventFilter(this);
        m_host = window();
        m_host->installEventFilter(this);
    }

    m_title->setGeometry(0, 0, w, Skin::kTitleHeight);
    // The rim lines are top, bottom, left and right, raised above the title bar and the panel.
    m_rim[0]->setGeometry(0, 0, w, 1);
    m_rim[1]->setGeometry(0, h - 1, w, 1);
    m_rim[2]->setGeometry(0, 0, 1, h);
    m_rim[3]->setGeometry(w - 1, 0, 1, h);
    for (QWidget *line : m_rim)
        line->raise();
    update();
    captionLabel()->setText(m_host->windowTitle());
    // The panel sits flush right: with w = 300 it goes to x 231.
    m_panel->move(w - Skin::kPanelWidth, 0);

    // The box is looked up first, so showSensors reads the current one.
    watchMoveEnable();
    showSensors();
}

bool VistaForm::resizable() const
{
    // The comparison is exact: "true" or " True" leaves the window fixed.
    return m_moveEnable && m_moveEnable->text() == u"True"_s;
}

Qt::CursorShape VistaForm::cursorAt(QPoint pos) const
{
    const QWidget *under = childAt(pos);
    // childAt gives the deepest child, so the visible sensors supply their resize cursors.
    // Elsewhere the child's or the frame's own cursor applies.
    return (under ? under : this)->cursor().shape();
}

QRect VistaForm::innerRect() const
{
    // With w = 300 and h = 200, this gives QRect(6, 34, 288, 159).
    return QRect(kInnerTopLeft,
                 QSize(width() - kInnerTopLeft.x() - kInnerRightGap, height() - kInnerTopLeft.y() - kInnerBottomGap));
}

QLabel *VistaForm::captionLabel() const
{
    return m_title->caption();
}

bool VistaForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host) {
        switch (event->type()) {
        case QEvent::Resize:
            // Following the host's size brings a resizeEvent, and so a relayout.
            resize(m_host->size());
            break;
        case QEvent::Show:
            // Show re-runs the layout, which picks up a MoveEnable box added after construction.
            relayout();
            break;
        case QEvent::WindowTitleChange:
            captionLabel()->setText(m_host->windowTitle());
            break;
        default:
            break;
        }
    }
    // Host events are passed on, never consumed.
    return QWidget::eventFilter(watched, event);
}

void VistaForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    p.setPen(kInnerBorder);
    p.drawRect(innerRect().adjusted(0, 0, -1, -1));
}

void VistaForm::resizeEvent(QResizeEvent *)
{
    relayout();
}

void VistaForm::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void VistaForm::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press and a left release, with the release inside the frame.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        Q_EMIT clicked();
}

void VistaForm::keyPressEvent(QKeyEvent *event)
{
    Q_EMIT keyDown(event->key(), event->modifiers());
    // Keys without text, such as arrows or modifiers, raise only keyDown.
    if (!event->text().isEmpty())
        Q_EMIT keyPress(event->text());
    event->ignore(); // the host sees its keys as well
}

void VistaForm::keyReleaseEvent(QKeyEvent *event)
{
    Q_EMIT keyUp(event->key(), event->modifiers());
    event->ignore();
}

void VistaForm::closeHost()
{
    if (m_closing)
        return;
    m_closing = true;
    // A slot on closeRequested may delete the frame. The QPointer tells whether any member may
    // still be touched.
    const QPointer<VistaForm> self(this);
    Q_EMIT closeRequested();
    if (!self)
        return;
    // If the host is already gone, closed is false and the guard is lifted again.
    const bool closed = m_host && m_host->close();
    // A host that refused to close keeps a working close button.
    if (self && !closed)
        m_closing = false;
}

void VistaForm::minimiseHost()
{
    // The face goes back to normal before the window is minimised, so it does not come back
    // hovered.
    m_minimise->setHovered(false);
    if (m_host)
        m_host->showMinimized();
}

void VistaForm::watchMoveEnable()
{
    // findChild searches every descendant of the host by object name.
    auto *edit = m_host ? m_host->findChild<QLineEdit *>(u"MoveEnable"_s) : nullptr;
    // For the same box, nothing is reconnected, so no duplicate connection builds up.
    if (edit == m_moveEnable)
        return;
    if (m_moveEnable)
        disconnect(m_moveEnable, nullptr, this, nullptr);
    m_moveEnable = edit;
    if (edit)
        connect(edit, &QLineEdit::textChanged, this, &VistaForm::showSensors);
}

void VistaForm::showSensors()
{
    const bool on = resizable();
    for (EdgeSensor *sensor : m_sensors) {
        sensor->setVisible(on);
        if (on)
            sensor->raise();
    }
}
