#include "httpreader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>

namespace {

// What Qt keeps of a body that has come but was not read yet.
constexpr qint64 kReadBuffer = 8 << 20;
// How often a wait looks at the rate floor when nothing else wakes it.
constexpr qint64 kCheckEveryMs = 1000;
// How far apart the rate floor's notes of the body are kept.
constexpr qint64 kSampleEveryMs = 100;

void dropReply(QNetworkReply *reply)
{
    if (!reply)
        return;
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->abort();
    reply->deleteLater();
}

// A failure of the transfer itself, as opposed to an answer whose status is an error (its head and
// body came whole).
bool transportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError &&
           !(error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) &&
           !(error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

bool resendable(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::RemoteHostClosedError;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

} // namespace

HttpReader::HttpReader(QNetworkAccessManager *manager)
    : m_manager(manager ? manager : &sharedManager()), m_reply(nullptr, dropReply)
{}

HttpReader::~HttpReader() = default;

void HttpReader::useSystemProxies()
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

QNetworkAccessManager &HttpReader::sharedManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        useSystemProxies();
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *manager;
}

bool HttpReader::fail(Failure failure, const QString &why)
{
    if (m_failure == Failure::None) {
        m_failure = failure;
        m_error = why;
    }
    // A limit reached or a cut transfer leaves nothing worth keeping the connection for.
    m_reply.reset();
    return false;
}

void HttpReader::close()
{
    m_reply.reset();
    if (m_loop)
        m_loop->quit();
}

void HttpReader::interrupt()
{
    if (m_failure == Failure::None)
        m_failure = Failure::Interrupted, m_error = QStringLiteral("interrupted");
    if (m_loop)
        m_loop->quit();
}

bool HttpReader::start(const QUrl &url, const Headers &headers)
{
    m_reply.reset();
    m_status = 0;
    m_headers = false;
    m_bodyRead = 0;
    m_samples.assign(1, {0, 0});
    m_failure = Failure::None;
    m_error.clear();
    m_clock.start();
    m_lastHeard = 0;
    m_listenedUntil = 0;
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
        return fail(Failure::BadAddress, QStringLiteral("not a web address: ") + url.toString());

    m_request = std::make_unique<QNetworkRequest>(url);
    QNetworkRequest &request = *m_request;
    // Never from https to http, and not for ever.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // The body exactly as the server keeps it: its length and hash are of those bytes.
    request.setRawHeader("Accept-Encoding", "identity");
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    m_resent = false;
    send();
    return true;
}

void HttpReader::send()
{
    m_reply.reset(m_manager->get(*m_request));
    m_reply->setReadBufferSize(kReadBuffer);
    QNetworkReply *reply = m_reply.get();
    const auto heard = [this] {
        m_lastHeard = m_clock.elapsed();
        if (m_loop)
            m_loop->quit();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, heard);
    QObject::connect(reply, &QIODevice::readyRead, reply, heard);
    QObject::connect(reply, &QNetworkReply::redirected, reply, heard);
    QObject::connect(reply, &QNetworkReply::finished, reply, heard);
}

bool HttpReader::checkLimits()
{
    const qint64 now = m_clock.elapsed();
    if (m_failure == Failure::Interrupted)
        return fail(Failure::Interrupted, m_error);
    if (m_deadline.count() > 0 && now >= m_deadline.count())
        return fail(Failure::Deadline,
                    QStringLiteral("the answer did not come whole within %1 s").arg(m_deadline.count() / 1000.0));
    if (m_minRate > 0) {
        sample(now);
        const qint64 window = std::max<qint64>(m_rateGrace.count(), 1);
        if (now >= window) {
            // What came since the window began, counted from the last note at or before its start:
            // a little more than the window may be counted, never less.
            const auto &[since, then] = m_samples.front();
            const qint64 came = m_samples.back().second - then;
            if (came * 1000 < m_minRate * (now - since))
                return fail(Failure::TooSlow, QStringLiteral("%1 bytes in the last %2 s, slower than %3 bytes a second")
                                                  .arg(came)
                                                  .arg((now - since) / 1000.0)
                                                  .arg(m_minRate));
        }
    }
    return true;
}

void HttpReader::sample(qint64 now)
{
    const qint64 received = m_bodyRead + (m_reply ? m_reply->bytesAvailable() : 0);
    if (m_samples.empty() || now - m_samples.back().first >= kSampleEveryMs)
        m_samples.emplace_back(now, received);
    else
        m_samples.back().second = received;
    // Keep one note at or before the window's start, none older.
    const qint64 start = now - std::max<qint64>(m_rateGrace.count(), 1);
    while (m_samples.size() > 1 && m_samples[1].first <= start)
        m_samples.pop_front();
}

bool HttpReader::waitTurn()
{
    if (!m_reply)
        return fail(Failure::Network, QStringLiteral("no request"));
    if (!checkLimits())
        return false;
    // Silence counts while we listen: time the caller spent elsewhere is not the server's, but the
    // silence of the waits before (a wait that woke only to look at the rate floor) still counts.
    const qint64 from = m_clock.elapsed();
    m_lastHeard = std::max(m_lastHeard, from - std::max<qint64>(m_listenedUntil - m_lastHeard, 0));
    qint64 wake = m_lastHeard + m_silence.count();
    if (m_deadline.count() > 0)
        wake = std::min<qint64>(wake, m_deadline.count());
    if (m_minRate > 0)
        wake = std::min(wake, from + kCheckEveryMs);
    QEventLoop loop;
    m_loop = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(std::chrono::milliseconds(std::max<qint64>(wake - from, 0)));
    loop.exec();
    m_loop = nullptr;
    m_listenedUntil = m_clock.elapsed();
    if (!checkLimits())
        return false;
    if (!m_reply)
        return fail(Failure::Interrupted, QStringLiteral("closed"));
    if (m_clock.elapsed() - m_lastHeard >= m_silence.count())
        return fail(Failure::Silence, QStringLiteral("no answer for %1 s").arg(double(m_silence.count()) / 1000.0));
    return true;
}

bool HttpReader::replyFailed()
{
    return fail(Failure::Network, m_reply->errorString());
}

bool HttpReader::waitForHeaders()
{
    for (;;) {
        if (!m_reply)
            return fail(Failure::Network, QStringLiteral("no request"));
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool finished = m_reply->isFinished();
        // A redirect Qt follows is not the answer yet; a body cut later fails its read, not the head.
        if (status.isValid() && !(isRedirect(status.toInt()) && (!finished || transportError(m_reply->error())))) {
            m_status = status.toInt();
            m_headers = true;
            return true;
        }
        // A kept connection the server closed just as the request went out: asked once more on a
        // new one, as a GET may be.
        if (finished && !status.isValid() && !m_resent && resendable(m_reply->error())) {
            m_resent = true;
            send();
            continue;
        }
        if (finished)
            return transportError(m_reply->error()) ? replyFailed()
                                                    : fail(Failure::Network, QStringLiteral("no answer"));
        if (!waitTurn())
            return false;
    }
}

QByteArray HttpReader::headerBlock() const
{
    if (!m_reply || !m_headers)
        return {};
    const bool http2 = m_reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    QByteArray block = (http2 ? "HTTP/2.0 " : "HTTP/1.1 ") + QByteArray::number(m_status) + ' ' +
                       m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto &[name, value] : m_reply->rawHeaderPairs())
        block += "\r\n" + name + ": " + value;
    return block;
}

