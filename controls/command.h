#pragma once

#include <QWidget>

#include <array>

// The skinned push button: a row of 16 x 26 tiles in one of three looks (1 normal, 2 under the
// pointer, 3 pressed), a grey border, and the caption centred on top. Always 25 pixels high.
// While disabled it shows the normal look with a grey caption and raises nothing. Tab reaches it;
// with the focus it shows a dotted line inside the border, and Space or Enter press it.
class Command : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(int look READ look)
public:
    static constexpr int kHeight = 25;

    explicit Command(QWidget *parent = nullptr);
    explicit Command(const QString &caption, QWidget *parent = nullptr);

    // Reading the caption also puts the button back in its normal look.
    QString caption();
    void setCaption(const QString &caption);

    // Forces a look, "1", "2" or "3", until the button is next painted anew; other text is ignored.
    void setDown(const QString &look);
    int look() const { return m_look; }
    QColor textColor() const;

    // Replaces the three tiles (normal, hover, pressed), for a host with a look of its own.
    void setTiles(const std::array<QImage, 3> &tiles);

    QSize sizeHint() const override;

    // A left click as the mouse would make it, press and release in the middle of the button:
    // the keyboard and screen readers press the button through this.
    void click();

Q_SIGNALS:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint pos);
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void emitClicked();
    void paintLook(int look);
    void track(bool inside);
    const QPixmap &face(int look);

    QString m_caption;
    int m_look = 1;
    bool m_tracking = false; // the hover look is showing for the pointer's current visit
    bool m_pressed = false;
    bool m_spaceDown = false; // Space went down on the button; its release clicks
    QSize m_laidOutSize;
    std::array<QImage, 3> m_tiles;
    std::array<QPixmap, 3> m_faces; // tiles and border for the current width, one per look
};
