/*
 * Runs a QTcpServer on a QThread of its own and answers HTTP requests as a test's route function
 * decides. The constructor blocks until the server thread is listening, so port() is already set
 * when it returns. Each connection buffers bytes until a header block is complete, records its
 * target and head under the mutex, calls the route on the server thread, and writes the Reply,
 * applying any faults the Reply asks for. The accessors copy the recorded lists under the same
 * mutex, because the server thread appends to them while the test thread reads.
 */
#include "httpfixture.h"

#include <QMutexLocker>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

HttpFixture::HttpFixture(Route route)
    : HttpFixture(HeadRoute([route](const QString &target, const QByteArray &) { return route(target); }))
{}

HttpFixture::HttpFixture(HeadRoute route)
{
    // The constructor waits on this until the server thread has called listen and stored m_port;
    // without it, port() could still read 0.
    QSemaphore ready;
    auto *server = new QTcpServer;
    // Moving the server to the thread makes its connections, sockets and timers all run there, so
    // a blocking fetch on the GUI thread still gets answered.
    server->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
    QObject::connect(&m_thread, &QThread::started, server, [this, server, route, &ready] {
        // Port 0 lets the system choose a free port.
        server->listen(QHostAddress::LocalHost, 0);
        m_port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server, route] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                {
                    QMutexLocker lock(&m_mutex);
                    // Counts connections, not requests: a keep-alive connection that carries three
                    // requests adds one.
                    ++m_connections;
                }
                // A per-socket buffer kept on the heap across readyRead calls, because a request
                // head may arrive in several pieces; it is deleted when the socket is destroyed.
                auto *request = new QByteArray;
                QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, route, request] {
                    *request += socket->readAll();
                    const qsizetype end = request->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = request->left(end);
                    // For a request line such as "GET /a?b=1 HTTP/1.1" the second space-separated
                    // field, "/a?b=1", is the target; a line with no space gives an empty target.
                    const QList<QByteArray> first = request->left(request->indexOf("\r\n")).split(' ');
                    const QString target = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
                    // Drops the head and its blank line (4 bytes), so the next request on a
                    // kept-alive connection starts at the front of the buffer.
                    request->remove(0, end + 4);
                    {
                        QMutexLocker lock(&m_mutex);
                        m_requests.append(target);
                        m_heads.append(head);
                    }
                    const Reply reply = route(target, head);
                    // The request has been recorded, but the socket is left open with nothing
                    // written.
                    if (reply.never)
                        return;
                    // Captures the socket and a copy of the reply, so the same code can run now or
                    // later from the delay timer.
                    auto answer = [socket, reply] {
                        // The reason phrase is always "X"; status 404 with version "1.1" gives
                        // "HTTP/1.1 404 X".
                        QByteArray head = "HTTP/" + reply.version + ' ' + QByteArray::number(reply.status) +
                                          " X\r\nContent-Type: " + reply.contentType + "\r\n";
                        // Chunked wins over Content-Length, and noLength leaves both out.
                        if (reply.chunked)
                            head += "Transfer-Encoding: chunked\r\n";
                        else if (!reply.noLength)
                            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
                        head += reply.extraHeaders +
                                (reply.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n");
                        socket->write(head);
                        // stallAt is checked before cutAt; a 5000-byte body with cutAt 100 sends
                        // 100 bytes.
                        QByteArray body = reply.stallAt >= 0 ? reply.body.left(reply.stallAt)
                                          : reply.cutAt >= 0 ? reply.body.left(reply.cutAt)
                                                             : reply.body;
                        const bool ends = reply.stallAt < 0;
                        if (reply.chunked) {
                            QByteArray framed;
                            // A 2500-byte body becomes chunks sized 3e8, 3e8 and 1f4 in hex, that
                            // is 1000, 1000 and 500 bytes.
                            for (qsizetype at = 0; at < body.size(); at += 1000) {
                                const QByteArray piece = body.mid(at, 1000);
                                framed += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
                            }
                            // The closing zero-size chunk is added only to a body that was neither
                            // stalled nor cut.
                            if (ends && reply.cutAt < 0)
                                framed += "0\r\n\r\n";
                            body = framed;
                        }
                        if (reply.dripMs > 0) {
                            // One byte at a time, for as long as the socket lives.
                            auto *timer = new QTimer(socket);
                            socket->write(body.left(reply.dripFrom));
                            // The undripped rest lives on the heap and is freed with the timer;
                            // the timer is a child of the socket, so both go when the socket does.
                            auto *left = new QByteArray(body.mid(reply.dripFrom));
                            QObject::connect(timer, &QObject::destroyed, [left] { delete left; });
                            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, left, reply] {
                                if (left->isEmpty()) {
                                    timer->stop();
                                    if (!reply.keepAlive)
                                        socket->disconnectFromHost();
                                    return;
                                }
                                socket->write(left->left(1));
                                left->remove(0, 1);
                            });
                            timer->start(reply.dripMs);
                            return;
                        }
                        socket->write(body);
                        if (ends && !reply.keepAlive)
                            socket->disconnectFromHost();
                    };
                    // With the socket as context, the delayed answer is dropped if the socket is
                    // destroyed first.
                    if (reply.delayMs > 0)
                        QTimer::singleShot(reply.delayMs, socket, answer);
                    else
                        answer();
                });
            }
        });
        ready.release();
    });
    m_thread.start();
    ready.acquire();
}

HttpFixture::~HttpFixture()
{
    // Ends the server thread's event loop; finished hands the server to deleteLater, and wait
    // keeps the fixture alive until no route can run any more.
    m_thread.quit();
    m_thread.wait();
}

QStringList HttpFixture::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int HttpFixture::connections() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

QList<QByteArray> HttpFixture::requestHeads() const
{
    QMutexLocker lock(&m_mutex);
    return m_heads;
}
