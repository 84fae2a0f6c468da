#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;

// The pieces the skinned frame is built from. Hosts only meet them through VistaForm's accessors.

// A surface that shows one picture stretched to its size.
class Picture : public QWidget
{
    Q_OBJECT
public:
    explicit Picture(const QImage &image, QWidget *parent = nullptr);
    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

// One press-and-drag of the host window. The window system's own move or resize loop is used where it
// offers one; where it does not (no window manager), the window follows the pointer by our hand.
class WindowDrag
{
public:
    void press(QWidget *window, QPointF globalPos);
    // A pointer move with exactly the left button held. `edges` empty moves the window, otherwise
    // those edges follow the pointer; `minimum` bounds the size of a manual resize.
    void move(QPointF globalPos, Qt::Edges edges, QSize minimum);
    void release() { m_state = State::Idle; }
    bool dragged() const { return m_state == State::System || m_state == State::Manual; }

    // The geometry after dragging `edges` of `start` by `delta`: each moved edge follows the pointer,
    // the opposite edge stays, and the size never goes below `minimum`.
    static QRect resized(const QRect &start, Qt::Edges edges, QPoint delta, QSize minimum);

private:
    enum class State
    {
        Idle,
        Pressed,
        System,
        Manual
    };
    State m_state = State::Idle;
    QPointer<QWidget> m_window;
    QPointF m_pressGlobal;
    QRect m_startGeometry;
};

// The title bar: its strip artwork, the caption, and the drag surface of the window.
class TitleBar : public Picture
{
    Q_OBJECT
public:
    explicit TitleBar(QWidget *parent = nullptr);
    QLabel *caption() const { return m_caption; }

Q_SIGNALS:
    void clicked();
    void doubleClicked();
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QLabel *m_caption;
    WindowDrag m_drag;
};

// A title button (close, minimise): a normal face, and a hover face while the pointer is on it.
class FaceButton : public Picture
{
    Q_OBJECT
public:
    FaceButton(const QImage &normal, const QImage &hover, QWidget *parent = nullptr);
    bool hovered() const { return m_hovered; }
    void setHovered(bool on);
    // What a click does, for screen readers: the button is named by its accessibleName.
    void click() { Q_EMIT clicked(); }

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_normal;
    QImage m_hover;
    bool m_hovered = false;
    bool m_pressed = false;
};

// One resize zone along the frame's edge: a corner or a side, with the cursor of its direction.
class EdgeSensor : public QWidget
{
    Q_OBJECT
public:
    EdgeSensor(int zone, QWidget *parent = nullptr);
    int zone() const { return m_zone; }
    Qt::Edges edges() const;
    // The zones, in their order: 0 top-left, 1 bottom-right, 2 top-right, 3 bottom-left corner,
    // 4 left, 5 right, 6 top, 7 bottom edge.
    static Qt::Edges edgesOf(int zone);
    static Qt::CursorShape cursorOf(int zone);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_zone;
    WindowDrag m_drag;
};
