#pragma once

class QTcpServer;

// Open files: every connection holds one, a download holds its file besides.
namespace Descriptors {

inline constexpr int kListenBacklog = 1024;
// For the rest of the process: listening sockets, the event loop's own, threads, the accounts and
// key files, the update folder's walk.
inline constexpr int kReserve = 64;

// A burst of connects waits in the system's queue rather than for a retry, and when an accept
// fails (no descriptor left) the server stops taking connections for a moment instead of being
// woken for the same failure again and again.
void prepareListener(QTcpServer &server);

struct Budget
{
    int chatConnections = 0;
    int webConnections = 0;
};

// Raises the process's limit of open files as far as `wanted` needs and the system allows, and
// returns the connections each port may hold within it: one descriptor per chat connection, two
// per web connection (its socket and the file it sends).
Budget fit(Budget wanted);

} // namespace Descriptors
