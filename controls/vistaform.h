#pragma once

#include <QPointer>
#include <QWidget>

#include <array>

class EdgeSensor;
class FaceButton;
class Picture;
class QLabel;
class QLineEdit;
class TitleBar;

// The skinned frame of a borderless window: title bar with the window's caption, minimise and close
// buttons, outer and inner border, a drag surface, and edge resizing while the window allows it.
//
// It sits at 0,0 of its host window and always covers it; the host's other controls go inside it.
// The host contract: a hidden QLineEdit named "MoveEnable" on the host; the edges resize the window
// only while its text reads exactly "True". The close button raises closeRequested() and closes the host
// window (QWidget::close), so the host decides in its closeEvent what closing means: end the program,
// hide, or be deleted (Qt::WA_DeleteOnClose). A second click while that is under way does nothing.
class VistaForm : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString ref READ ref WRITE setRef)
public:
    // The width of the resize bands along every edge and of the corner squares, in pixels.
    static constexpr int kBand = 6;

    // Puts a frame on `host`. A valid `size` is the frame's size, and the host takes it too;
    // otherwise the frame takes the host's size. A host that is not yet shown becomes borderless.
    explicit VistaForm(QWidget *host, QSize size = QSize());

    // Gives `host` its hidden "MoveEnable" box with `text`; every shipped window says "False".
    static QLineEdit *addMoveEnable(QWidget *host, const QString &text);

    // Reading gives the empty text, writing keeps nothing: either way the frame lays itself out
    // again and takes up the host's caption. The host's way to ask for a new layout.
    QString ref();
    void setRef(const QString &value);

    // The layout pass: places every part for the current size and re-reads the host.
    void relayout();

    // Whether the host's "MoveEnable" reads "True" at the moment.
    bool resizable() const;
    // The shape the pointer takes at `pos` (frame coordinates).
    Qt::CursorShape cursorAt(QPoint pos) const;
    // The area inside the inner border line, where the host's body goes.
    QRect innerRect() const;

    TitleBar *titleBar() const { return m_title; }
    QLabel *captionLabel() const;
    Picture *buttonPanel() const { return m_panel; }
    FaceButton *minimiseButton() const { return m_minimise; }
    FaceButton *closeButton() const { return m_close; }

Q_SIGNALS:
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    void keyPress(const QString &text);
    void keyUp(int key, Qt::KeyboardModifiers modifiers);
    void clicked();
    void doubleClicked();
    // A press on the title bar, at `pos` in the title bar's coordinates.
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    // The close button is closing the host, once per close: the window is about to get its closeEvent.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void closeHost();
    void minimiseHost();
    void watchMoveEnable();
    void showSensors();

    QPointer<QWidget> m_host;
    QPointer<QLineEdit> m_moveEnable;
    bool m_closing = false; // a close is under way: a second click must not close again
    bool m_pressed = false;

    TitleBar *m_title;
    Picture *m_panel;
    FaceButton *m_minimise;
    FaceButton *m_close;
    std::array<QWidget *, 4> m_rim{};
    std::array<EdgeSensor *, 8> m_sensors{};
};
