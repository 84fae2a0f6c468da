#include "httpserver.h"

#include <QIODevice>
#include <QTcpSocket>
#include <algorithm>

namespace {

constexpr qint64 kChunk = 16 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

} // namespace

// ---- HttpResponder ----------------------------------------------------------------------------

HttpResponder::HttpResponder(HttpConnection *connection, quint64 serial) : m_connection(connection), m_serial(serial) {}

HttpResponder::HttpResponder(HttpResponder &&other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)), m_serial(other.m_serial)
{}

HttpResponder &HttpResponder::operator=(HttpResponder &&other) noexcept
{
    if (this != &other) {
        if (m_connection)
            send(HttpReply(500, "text/plain", reason(500)));
        m_connection = std::exchange(other.m_connection, nullptr);
        m_serial = other.m_serial;
    }
    return *this;
}

HttpResponder::~HttpResponder()
{
    if (m_connection)
        send(HttpReply(500, "text/plain", reason(500)));
}

void HttpResponder::send(HttpReply reply)
{
    if (HttpConnection *connection = std::exchange(m_connection, nullptr))
        connection->respond(m_serial, std::move(reply));
}

// ---- HttpServer -------------------------------------------------------------------------------

HttpServer::HttpServer(Limits limits, Handler handler, QObject *parent)
    : QObject(parent), m_limits(limits), m_handler(std::move(handler))
{
    m_limits.maxConnections = std::max(1, m_limits.maxConnections);
    connect(&m_tcp, &QTcpServer::newConnection, this, &HttpServer::accept);
}

HttpServer::~HttpServer()
{
    m_tcp.close();
    qDeleteAll(std::exchange(m_connections, {}));
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    return m_tcp.listen(address, port);
}

qint64 HttpServer::queuedBytes() const
{
    qint64 sum = 0;
    for (const HttpConnection *connection : m_connections)
        sum += connection->queuedBytes();
    return sum;
}

void HttpServer::accept()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        if (m_connections.size() >= m_limits.maxConnections) {
            // The one that has gone longest without getting anywhere makes room.
            const auto stalest = std::max_element(m_connections.begin(), m_connections.end(),
                                                  [](const HttpConnection *a, const HttpConnection *b) {
                                                      return a->progress().elapsed() < b->progress().elapsed();
                                                  });
            (*stalest)->close();
        }
        m_connections.append(new HttpConnection(socket, *this));
    }
}

void HttpServer::forget(HttpConnection *connection)
{
    m_connections.removeOne(connection);
}

// ---- HttpConnection ---------------------------------------------------------------------------

HttpConnection::HttpConnection(QTcpSocket *socket, HttpServer &server)
    : QObject(&server), m_server(server), m_socket(socket)
{
    m_socket->setParent(this);
    // What the client sends beyond one request head stays with the system until it is wanted.
    m_socket->setReadBufferSize(HttpServer::kMaxHead);
    m_progress.start();
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &HttpConnection::close);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readInput);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        m_progress.restart();
        if (m_state == State::Sending || m_state == State::Closing)
            m_deadline.start(m_server.m_limits.stall);
        if (m_state == State::Sending) {
            feed();
        } else if (m_state == State::Reading) {
            readInput();
        }
    });
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::close);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpConnection::close);
    expectRequest(m_server.m_limits.requestWithin);
}

qint64 HttpConnection::queuedBytes() const
{
    return m_socket->bytesToWrite();
}

void HttpConnection::expectRequest(std::chrono::milliseconds within)
{
    m_state = State::Reading;
    m_deadline.start(within);
}

void HttpConnection::readInput()
{
    if (m_state != State::Reading || m_socket->bytesToWrite() >= HttpServer::kMaxQueued)
        return;
    const bool wasEmpty = m_input.isEmpty();
    const qint64 room = HttpServer::kMaxHead - m_input.size();
    if (room > 0)
        m_input += m_socket->read(room);
    // Blank lines between requests are allowed.
    while (m_input.startsWith("\r\n"))
        m_input.remove(0, 2);
    const qsizetype end = m_input.indexOf("\r\n\r\n");
    if (end >= 0) {
        takeRequest(end + 4);
        return;
    }
    if (m_input.size() >= HttpServer::kMaxHead) {
        refuse(431);
        return;
    }
    // Between requests the wait was the idle one; once a request has begun it must arrive in time.
    if (wasEmpty && !m_input.isEmpty())
        m_deadline.start(m_server.m_limits.requestWithin);
}

