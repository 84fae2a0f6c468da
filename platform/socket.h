#pragma once

#include <QObject>
#include <QString>
#include "codepage.h"
#include <QTcpSocket>

// The chat connection's TCP client: a host and port, a non-blocking connect, text in and out in
// code page 949, and four events delivered on the GUI thread one at a time.
class Socket : public QObject
{
    Q_OBJECT
public:
    // The state number callers test for an open connection.
    static constexpr int kConnected = 7;
    // What the socket reads ahead of its owner at most; beyond that the connection itself holds the
    // sender back until the owner reads.
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    explicit Socket(QObject *parent = nullptr);
    // Closes quietly: an owner going away hears of no lost connection.
    ~Socket() override;

    void setRemoteHost(const QString &host) { m_host = host; }
    QString remoteHost() const { return m_host; }
    void setRemotePort(int port) { m_port = port; }
    int remotePort() const { return m_port; }

    // Returns at once; the outcome arrives as connected() or error().
    void connectToServer();
    // Queues the text after everything sent before. False, and nothing sent, while not connected.
    bool sendData(const QString &text);
    // Everything received and not yet read, decoded; afterwards nothing waits. A character whose
    // bytes were split between arrivals is completed by the next read.
    QString getData();
    bool hasData() const;
    qint64 bytesWaiting() const;
    // Closes the connection; no closed() or error() follows.
    void close();
    int state() const;

Q_SIGNALS:
    void connected();
    void dataArrival();
    void closedByPeer();
    void error();

private:
    QTcpSocket m_socket;
    QString m_host;
    int m_port = 0;
    CodePage::StreamDecoder m_decoder;
    bool m_closing = false;
    bool m_failed = false;
};
