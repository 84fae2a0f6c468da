#pragma once

#include "accessibility.h"

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class World;
struct AvatarSlot;

// The street panel: shows the painter's frame and takes the clicks on the street. Its click
// targets lie in layers like controls on the street: the walk surface covering the street, the bus
// sign's area, and an area over each item. After a repaint the item areas lie on top (the topmost
// being the item painted last); an avatar message brings the walk surface and the bus sign back on
// top until the next repaint.
//
// A walk happens as any button goes down on the walk surface, once for a double-click too. An item
// or the bus sign is clicked by the left button going down and up on the same target: the one that
// lay on top where it went down.
//
// From the keyboard, with the street focused: the arrows walk a step from where the user stands,
// Tab and Shift+Tab move through the items, nearest first, and Enter or Space picks up the one
// reached. To a screen reader the people and items are children of the street, kept up to date by
// events as they come, move and go.
class StreetView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRect kWalkSurface{0, 0, 793, 417}; // CharacterMove
    static constexpr QRect kBusSign{640, 208, 137, 121}; // city_move

    StreetView(const World &world, QWidget *parent = nullptr);

    void present(const QImage &frame);
    const QImage &frame() const { return m_frame; }

    void setBusSignVisible(bool visible);
    bool busSignVisible() const { return m_busSignVisible; }
    // The walk surface and the bus sign come to the front (until the next repaint).
    void bringWalkToFront() { m_walkOnTop = true; }

    // The alert bar over the street (alert_title with Alert_label).
    QWidget *alertBar() const { return m_alertBar; }
    QLabel *alertLabel() const { return m_alertLabel; }
    void updateAlert();
    // What a screen reader says of the street: its name and how many people are on it.
    QString accessibleSummary() const;

    // The bus sign as a focus stop of its own (city_move).
    QWidget *busSign() const { return m_busSign; }

    static constexpr int kStepPx = 43;       // a tenth of the street's height
    static constexpr int kLargeStepPx = 130; // three tenths, with Shift
    // The item the keyboard has reached, or -1 for the street itself.
    int focusedItem() const { return m_focusedItem; }
    // Where the user stands, in twips: the avatar under the name the user's lines come back with,
    // or the one that answered the user's walk; else where the user last walked to on this street,
    // else the middle of the walk surface.
    QPointF userPosition() const;
    // An avatar message has been drawn; `before` is where that slot stood until then. The avatar
    // that lands where the user walked to (or, held back at the street's edge, comes closest to it)
    // is taken for the user's own.
    void avatarDrawn(int slot, std::optional<QPointF> before);
    bool awaitsWalkAnswer() const { return m_walkAwaited.has_value(); }
    // The server echoed a line the user said under this name: the avatar of that name, on this
    // street and on the next, is the user's.
    void ownNameHeard(const QString &name) { m_ownName = name; }
    // Where an avatar stands, in twips, when its position reads.
    static std::optional<QPointF> standing(const AvatarSlot &avatar);

    // Children keys for a screen reader: people by slot, then items by slot.
    static constexpr int kItemKeys = 100000;

Q_SIGNALS:
    // x, y in twips from the street's top-left corner, any mouse button.
    void walkClicked(float x, float y);
    // A walk from the keyboard: the focus stays on the street.
    void walkKeyed(float x, float y);
    void itemClicked(int slot);
    void busSignClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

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

    void noteWalk(const QPointF &twips);
    void stepWalk(int dx, int dy, bool large);
    std::vector<int> itemsNearestFirst() const;
    // Moves the keyboard through the items; false when it leaves the street.
    bool moveItemFocus(bool next);
    void setFocusedItem(int slot);
    // The people and items as a screen reader sees them, brought up to date with the world;
    // `announce` sends the events of what came, moved and went.
    void syncReader(bool announce);
    std::map<int, Accessibility::Child> readWorld() const;

    const World &m_world;
    QImage m_frame;
    bool m_busSignVisible = true;
    bool m_walkOnTop = false;
    Hit m_pressed;
    QWidget *m_alertBar;
    QLabel *m_alertLabel;
    QWidget *m_busSign;
    int m_focusedItem = -1;
    std::optional<QPointF> m_lastWalk; // twips, on the street m_lastWalkMap
    QString m_lastWalkMap;
    std::optional<QPointF> m_walkAwaited; // a walk no avatar has answered exactly yet
    int m_ownSlot = -1;
    QString m_ownMap;
    QString m_ownName;
    std::map<int, Accessibility::Child> m_reader;
    bool m_readerStale = true;
};
