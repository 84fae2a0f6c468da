#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>

// A web server on 127.0.0.1 that runs on a thread of its own, so it keeps answering while the
// program under test waits in a blocking fetch on the GUI thread.
class HttpFixture
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/html";
        int delayMs = 0;    // answer after this long
        bool never = false; // accept and read, but never answer
        // Faults on demand:
        QByteArray version = "1.1"; // of the status line
        bool noLength = false;      // no Content-Length: the body ends when the connection does
        qsizetype cutAt = -1;       // send this much of the body, then close
        qsizetype stallAt = -1;     // send this much of the body, then nothing more, keeping the line open
        QByteArray extraHeaders{};  // whole lines, each ending in CR LF
        bool chunked = false;       // the body in chunks of at most 1000 bytes, with no length
        int dripMs = 0;             // the body one byte at a time, this long apart
        bool keepAlive = false;     // the connection stays open for the next request
        qsizetype dripFrom = 0;     // with dripMs: this much of the body at once first
    };
    // Called on the server's thread with the request's path and query ("/zelvanew/velko.php?ip=get").
    using Route = std::function<Reply(const QString &target)>;
    // The same with the request's whole header block (request line first).
    using HeadRoute = std::function<Reply(const QString &target, const QByteArray &head)>;

    explicit HttpFixture(Route route);
    explicit HttpFixture(HeadRoute route);
    ~HttpFixture();

    quint16 port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    // Every request target seen so far, in order.
    QStringList requests() const;
    // Every request's header block, in order.
    QList<QByteArray> requestHeads() const;
    // How many connections were made to it.
    int connections() const;

private:
    QThread m_thread;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QStringList m_requests;
    QList<QByteArray> m_heads;
    int m_connections = 0;
};
