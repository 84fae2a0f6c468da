/*
 * Serves HTTP/1.x on one listening socket. HttpServer accepts sockets and wraps each one in an
 * HttpConnection, closing the stalest connection when the limit is reached. A connection goes from
 * Reading to Answering to Sending and then back to Reading or on to Closing. It reads one head,
 * parses it and hands it to the handler with an HttpResponder tagged with a serial; respond writes
 * the head, applies any Range, and feed streams the body while less than kMaxQueued is waiting.
 * One deadline timer enforces the request, idle and stall limits, and the serial and the shared
 * alive flag let late or orphaned answers be dropped.
 */
#include "httpserver.h"

#include "descriptors.h"

#include <QIODevice>
#include <QTcpSocket>
#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The size of each piece taken from the body; when chunking, each piece becomes one chunk.
constexpr qint64 kChunk = 16 * 1024;

// Any code not listed gets the generic phrase "Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool isToken(QByteArrayView text)
{
    // Only upper-case ASCII letters pass, so "GET" is accepted while "get" or "M-SEARCH" leads to
    // a 400.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// One range "bytes=first-last", "bytes=first-" or "bytes=-suffix" of a body of `length` bytes, as
// [first, end). Nothing when the header is not one such range (several ranges get the whole body);
// an empty range when none of it lies within the body.
std::optional<std::pair<qint64, qint64>> byteRange(const QByteArray &header, qint64 length)
{
    if (!header.startsWith("bytes=") || header.contains(','))
        return std::nullopt;
    const QByteArray range = header.mid(6).trimmed();
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray firstText = range.left(dash).trimmed();
    const QByteArray lastText = range.mid(dash + 1).trimmed();
    const auto number = [](const QByteArray &text) -> std::optional<qint64> {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        // The digit check rejects a sign or any other non-digit that toLongLong would tolerate;
        // empty text already fails toLongLong.
        if (!ok || value < 0 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return value;
    };
    if (firstText.isEmpty()) {
        const auto suffix = number(lastText);
        // "bytes=-0" asks for nothing and gives the empty range (length, length), which becomes a
        // 416; an unreadable suffix gives nothing, so the whole body is served.
        if (!suffix || *suffix == 0)
            return suffix ? std::optional(std::pair(length, length)) : std::nullopt;
        // With length 1000, a suffix of 300 gives [700, 1000), and a suffix of 5000 is clipped to
        // [0, 1000).
        return std::pair(std::max<qint64>(0, length - *suffix), length);
    }
    const auto first = number(firstText);
    // "first-" runs to the last byte; on an empty body this is −1, but the next check already
    // returns the empty range.
    const auto last = lastText.isEmpty() ? std::optional<qint64>(length - 1) : number(lastText);
    if (!first || !last)
        return std::nullopt;
    // A start at or past the end, such as "bytes=1000-" on 1000 bytes, is unsatisfiable and
    // becomes a 416.
    if (*first >= length)
        return std::pair(length, length);
    // A reversed range such as "bytes=5-2" is ignored, and the whole body is sent.
    if (*last < *first)
        return std::nullopt;
    // The end is clipped to the body: "bytes=0-5000" on 1000 bytes gives [0, 1000).
    return std::pair(*first, std::min(*last + 1, length));
}

QByteArray chunkFrame(QByteArrayView piece)
{
    // The piece's size in hex, then its bytes; a 16384-byte piece is framed as "4000\r\n" followed
    // by the data and "\r\n".
    return QByteArray::number(piece.size(), 16) + "\r\n" + piece.toByteArray() + "\r\n";
}

} // namespace

// ---- HttpResponder ----------------------------------------------------------------------------

HttpResponder::HttpResponder(HttpConnection *connection, quint64 serial)
    : m_connection(connection), m_serial(serial), m_alive(connection ? connection->alive() : nullptr)
{}

// The source is left without a connection, so its destructor sends nothing.
HttpResponder::HttpResponder(HttpResponder &&other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)), m_serial(other.m_serial),
      m_alive(std::move(other.m_alive))
{}

HttpResponder &HttpResponder::operator=(HttpResponder &&other) noexcept
{
    if (this != &other) {
        // A responder that still owes an answer answers 500 before it is overwritten, so that
        // request does not stay in Answering for good.
        if (m_connection)
            send(HttpReply(500, "text/plain", reason(500)));
        m_connection = std::exchange(other.m_connection, nullptr);
        m_serial = other.m_serial;
        m_alive = std::move(other.m_alive);
    }
    return *this;
}

HttpResponder::~HttpResponder()
{
    // Dropped without an answer, the responder answers 500 so the connection can move on.
    if (m_connection)
        send(HttpReply(500, "text/plain", reason(500)));
}

