#pragma once

#include <QThreadPool>
#include <functional>

// Slow work (password checks, walks through the update folder) on a few threads of its own. The
// threads run at a lower scheduling priority than the event loop's, so while both want the
// processor the chat keeps its pace and the slow work takes what is left.
class WorkLane
{
public:
    explicit WorkLane(int threads);
    ~WorkLane();

    // Work of higher `priority` is taken up first.
    void start(std::function<void()> work, int priority = 0);
    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};
