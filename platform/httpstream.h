#pragma once

#include "httphead.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class QAbstractSocket;
class QEventLoop;

// One HTTP/1.1 GET over a connection of its own, read as a stream: first the raw header block as the
// server wrote it (status line first), then the body in reads of any size. Every wait lets the
// program's events run (the window repaints, a button can cancel) and gives up after a stretch of
// silence from the server, so a server that stops sending never freezes the caller.
class HttpStream
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    explicit HttpStream(std::chrono::milliseconds timeout = kDefaultTimeout);
    ~HttpStream();
    HttpStream(const HttpStream &) = delete;
    HttpStream &operator=(const HttpStream &) = delete;

    std::chrono::milliseconds timeout() const { return m_timeout; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Opens the connection and sends the request. `extraHeaders` are whole header lines, each ending
    // in CR LF. False for an address that cannot be asked (not http or https, no host).
    bool start(const QUrl &url, const QByteArray &extraHeaders = {});
    // Waits until the whole header block is in. False on a failure, a time-out, an interruption, or a
    // head over HttpHead's bounds.
    bool waitForHeaders();

    // The header block without its closing blank line: "HTTP/1.1 200 OK" CR LF "Name: value" ...
    const QByteArray &headerBlock() const { return m_head.block(); }
    int status() const { return m_head.status(); }
    // A header's value by name (any case), without surrounding blanks.
    std::optional<QByteArray> header(QByteArrayView name) const { return m_head.header(name); }
    // The body's announced length, when the server gave a valid one.
    std::optional<qint64> contentLength() const { return m_length; }

    // Reads up to `maxSize` bytes of the body into `out`, waiting until that many have come or the
    // body has ended. Returns the count read; 0 once the whole body has been read; -1 when the body
    // cannot be had whole (connection cut before its announced length, silence, interruption).
    qint64 read(char *out, qint64 maxSize);
    qint64 bodyReceived() const { return m_bodyRead; }

    // Ends the current wait at once (from an event handler that runs during it); the waiting call
    // then fails. Cleared by the next start().
    void interrupt();
    bool interrupted() const { return m_interrupted; }
    // Why the last call failed, in plain words.
    QString errorString() const { return m_error; }
    // Closes the connection; the stream can start again.
    void close();

private:
    // Runs events until something arrives, the connection ends, silence lasts `timeout`, or interrupt().
    // False when the wait ended for any reason but new data or the connection's end.
    bool waitTurn();
    bool fail(const QString &why);

    std::chrono::milliseconds m_timeout;
    std::unique_ptr<QAbstractSocket> m_socket;
    QPointer<QEventLoop> m_loop;
    HttpHead m_head;
    std::optional<qint64> m_length;
    qint64 m_bodyRead = 0;
    bool m_chunked = false;
    bool m_interrupted = false;
    QString m_error;
};
