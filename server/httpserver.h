#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class QIODevice;
class QTcpSocket;
class HttpConnection;

// One request as it arrived: requests here are small GETs and HEADs, so a request has no body.
class HttpRequest
{
public:
    HttpRequest(QByteArray method, QUrl url) : m_method(std::move(method)), m_url(std::move(url)) {}

    // A HEAD is handed on as the GET it asks about; the connection leaves out the body.
    const QByteArray &method() const { return m_method; }
    // The target's path and query on this host.
    const QUrl &url() const { return m_url; }
    QUrlQuery query() const { return QUrlQuery(m_url); }

private:
    QByteArray m_method;
    QUrl m_url;
};

struct HttpReply
{
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    HttpReply() = default;
    HttpReply(int status, QByteArray contentType, QByteArray body, Headers headers = {})
        : status(status), contentType(std::move(contentType)), headers(std::move(headers)), body(std::move(body))
    {}
    HttpReply(int status, QByteArray contentType, std::unique_ptr<QIODevice> stream, qint64 length)
        : status(status), contentType(std::move(contentType)), stream(std::move(stream)), length(length)
    {}

    int status = 200;
    QByteArray contentType;
    Headers headers;
    QByteArray body;
    // When set, the body is read from here as the client takes it, `length` bytes in all.
    std::unique_ptr<QIODevice> stream;
    qint64 length = 0;
    // Sent in chunks without a length, as a page made on the fly is (to HTTP/1.1 clients).
    bool chunked = false;
};

// The answer to one request. It may be given at once or later (work done elsewhere); the
// connection takes no further request until it has been given. An answer for a connection that is
// gone is dropped; a responder let go without answering answers 500.
class HttpResponder
{
public:
    HttpResponder(HttpConnection *connection, quint64 serial);
    HttpResponder(HttpResponder &&other) noexcept;
    HttpResponder &operator=(HttpResponder &&other) noexcept;
    HttpResponder(const HttpResponder &) = delete;
    HttpResponder &operator=(const HttpResponder &) = delete;
    ~HttpResponder();

    void send(HttpReply reply);
    // False once the connection that asked is gone; safe to read from any thread.
    bool wanted() const { return m_alive && m_alive->load(); }
    std::shared_ptr<const std::atomic_bool> aliveFlag() const { return m_alive; }

private:
    QPointer<HttpConnection> m_connection;
    quint64 m_serial = 0;
    std::shared_ptr<const std::atomic_bool> m_alive;
};

// A small HTTP/1.1 server on 127.0.0.1 that holds up under hostile or careless clients: a request
// must arrive whole within a time limit, an idle connection is closed, a client that stops reading
// gets no more than a bounded amount queued and nothing more of its input is read until that
// drains, and when all connections are taken a newcomer takes the place of the one that has gone
// longest without progress.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int maxConnections = 500;
        std::chrono::milliseconds requestWithin{std::chrono::seconds(10)}; // from connecting or the first byte
        std::chrono::milliseconds idle{std::chrono::seconds(15)};          // between requests on one connection
        std::chrono::milliseconds stall{std::chrono::seconds(30)};         // an answer the client does not take
    };
    // Bytes queued for one client beyond what its socket has sent; reading waits while it is full.
    static constexpr qint64 kMaxQueued = 64 * 1024;
    static constexpr qsizetype kMaxHead = 16 * 1024;

    using Handler = std::function<void(const HttpRequest &, HttpResponder &&)>;

    HttpServer(Limits limits, Handler handler, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_tcp.serverPort(); }
    QString errorString() const { return m_tcp.errorString(); }

    int connectionCount() const { return int(m_connections.size()); }
    // Bytes waiting in the service for clients to take, over all connections.
    qint64 queuedBytes() const;

private:
    friend class HttpConnection;
    void accept();
    void forget(HttpConnection *connection);

    Limits m_limits;
    Handler m_handler;
    QTcpServer m_tcp;
    QList<HttpConnection *> m_connections; // owned as children
};

// One client's connection: reads one request head at a time, hands it to the handler and sends
// the answer before it looks at the next.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, HttpServer &server);

    void respond(quint64 serial, HttpReply reply);
    void close();
    std::shared_ptr<const std::atomic_bool> alive() const { return m_alive; }
    qint64 queuedBytes() const;
    // When it last got anywhere: connected, received a whole request, or sent part of an answer.
    const QElapsedTimer &progress() const { return m_progress; }

private:
    enum class State
    {
        Reading,
        Answering,
        Sending,
        Closing
    };

    void readInput();
    void takeRequest(qsizetype headLength);
    void refuse(int status);
    void applyRange();
    void feed();
    void finish();
    void expectRequest(std::chrono::milliseconds within);
    void holdInput();
    void releaseInput();

    HttpServer &m_server;
    QTcpSocket *m_socket;
    State m_state = State::Reading;
    QByteArray m_input;
    QTimer m_deadline;
    QElapsedTimer m_progress;
    quint64 m_serial = 0;
    bool m_keepAlive = true;
    bool m_closed = false;
    bool m_requestBegun = false; // its clock runs from its first byte, blank lines included
    // While a request is answered the socket takes no input, so a client that has shut its sending
    // side is seen to have done so only after its answer has gone out.
    bool m_holding = false;
    bool m_placeholder = false; // a byte put back to keep the socket's input full while holding
    // Of the request being answered.
    bool m_headOnly = false;
    bool m_http11 = true;
    QByteArray m_range;
    HttpReply m_reply;
    qint64 m_sent = 0; // of the reply's body
    bool m_chunking = false;
    std::shared_ptr<std::atomic_bool> m_alive = std::make_shared<std::atomic_bool>(true);
};