std::optional<QByteArray> HttpReader::header(QByteArrayView name) const
{
    if (!m_reply || !m_headers)
        return std::nullopt;
    for (const auto &[key, value] : m_reply->rawHeaderPairs()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.trimmed();
    }
    return std::nullopt;
}

std::optional<qint64> HttpReader::contentLength() const
{
    const std::optional<QByteArray> value = header("Content-Length");
    if (!value || value->isEmpty() || value->size() > 18)
        return std::nullopt;
    for (const char c : *value) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return value->toLongLong();
}

QUrl HttpReader::url() const
{
    return m_reply ? m_reply->url() : QUrl();
}

qint64 HttpReader::read(char *out, qint64 maxSize)
{
    if (!m_reply || !m_headers)
        return fail(Failure::Network, QStringLiteral("no answer to read")), -1;
    if (maxSize <= 0)
        return 0;
    if (m_reply->readBufferSize() < maxSize)
        m_reply->setReadBufferSize(maxSize);
    for (;;) {
        const qint64 available = m_reply->bytesAvailable();
        const bool finished = m_reply->isFinished();
        if (available >= maxSize || (finished && available > 0)) {
            const qint64 n = m_reply->read(out, std::min(available, maxSize));
            if (n < 0)
                return fail(Failure::Network, m_reply->errorString()), -1;
            m_bodyRead += n;
            if (m_maxBody >= 0 && m_bodyRead > m_maxBody)
                return fail(Failure::TooLarge, QStringLiteral("more than %1 bytes").arg(m_maxBody)), -1;
            return n;
        }
        if (finished)
            return transportError(m_reply->error()) ? (replyFailed(), -1) : 0;
        if (!waitTurn())
            return -1;
    }
}
