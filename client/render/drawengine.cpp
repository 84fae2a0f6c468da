#include "drawengine.h"

#include "streetpainter.h"
#include "world.h"

DrawEngine::DrawEngine(const World &world, QObject *parent) : QObject(parent), m_world(world)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &DrawEngine::tick);
    connect(&world, &World::redrawRequested, this, &DrawEngine::request);
}

void DrawEngine::request()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void DrawEngine::tick()
{
    // 1. The one-shot has stopped itself. 2-11: the whole street, into the back picture.
    m_timer.stop();
    m_painter.paint(m_back, m_world);
    ++m_paints;
    // 12. Present the finished picture in one step. Whoever shows it keeps a shared copy of the
    // front; the old front becomes the next back picture once they let it go.
    std::swap(m_front, m_back);
    Q_EMIT presented(m_front);
}
