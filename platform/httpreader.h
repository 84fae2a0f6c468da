#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// One GET through Qt's network stack, read as a stream: first the answer's head (status and
// headers), then the body in reads of any size. Qt does the HTTP: chunked bodies, kept connections
// (one manager serves every request of the program), redirects, the system's proxy settings, TLS.
//
// Every wait lets the program's events run (the window repaints, a button can cancel) and ends:
// after a stretch of silence from the server, at the request's deadline, or when the body comes
// slower than a floor once a grace time has passed.
class HttpReader
{
public:
    static constexpr std::chrono::milliseconds kDefaultSilence{30000};
    static constexpr int kMaxRedirects = 5;

    // Why a request ended without its whole answer.
    enum class Failure
    {
        None,
        BadAddress,  // not an http or https address
        Network,     // refused, unreachable, reset, TLS, a redirect refused
        Silence,     // the server said nothing for the silence time
        Deadline,    // the whole request took longer than allowed
        TooSlow,     // the body came slower than the floor
        TooLarge,    // more than the body may hold
        Interrupted, // interrupt(): the caller gave up
    };

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // `manager`: the one to send through; by default the program's shared one.
    explicit HttpReader(QNetworkAccessManager *manager = nullptr);
    ~HttpReader();
    HttpReader(const HttpReader &) = delete;
    HttpReader &operator=(const HttpReader &) = delete;

    // The program's manager for this thread's requests, made on first use with the system's proxy
    // settings; it lives as long as the application object.
    static QNetworkAccessManager &sharedManager();
    // Makes Qt take its proxies from the system (http_proxy, https_proxy, no_proxy ...). Called by
    // sharedManager(); a program that makes its own managers calls it once first.
    static void useSystemProxies();

    // Limits, for the following requests.
    std::chrono::milliseconds silence() const { return m_silence; }
    void setSilence(std::chrono::milliseconds silence) { m_silence = silence; }
    // The whole request, head and body; zero: none.
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }
    // Once `grace` has passed since the start, the body must come at an average of at least
    // `bytesPerSecond` over every stretch of `grace` (a window that slides: a fast start does not
    // pay for a slow tail); zero: no floor.
    void setMinimumRate(qint64 bytesPerSecond, std::chrono::milliseconds grace)
    {
        m_minRate = bytesPerSecond;
        m_rateGrace = grace;
    }
    // How many body bytes read() hands out at most before it fails with TooLarge; negative: no bound.
    void setMaxBody(qint64 bytes) { m_maxBody = bytes; }

    // Sends the GET with `headers` added. False for an address that cannot be asked.
    bool start(const QUrl &url, const Headers &headers = {});
    // Waits until the final answer's head is in (after redirects). False on a failure.
    bool waitForHeaders();

    int status() const { return m_status; }
    // The head as text: "HTTP/1.1 200 OK" CR LF "Name: value" ... (the version as Qt spoke it).
    QByteArray headerBlock() const;
    // A header's value by name (any case), without surrounding blanks; the first one when repeated.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // The body's announced length, when the server gave one (never for a chunked body).
    std::optional<qint64> contentLength() const;
    // Where the answer came from, after redirects.
    QUrl url() const;

    // Reads up to `maxSize` bytes of the body into `out`, waiting until that many have come or the
    // body has ended. Returns the count; 0 once the whole body has been read; -1 when the body cannot
    // be had whole (cut, a limit reached, interrupted).
    qint64 read(char *out, qint64 maxSize);
    qint64 bodyRead() const { return m_bodyRead; }

    // Ends the current wait at once (from an event handler that runs during it); the waiting call
    // then fails with Interrupted. Cleared by the next start().
    void interrupt();
    Failure failure() const { return m_failure; }
    // What went wrong, in plain words (Qt's own text for a network error).
    QString errorString() const { return m_error; }
    // Gives up the request; the reader can start again.
    void close();

private:
    // Runs events until the reply says something, or a limit ends the wait. False when a limit or
    // interrupt() ended it.
    bool waitTurn();
    bool fail(Failure failure, const QString &why);
    bool checkLimits();
    // Notes how much of the body has come by now, for the rate floor's window.
    void sample(qint64 now);
    // A network error of the finished reply, as a failure.
    bool replyFailed();
    void send();

    QNetworkAccessManager *m_manager;
    std::unique_ptr<QNetworkRequest> m_request;
    bool m_resent = false;
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> m_reply;
    QPointer<QEventLoop> m_loop;
    QElapsedTimer m_clock;
    qint64 m_lastHeard = 0;     // ms on m_clock
    qint64 m_listenedUntil = 0; // when the last wait ended

    std::chrono::milliseconds m_silence = kDefaultSilence;
    std::chrono::milliseconds m_deadline{0};
    qint64 m_minRate = 0;
    std::chrono::milliseconds m_rateGrace{0};
    qint64 m_maxBody = -1;

    int m_status = 0;
    bool m_headers = false;
    qint64 m_bodyRead = 0;
    // (ms on m_clock, body bytes come by then), oldest first: what the rate floor's window looks back
    // on. The front one is at or before the window's start.
    std::deque<std::pair<qint64, qint64>> m_samples;
    Failure m_failure = Failure::None;
    QString m_error;
};
