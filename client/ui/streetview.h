#pragma once

#include <QImage>
#include <QWidget>

class QLabel;
class World;

// The street panel: shows the painter's frame and takes the clicks on the street. Its click
// targets lie in layers like controls on the street: the walk surface covering the street, the bus
// sign's area, and an area over each item. After a repaint the item areas lie on top (the topmost
// being the item painted last); an avatar message brings the walk surface and the bus sign back on
// top until the next repaint.
//
// A walk happens as any button goes down on the walk surface, once for a double-click too. An item
// or the bus sign is clicked by the left button going down and up on the same target: the one that
// lay on top where it went down.
class StreetView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRect kWalkSurface{0, 0, 793, 417}; // CharacterMove
    static constexpr QRect kBusSign{640, 208, 137, 121}; // city_move

    StreetView(const World &world, QWidget *parent = nullptr);

    void present(const QImage &frame);
    const QImage &frame() const { return m_frame; }

    void setBusSignVisible(bool visible) { m_busSignVisible = visible; }
    bool busSignVisible() const { return m_busSignVisible; }
    // The walk surface and the bus sign come to the front (until the next repaint).
    void bringWalkToFront() { m_walkOnTop = true; }

    // The alert bar over the street (alert_title with Alert_label).
    QWidget *alertBar() const { return m_alertBar; }
    QLabel *alertLabel() const { return m_alertLabel; }
    void updateAlert();
    // What a screen reader says of the street: its name and how many people are on it.
    QString accessibleSummary() const;

Q_SIGNALS:
    // x, y in twips from the street's top-left corner, any mouse button.
    void walkClicked(float x, float y);
    void itemClicked(int slot);
    void busSignClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    enum class Target
    {
        None,
        Walk,
        BusSign,
        Item
    };
    struct Hit
    {
        Target target = Target::None;
        int slot = -1;
    };
    Hit hitTest(const QPointF &point) const;
    // Whether the point lies on the target, whatever lies over it.
    bool lies(const Hit &target, const QPointF &point) const;

    const World &m_world;
    QImage m_frame;
    bool m_busSignVisible = true;
    bool m_walkOnTop = false;
    Hit m_pressed;
    QWidget *m_alertBar;
    QLabel *m_alertLabel;
};
