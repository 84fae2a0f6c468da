/*
 * Sends one hand-written HTTP/1.1 GET over a TCP or TLS socket of its own and reads the answer in
 * two phases: waitForHeaders feeds the socket line by line into an HttpHead until the head is
 * complete, then read copies body bytes straight from the socket. Both phases wait only through
 * waitTurn, which runs a local event loop until the socket has data, disconnects or errors, the
 * silence timer fires, or interrupt() quits it. start must come before either phase and calls
 * close first.
 */
#include "httpstream.h"

#include <QEventLoop>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

// What the connection may hold unread; beyond it the server is held back (a paused download does
// not pile a whole file up in memory).
constexpr qint64 kReadBuffer = 4 * 1024 * 1024;

} // namespace

HttpStream::HttpStream(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

HttpStream::~HttpStream()
{
    close();
}

// Keeps only the first reason since start(), so a later failure does not hide the one that caused
// it; always false, so callers can return it directly.
bool HttpStream::fail(const QString &why)
{
    if (m_error.isEmpty())
        m_error = why;
    return false;
}

bool HttpStream::start(const QUrl &url, const QByteArray &extraHeaders)
{
    // Every per-request field is reset so nothing of the previous answer carries into this one.
    close();
    m_interrupted = false;
    m_error.clear();
    m_head = HttpHead();
    m_length.reset();
    m_bodyRead = 0;
    m_chunked = false;

    const bool tls = url.scheme() == u"https";
    if (!url.isValid() || (!tls && url.scheme() != u"http") || url.host().isEmpty())
        return fail(QStringLiteral("not an address that can be fetched: ") + url.toString());
    // The address's own port, or 443 for https and 80 for http.
    const quint16 port = quint16(url.port(tls ? 443 : 80));

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 literal goes in brackets in the Host header, e.g. ::1 becomes [::1].
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(port);

    if (tls) {
        auto *socket = new QSslSocket;
        m_socket.reset(socket);
        socket->connectToHostEncrypted(url.host(), port);
    } else {
        auto *socket = new QTcpSocket;
        m_socket.reset(socket);
        socket->connectToHost(url.host(), port);
    }
    // Bounds what sits unread in the socket, so a caller that stops reading holds the server back.
    m_socket->setReadBufferSize(kReadBuffer);
    // Written as soon as the connection is up.
    m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extraHeaders +
                    "Connection: close\r\n\r\n");
    return true;
}

void HttpStream::interrupt()
{
    m_interrupted = true;
    // With no wait running, the flag alone makes the next waitTurn fail at once.
    if (m_loop)
        m_loop->quit();
}

void HttpStream::close()
{
    if (m_socket) {
        // abort drops the connection without flushing, before the socket is deleted.
        m_socket->abort();
        m_socket.reset();
    }
}

bool HttpStream::waitTurn()
{
    if (m_interrupted)
        return fail(QStringLiteral("interrupted"));
    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    bool timedOut = false;
    // The flag tells a silence time-out apart from the other reasons the loop quits.
    QObject::connect(&silence, &QTimer::timeout, &loop, [&loop, &timedOut] {
        timedOut = true;
        loop.quit();
    });
    QAbstractSocket *socket = m_socket.get();
    // The loop is the context of each connection, so they are dropped when it is destroyed at
    // return.
    QObject::connect(socket, &QIODevice::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(socket, &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    // Restarted on every wait, so silence is measured from the last thing heard, not from the
    // request's start.
    silence.start(m_timeout);
    m_loop = &loop;
    // Not 0 when the program is ending: every loop, this one included, is leaving.
    const int ended = loop.exec();
    m_loop = nullptr;
    if (m_interrupted || ended != 0) {
        // Set so that every later wait fails at once too.
        m_interrupted = true;
        return fail(QStringLiteral("interrupted"));
    }
    if (timedOut)
        return fail(QStringLiteral("the server sent nothing for %1 s").arg(double(m_timeout.count()) / 1000.0));
    return true;
}

bool HttpStream::waitForHeaders()
{
    if (!m_socket)
        return fail(QStringLiteral("no request"));
    for (;;) {
        // Line by line, so that nothing of the body is taken with the head.
        while (m_head.step() == HttpHead::Step::More && m_socket->bytesAvailable() > 0)
            m_head.feed(m_socket->readLine(HttpHead::kMaxLine + 1));
        if (m_head.step() == HttpHead::Step::Failed)
            return fail(m_head.error());
        if (m_head.complete()) {
            m_chunked = m_head.chunked();
            m_length = m_head.contentLength();
            return true;
        }
        if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            // A plain close from the server is reported as such; other socket errors give Qt's own
            // text.
            const bool refused = m_socket->error() != QAbstractSocket::RemoteHostClosedError &&
                                 m_socket->error() != QAbstractSocket::UnknownSocketError;
            return fail(refused ? m_socket->errorString() : QStringLiteral("the server closed the connection"));
        }
        if (!waitTurn())
            return false;
    }
}

qint64 HttpStream::read(char *out, qint64 maxSize)
{
    if (!m_socket || !m_head.complete()) {
        fail(QStringLiteral("no answer to read"));
        return -1;
    }
    if (m_chunked) {
        fail(QStringLiteral("the server sent the body in pieces without its length"));
        return -1;
    }
    qint64 want = maxSize;
    // With a length, the read stops at the body's end: length 1000, 900 read and maxSize 4096 give
    // want 100; once all is read want is 0 and the call returns 0.
    if (m_length)
        want = std::min(want, *m_length - m_bodyRead);
    qint64 got = 0;
    while (got < want) {
        const qint64 n = m_socket->read(out + got, want - got);
        if (n < 0) {
            fail(m_socket->errorString());
            return -1;
        }
        got += n;
        if (got == want)
            break;
        // Only a gone connection with nothing left buffered ends the body.
        if (m_socket->state() == QAbstractSocket::UnconnectedState && m_socket->bytesAvailable() == 0) {
            if (m_length) {
                fail(QStringLiteral("the connection ended %1 bytes short").arg(*m_length - m_bodyRead - got));
                return -1;
            }
            break; // without a length the body ends with the connection
        }
        if (!waitTurn())
            return -1;
    }
    // Counted once per call, after the loop, so the short-count message above uses the total
    // before this call.
    m_bodyRead += got;
    return got;
}
