#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>

#include "streetpainter.h"

class World;

// The street's redraw timer: a 10 ms one-shot. Any number of redraw requests before it fires make
// one repaint, painted off screen and handed over finished in one step.
class DrawEngine : public QObject
{
    Q_OBJECT

public:
    static constexpr int kIntervalMs = 10;

    // Listens to the world's redraw requests.
    explicit DrawEngine(const World &world, QObject *parent = nullptr);

    // Starts the timer; a request while it runs changes nothing.
    void request();
    bool isPending() const { return m_timer.isActive(); }

    const QImage &frame() const { return m_front; }
    int paintCount() const { return m_paints; }

Q_SIGNALS:
    void presented(const QImage &frame);

private:
    void tick();

    const World &m_world;
    StreetPainter::Painter m_painter;
    QTimer m_timer;
    QImage m_front;
    QImage m_back;
    int m_paints = 0;
};
