#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A chat server on 127.0.0.1 that a test scripts: it records what each client sends and writes
// whatever the test tells it to.
class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    explicit ScriptedServer(QObject *parent = nullptr);

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    QTcpServer &server() { return m_server; }

    // The most recent client, once one has connected.
    QTcpSocket *client() const { return m_clients.isEmpty() ? nullptr : m_clients.last().data(); }
    int connections() const { return int(m_clients.size()); }
    bool waitForClient(int timeoutMs = 5000);

    // Everything the latest client sent so far.
    QByteArray received() const { return m_received; }
    bool waitForReceived(qsizetype bytes, int timeoutMs = 5000);

    void send(const QByteArray &bytes);

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_clients;
    QByteArray m_received;
};

// A listening port that takes no new connection: its accept queue is kept full, so a connect to it
// neither succeeds nor fails until drain() empties the queue.
class StalledListener
{
public:
    StalledListener();
    ~StalledListener();

    bool isStalled() const { return m_stalled; }
    quint16 port() const { return m_port; }
    // Accepts everything queued, so the next connect attempt gets through.
    void drain();

private:
    int m_fd = -1;
    quint16 m_port = 0;
    QList<int> m_fillers;
    QList<int> m_accepted;
    bool m_stalled = false;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();
