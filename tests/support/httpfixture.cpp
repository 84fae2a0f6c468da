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
    QSemaphore ready;
    auto *server = new QTcpServer;
    server->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
    QObject::connect(&m_thread, &QThread::started, server, [this, server, route, &ready] {
        server->listen(QHostAddress::LocalHost, 0);
        m_port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server, route] {
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                auto *request = new QByteArray;
                QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, route, request] {
                    *request += socket->readAll();
                    const qsizetype end = request->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = request->left(end);
                    const QList<QByteArray> first = request->left(request->indexOf("\r\n")).split(' ');
                    const QString target = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
                    request->clear();
                    {
                        QMutexLocker lock(&m_mutex);
                        m_requests.append(target);
                        m_heads.append(head);
                    }
                    const Reply reply = route(target, head);
                    if (reply.never)
                        return;
                    auto answer = [socket, reply] {
                        QByteArray head = "HTTP/" + reply.version + ' ' + QByteArray::number(reply.status) +
                                          " X\r\nContent-Type: " + reply.contentType + "\r\n";
                        if (!reply.noLength)
                            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
                        head += reply.extraHeaders + "Connection: close\r\n\r\n";
                        socket->write(head);
                        if (reply.stallAt >= 0) {
                            socket->write(reply.body.left(reply.stallAt));
                            return;
                        }
                        socket->write(reply.cutAt >= 0 ? reply.body.left(reply.cutAt) : reply.body);
                        socket->disconnectFromHost();
                    };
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
    m_thread.quit();
    m_thread.wait();
}

QStringList HttpFixture::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<QByteArray> HttpFixture::requestHeads() const
{
    QMutexLocker lock(&m_mutex);
    return m_heads;
}
