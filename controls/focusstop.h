#pragma once

#include <QObject>
#include <functional>

class QPainter;
class QRect;
class QWidget;

// Makes a widget that paints itself a stop of the Tab chain: while it has the focus a dotted
// outline shows over what it paints, and Space (on its release) or Enter presses it once, as a
// click would. A click does not take the focus: it stays with the box the user is typing in.
class FocusStop : public QObject
{
public:
    FocusStop(QWidget *widget, std::function<void()> press);

    // The outline: dark dots over a light line, seen on the dark panel and on the street alike.
    static void paintCue(QPainter &painter, const QRect &rect);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_widget;
    std::function<void()> m_press;
    bool m_spaceDown = false;
};