void HttpConnection::takeRequest(qsizetype headLength)
{
    const QByteArray head = m_input.left(headLength - 4);
    m_input.remove(0, headLength);
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    if (start.size() != 3 || !isToken(start[0]) || !start[1].startsWith('/') || !start[2].startsWith("HTTP/1.")) {
        refuse(400);
        return;
    }
    QByteArray connection;
    bool hasBody = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) {
            refuse(400);
            return;
        }
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed().toLower();
        if (name == "connection")
            connection = value;
        else if (name == "transfer-encoding" || (name == "content-length" && value != "0"))
            hasBody = true;
    }
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1" + start[1]);
    if (!url.isValid()) {
        refuse(400);
        return;
    }
    m_keepAlive = start[2] == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    // A body is never read: the line closes after the answer instead.
    if (hasBody)
        m_keepAlive = false;
    m_state = State::Answering;
    m_deadline.stop();
    m_progress.restart();
    m_server.m_handler(HttpRequest(start[0], url), HttpResponder(this, ++m_serial));
}

void HttpConnection::refuse(int status)
{
    m_keepAlive = false;
    m_state = State::Answering;
    respond(++m_serial, HttpReply(status, "text/plain", reason(status)));
}

void HttpConnection::respond(quint64 serial, HttpReply reply)
{
    if (serial != m_serial || m_state != State::Answering)
        return;
    m_reply = std::move(reply);
    m_sent = 0;
    if (!m_reply.stream)
        m_reply.length = m_reply.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_reply.status) + ' ' + reason(m_reply.status) + "\r\n";
    if (!m_reply.contentType.isEmpty())
        head += "Content-Type: " + m_reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(m_reply.length) + "\r\n";
    for (const auto &[name, value] : std::as_const(m_reply.headers))
        head += name + ": " + value + "\r\n";
    if (!m_keepAlive)
        head += "Connection: close\r\n";
    head += "\r\n";
    m_socket->write(head);
    m_state = State::Sending;
    m_deadline.start(m_server.m_limits.stall);
    feed();
}

void HttpConnection::feed()
{
    while (m_sent < m_reply.length && m_socket->bytesToWrite() < HttpServer::kMaxQueued) {
        const qint64 size = std::min(kChunk, m_reply.length - m_sent);
        qint64 written = 0;
        if (m_reply.stream) {
            const QByteArray chunk = m_reply.stream->read(size);
            if (chunk.isEmpty()) {
                close(); // the file shrank or failed under us: the promised length cannot be kept
                return;
            }
            written = m_socket->write(chunk);
        } else {
            written = m_socket->write(m_reply.body.constData() + m_sent, size);
        }
        if (written <= 0) {
            close();
            return;
        }
        m_sent += written;
        m_socket->flush(); // into the system's buffer as far as it takes, without waiting for a turn
        if (m_closed)
            return; // the flush found the line gone
    }
    // The next request is read once the answer is handed over and the queue is below its limit.
    if (m_sent == m_reply.length && m_socket->bytesToWrite() < HttpServer::kMaxQueued)
        finish();
}

void HttpConnection::finish()
{
    m_reply = HttpReply();
    if (!m_keepAlive) {
        m_state = State::Closing;
        m_deadline.start(m_server.m_limits.stall);
        m_socket->disconnectFromHost(); // after what is queued has gone out
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            close();
        return;
    }
    expectRequest(m_input.isEmpty() ? m_server.m_limits.idle : m_server.m_limits.requestWithin);
    // Taken up from the event loop, so a pile of waiting requests does not nest calls.
    QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
}

void HttpConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_state = State::Closing;
    m_deadline.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    m_reply = HttpReply();
    m_server.forget(this);
    deleteLater();
}
