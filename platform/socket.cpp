#include "socket.h"

#include "codepage.h"

Socket::Socket(QObject *parent) : QObject(parent)
{
    m_socket.setReadBufferSize(kReadBufferBytes);
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        if (!m_closing)
            Q_EMIT connected();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        if (!m_closing)
            Q_EMIT dataArrival();
    });
    // A peer that goes away may report an error, a disconnect or both: the owner hears one event.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError code) {
        if (m_closing || m_failed)
            return;
        m_failed = true;
        if (code == QAbstractSocket::RemoteHostClosedError)
            Q_EMIT closedByPeer();
        else
            Q_EMIT error();
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_closing || m_failed)
            return;
        m_failed = true;
        Q_EMIT closedByPeer();
    });
}

// Closes quietly: an owner going away hears of no lost connection, and nothing reaches members of
// the owner that may already be gone.
Socket::~Socket()
{
    QObject::disconnect(&m_socket, nullptr, this, nullptr);
    close();
}

void Socket::connectToServer()
{
    m_closing = true;
    m_socket.abort();
    m_closing = false;
    m_failed = false;
    m_decoder.resetState();
    if (m_port <= 0 || m_port > 65535 || m_host.isEmpty()) {
        // Same outcome as the system refusing the address: reported from the event loop.
        m_failed = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_closing)
                    Q_EMIT error();
            },
            Qt::QueuedConnection);
        return;
    }
    m_socket.connectToHost(m_host, quint16(m_port));
}

bool Socket::sendData(const QString &text)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return false;
    const QByteArray bytes = CodePage::encode(text);
    return m_socket.write(bytes) == bytes.size();
}

QString Socket::getData()
{
    const QByteArray bytes = m_socket.readAll();
    return m_decoder.decode(bytes);
}

bool Socket::hasData() const
{
    return m_socket.bytesAvailable() > 0;
}

qint64 Socket::bytesWaiting() const
{
    return m_socket.bytesAvailable();
}

void Socket::close()
{
    m_closing = true;
    m_socket.abort();
}

int Socket::state() const
{
    // The numbering callers know: 0 closed, 4 looking up the host, 6 connecting, 7 connected,
    // 8 closing.
    switch (m_socket.state()) {
    case QAbstractSocket::UnconnectedState:
        return 0;
    case QAbstractSocket::HostLookupState:
        return 4;
    case QAbstractSocket::ConnectingState:
        return 6;
    case QAbstractSocket::ConnectedState:
        return kConnected;
    case QAbstractSocket::BoundState:
        return 2;
    case QAbstractSocket::ListeningState:
        return 2;
    case QAbstractSocket::ClosingState:
        return 8;
    }
    return 0;
}
