#include "worklane.h"

#include <QRunnable>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

namespace {

// On Linux a thread has a niceness of its own; elsewhere the work runs at the usual priority.
void giveWay()
{
#ifdef Q_OS_LINUX
    static thread_local const bool lowered = setpriority(PRIO_PROCESS, 0, 4) == 0;
    Q_UNUSED(lowered);
#endif
}

} // namespace

WorkLane::WorkLane(int threads)
{
    m_pool.setMaxThreadCount(threads);
}

WorkLane::~WorkLane()
{
    m_pool.waitForDone();
}

void WorkLane::start(std::function<void()> work, int priority)
{
    m_pool.start(QRunnable::create([work = std::move(work)] {
                     giveWay();
                     work();
                 }),
                 priority);
}