void HttpResponder::send(HttpReply reply)
{
    // The exchange means only the first send counts. Because m_connection is a QPointer, a deleted
    // connection reads as null and the reply is dropped; respond also drops a reply whose serial
    // is no longer current.
    if (HttpConnection *connection = std::exchange(m_connection, nullptr))
        connection->respond(m_serial, std::move(reply));
}

// ---- HttpServer -------------------------------------------------------------------------------

HttpServer::HttpServer(Limits limits, Handler handler, QObject *parent)
    : QObject(parent), m_limits(limits), m_handler(std::move(handler))
{
    // At least one, so when accept finds the list full it is not empty and max_element has a
    // connection to return.
    m_limits.maxConnections = std::max(1, m_limits.maxConnections);
    Descriptors::prepareListener(m_tcp);
    connect(&m_tcp, &QTcpServer::newConnection, this, &HttpServer::accept);
}

HttpServer::~HttpServer()
{
    // Stop accepting first; the list is taken out before its connections are deleted.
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
    // Every pending socket is taken in one pass, since one newConnection signal may stand for
    // several.
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        if (m_connections.size() >= m_limits.maxConnections) {
            // The one that has gone longest without getting anywhere makes room.
            const auto stalest = std::max_element(m_connections.begin(), m_connections.end(),
                                                  [](const HttpConnection *a, const HttpConnection *b) {
                                                      // The largest elapsed time is the longest stretch
                                                      // without progress.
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
    // The socket becomes a child, so it is deleted together with the connection.
    m_socket->setParent(this);
    // What the client sends beyond one request head stays with the system until it is wanted.
    m_socket->setReadBufferSize(HttpServer::kMaxHead);
    // Connecting counts as the first progress.
    m_progress.start();
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &HttpConnection::close);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readInput);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        // Each write that goes out is progress, and while sending or closing it restarts the stall
        // deadline.
        m_progress.restart();
        if (m_state == State::Sending || m_state == State::Closing)
            m_deadline.start(m_server.m_limits.stall);
        if (m_state == State::Sending) {
            feed();
        } else if (m_state == State::Reading) {
            // readInput waits until nothing is left to write, so this is where a connection held
            // back by its own unread answer starts reading again.
            readInput();
        }
    });
    // Both paths end in close, which returns at once on a second call.
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::close);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpConnection::close);
    // The first request must arrive within requestWithin of connecting.
    expectRequest(m_server.m_limits.requestWithin);
}

qint64 HttpConnection::queuedBytes() const
{
    return m_socket->bytesToWrite();
}

void HttpConnection::expectRequest(std::chrono::milliseconds within)
{
    // m_requestBegun is cleared so the first byte that arrives restarts the deadline at
    // requestWithin.
    m_state = State::Reading;
    m_requestBegun = false;
    m_deadline.start(within);
}

void HttpConnection::holdInput()
{
    if (m_holding)
        return;
    m_holding = true;
    // A read buffer size of 0 means unlimited in Qt, so with nothing buffered a placeholder byte
    // is put back, and the buffer is then capped at exactly what it holds.
    if (m_socket->bytesAvailable() == 0) {
        m_socket->ungetChar('\n');
        m_placeholder = true;
    }
    // A buffer that is already full stops the socket from taking more from the system.
    m_socket->setReadBufferSize(m_socket->bytesAvailable());
}

void HttpConnection::releaseInput()
{
    if (!m_holding)
        return;
    m_holding = false;
    // The placeholder must come out before reading, or it would be taken as a byte of the request.
    if (std::exchange(m_placeholder, false)) {
        char placeholder = 0;
        m_socket->getChar(&placeholder);
    }
    m_socket->setReadBufferSize(HttpServer::kMaxHead);
}

void HttpConnection::readInput()
{
    // Nothing is read while a request is being answered or while the queue is at its limit;
    // bytesWritten calls this again later.
    if (m_state != State::Reading || m_socket->bytesToWrite() >= HttpServer::kMaxQueued)
        return;
    // Input is taken from the socket only when no whole request waits here already, and only once
    // the last answer has gone out whole: the end of a client's input must not cut it short.
    if (m_input.indexOf("\r\n\r\n") < 0 && m_socket->bytesToWrite() == 0) {
        releaseInput();
        // Reading stops at kMaxHead in total, so a head that never ends fills m_input and then
        // gets a 431.
        const qint64 room = HttpServer::kMaxHead - m_input.size();
        if (room > 0) {
            const QByteArray bytes = m_socket->read(room);
            if (!bytes.isEmpty() && !std::exchange(m_requestBegun, true))
                m_deadline.start(m_server.m_limits.requestWithin);
            m_input += bytes;
        }
    }
    // Blank lines between requests are allowed.
    while (m_input.startsWith("\r\n"))
        m_input.remove(0, 2);
    const qsizetype end = m_input.indexOf("\r\n\r\n");
    if (end >= 0) {
        // The four bytes of the blank line are counted into the head's length.
        takeRequest(end + 4);
        return;
    }
    if (m_input.size() >= HttpServer::kMaxHead)
        refuse(431);
}

