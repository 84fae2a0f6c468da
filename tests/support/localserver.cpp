/*
 * Provides three kinds of loopback endpoint for network tests: a Qt server that a test scripts
 * byte by byte, a raw listening socket whose accept queue has been filled so that new connects
 * hang, and a port with no listener. ScriptedServer records only what its newest client sends.
 * StalledListener fills its queue in the constructor and empties it in drain().
 */
#include "localserver.h"

#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ScriptedServer::ScriptedServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_clients.append(socket);
            // A new client resets the record, so received() holds the newest client's bytes only.
            m_received.clear();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // Bytes from earlier clients are left unread.
                if (socket == client())
                    m_received += socket->readAll();
            });
        }
    });
}

bool ScriptedServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

bool ScriptedServer::waitForClient(int timeoutMs)
{
    // qWaitFor runs the event loop, which lets the newConnection handler run while it waits.
    return QTest::qWaitFor([this] { return client() != nullptr; }, timeoutMs);
}

bool ScriptedServer::waitForReceived(qsizetype bytes, int timeoutMs)
{
    return QTest::qWaitFor([this, bytes] { return m_received.size() >= bytes; }, timeoutMs);
}

void ScriptedServer::send(const QByteArray &bytes)
{
    // Does nothing when no client has connected yet.
    if (QTcpSocket *socket = client()) {
        socket->write(bytes);
        socket->flush();
    }
}

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// True when a non-blocking connect to the port completed within a moment.
bool connectsAtOnce(quint16 port, QList<int> &keep)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // The descriptor is kept even when the connect fails, so the caller closes every socket it
    // opened.
    keep.append(fd);
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return true;
    // EINPROGRESS means the connect is still pending; any other error counts as not connecting.
    if (errno != EINPROGRESS)
        return false;
    pollfd p{fd, POLLOUT, 0};
    // Waits up to 200 ms to become writable; a timeout means the listener did not take the
    // connection.
    if (::poll(&p, 1, 200) <= 0)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0;
}

} // namespace

StalledListener::StalledListener()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0)
        return;
    sockaddr_in address = loopback(0);
    // A backlog of 0 makes the accept queue fill after very few connects.
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_fd, 0) != 0)
        return;
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Fill the accept queue until a connect no longer completes.
    for (int i = 0; i < 8; ++i) {
        if (!connectsAtOnce(m_port, m_fillers)) {
            m_stalled = true;
            break;
        }
    }
    for (int fd : std::as_const(m_fillers))
        ::close(fd);
    m_fillers.clear();
}

void StalledListener::drain()
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    for (;;) {
        const int fd = ::accept(m_fd, nullptr, nullptr);
        if (fd < 0)
            break;
        // Accepted sockets stay open until the destructor closes them.
        m_accepted.append(fd);
    }
}

StalledListener::~StalledListener()
{
    for (int fd : std::as_const(m_accepted))
        ::close(fd);
    if (m_fd >= 0)
        ::close(m_fd);
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
