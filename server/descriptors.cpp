/*
 * Sizes the process's allowance of open files and sets how the listening sockets behave when
 * descriptors run out. prepareListener gives a server a deep backlog and, when an accept fails,
 * pauses accepting for 100 ms through a single-shot timer owned by the server. fit counts the
 * descriptors needed as one per chat connection, two per web connection plus kReserve, raises the
 * soft limit toward that, and scales both counts down together when the limit stays short.
 */
#include "descriptors.h"

#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <chrono>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace Descriptors {

namespace {

constexpr std::chrono::milliseconds kAcceptPause{100};

} // namespace

void prepareListener(QTcpServer &server)
{
    server.setListenBacklogSize(kListenBacklog);
    QObject::connect(&server, &QTcpServer::acceptError, &server, [&server] {
        // A server that is no longer listening is not paused, so no resume is scheduled for it.
        if (!server.isListening())
            return;
        server.pauseAccepting();
        // With the server as the timer's context, the resume is dropped if the server is destroyed
        // first.
        QTimer::singleShot(kAcceptPause, &server, [&server] { server.resumeAccepting(); });
    });
}

Budget fit(Budget wanted)
{
#ifdef Q_OS_UNIX
    const auto needed = rlim_t(wanted.chatConnections) + 2 * rlim_t(wanted.webConnections) + kReserve;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return wanted;
    if (limit.rlim_cur < needed) {
        // Example: 500 chat and 500 web connections need 500 + 1000 + 64 = 1564; with a hard limit
        // of 1024 the soft limit is raised to 1024.
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        // Read back because the raise may fail; what counts is the limit actually in force.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed)
        return wanted;
    // Shared out in the same proportion as wanted, never below one each.
    const double share = double(limit.rlim_cur > kReserve ? limit.rlim_cur - kReserve : 0) / double(needed - kReserve);
    // Continuing the example: (1024 − 64) / (1564 − 64) = 0.64, giving 320 chat and 320 web
    // connections, which need 320 + 640 + 64 = 1024.
    return Budget{std::max(1, int(wanted.chatConnections * share)), std::max(1, int(wanted.webConnections * share))};
#else
    return wanted;
#endif
}

} // namespace Descriptors