void HttpConnection::takeRequest(qsizetype headLength)
{
    holdInput();
    // The head is taken without its closing blank line; whatever follows it, such as a pipelined
    // request, stays in m_input.
    const QByteArray head = m_input.left(headLength - 4);
    m_input.remove(0, headLength);
    // Leftover bytes mean the next request has already begun, so its clock is already running.
    m_requestBegun = !m_input.isEmpty();
    // Lines are split on '\n' alone; trimming later strips the '\r'.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    // The start line must split into exactly three parts, so "GET /  HTTP/1.1" with a double space
    // gives four parts and a 400.
    if (start.size() != 3 || !isToken(start[0]) || !start[2].startsWith("HTTP/1.")) {
        refuse(400);
        return;
    }
    // Any version other than exactly "HTTP/1.0", such as "HTTP/1.1" or "HTTP/1.9", is treated as
    // 1.1.
    m_http11 = start[2] != "HTTP/1.0";
    QByteArray connection;
    bool hasBody = false;
    bool hasHost = false;
    m_range.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A line without a colon, or with an empty name, makes the whole request a 400.
        if (colon <= 0) {
            refuse(400);
            return;
        }
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        // Values are lower-cased, so "Close" and "Bytes=" match the checks that follow.
        const QByteArray value = lines[i].mid(colon + 1).trimmed().toLower();
        if (name == "connection")
            connection = value;
        else if (name == "host")
            hasHost = true;
        else if (name == "range")
            m_range = value;
        else if (name == "transfer-encoding" || (name == "content-length" && value != "0"))
            hasBody = true;
    }
    // The target in origin form ("/path?query") or, as to a proxy, in absolute form.
    const QByteArray &target = start[1];
    QUrl url;
    if (target.startsWith('/')) {
        // An origin-form target is put on a fixed base so QUrl can parse its path and query; the
        // host the client named is never used.
        url = QUrl::fromEncoded("http://127.0.0.1" + target);
    } else {
        const QUrl absolute = QUrl::fromEncoded(target);
        if (absolute.isValid() && absolute.scheme() == u"http" && !absolute.host().isEmpty()) {
            url = absolute;
            // For an absolute-form target, the host, port and user info are overwritten, so the
            // handler sees the same host as for the origin form.
            url.setHost(u"127.0.0.1"_s);
            url.setPort(-1);
            url.setUserInfo(QString());
            if (url.path().isEmpty())
                url.setPath(u"/"_s);
        }
    }
    // Targets that yield no valid URL, such as "*" or an https URL, get a 400, and so does
    // HTTP/1.1 without a Host header.
    if (!url.isValid() || (m_http11 && !hasHost)) {
        refuse(400);
        return;
    }
    // This is a substring test, so "keep-alive, close" sent by a 1.1 client still closes the
    // connection.
    m_keepAlive = m_http11 ? !connection.contains("close") : connection.contains("keep-alive");
    // A body is never read: the line closes after the answer instead.
    if (hasBody)
        m_keepAlive = false;
    m_headOnly = start[0] == "HEAD";
    m_state = State::Answering;
    // There is no deadline while the handler works; the stall limit starts once respond writes.
    m_deadline.stop();
    m_progress.restart();
    // The serial rises with each request, so a responder kept from an earlier request cannot
    // answer a later one.
    m_server.m_handler(HttpRequest(m_headOnly ? QByteArray("GET") : start[0], url), HttpResponder(this, ++m_serial));
}

void HttpConnection::refuse(int status)
{
    // After an error the connection closes, and any pipelined input is never read.
    holdInput();
    m_keepAlive = false;
    m_headOnly = false;
    m_range.clear();
    m_state = State::Answering;
    // The serial advances as it does for a request, so respond accepts this reply.
    respond(++m_serial, HttpReply(status, "text/plain", reason(status)));
}

void HttpConnection::applyRange()
{
    // Only whole 200 replies of known length can be sliced; a 404, for example, ignores Range.
    if (m_range.isEmpty() || m_reply.status != 200 || m_reply.chunked)
        return;
    const auto range = byteRange(m_range, m_reply.length);
    if (!range)
        return;
    const QByteArray total = QByteArray::number(m_reply.length);
    if (range->first >= range->second) {
        m_reply = HttpReply(416, "text/plain", reason(416), {{"Content-Range", "bytes */" + total}});
        return;
    }
    // A stream that cannot seek is sent whole as a 200.
    if (m_reply.stream ? !m_reply.stream->seek(range->first) : false)
        return;
    if (!m_reply.stream)
        m_reply.body = m_reply.body.mid(range->first, range->second - range->first);
    m_reply.status = 206;
    // The end in Content-Range is inclusive: [100, 200) of 1000 bytes becomes "bytes 100-199/1000"
    // with a length of 100.
    m_reply.headers.append({"Content-Range", "bytes " + QByteArray::number(range->first) + '-' +
                                                 QByteArray::number(range->second - 1) + '/' + total});
    m_reply.length = range->second - range->first;
}

void HttpConnection::respond(quint64 serial, HttpReply reply)
{
    // Replies are dropped when their serial is stale or when the connection is not awaiting an
    // answer, for example while sending or after close.
    if (serial != m_serial || m_state != State::Answering)
        return;
    m_reply = std::move(reply);
    m_sent = 0;
    // For a stream, the length stated in the reply stands.
    if (!m_reply.stream)
        m_reply.length = m_reply.body.size();
    // This is decided before applyRange, so 206 and 416 replies still advertise Accept-Ranges.
    const bool rangeable = m_reply.status == 200 && !m_reply.chunked;
    applyRange();
    // HTTP/1.0 knows no chunks: its clients get the length.
    m_chunking = m_reply.chunked && m_http11;
    // The status line always says HTTP/1.1, even to 1.0 clients.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_reply.status) + ' ' + reason(m_reply.status) + "\r\n";
    if (!m_reply.contentType.isEmpty())
        head += "Content-Type: " + m_reply.contentType + "\r\n";
    if (m_chunking)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(m_reply.length) + "\r\n";
    if (rangeable)
        head += "Accept-Ranges: bytes\r\n";
    for (const auto &[name, value] : std::as_const(m_reply.headers))
        head += name + ": " + value + "\r\n";
    if (!m_keepAlive)
        head += "Connection: close\r\n";
    head += "\r\n";
    m_socket->write(head);
    if (m_headOnly)
        m_sent = m_reply.length; // the headers of the GET, nothing more
    else if (m_chunking && m_reply.length == 0)
        m_socket->write("0\r\n\r\n");
    m_state = State::Sending;
    m_deadline.start(m_server.m_limits.stall);
    feed();
}

void HttpConnection::feed()
{
    // At most kMaxQueued bytes wait in the socket; once they are reached, bytesWritten calls feed
    // again.
    while (m_sent < m_reply.length && m_socket->bytesToWrite() < HttpServer::kMaxQueued) {
        const qint64 size = std::min(kChunk, m_reply.length - m_sent);
        QByteArray piece;
        if (m_reply.stream) {
            piece = m_reply.stream->read(size);
            if (piece.isEmpty()) {
                close(); // the file shrank or failed under us: the promised length cannot be kept
                return;
            }
        } else {
            piece = QByteArray::fromRawData(m_reply.body.constData() + m_sent, size);
        }
        const qint64 length = piece.size();
        QByteArray frame = m_chunking ? chunkFrame(piece) : piece;
        // The last piece carries the terminating zero-length chunk.
        if (m_chunking && m_sent + length == m_reply.length)
            frame += "0\r\n\r\n";
        // A short write leaves the stated length unkeepable, so the connection is closed.
        if (m_socket->write(frame) != frame.size()) {
            close();
            return;
        }
        m_sent += length;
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
    // Resetting the reply frees its stream and the file it held open.
    m_reply = HttpReply();
    if (!m_keepAlive) {
        m_state = State::Closing;
        // The stall limit bounds how long the queued output may take to drain.
        m_deadline.start(m_server.m_limits.stall);
        m_socket->disconnectFromHost(); // after what is queued has gone out
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            close();
        return;
    }
    // Pipelined bytes mean a request has begun, so it gets requestWithin rather than idle.
    expectRequest(m_input.isEmpty() ? m_server.m_limits.idle : m_server.m_limits.requestWithin);
    // expectRequest cleared this flag, so it is set again from the leftover input.
    m_requestBegun = !m_input.isEmpty();
    // Taken up from the event loop, so a pile of waiting requests does not nest calls.
    QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
}

void HttpConnection::close()
{
    // Close runs only once, whether it is reached from a signal, the deadline or the server.
    if (m_closed)
        return;
    m_closed = true;
    // Responders on other threads see wanted() turn false.
    m_alive->store(false);
    m_state = State::Closing;
    m_deadline.stop();
    // Cutting the socket's signals first stops abort from calling close again through disconnected
    // or errorOccurred.
    m_socket->disconnect(this);
    m_socket->abort();
    m_reply = HttpReply();
    m_server.forget(this);
    // Deletion is deferred because close often runs inside a slot of this object or its socket.
    deleteLater();
}
