#include "http.h"

#include "codepage.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

namespace {

// Upper bound for one answer body; the queries answer a few words, a notice a page.
constexpr qint64 kMaxBody = 8 * 1024 * 1024;

} // namespace

std::optional<Http::Response> Http::fetch(const QUrl &url) const
{
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        return std::nullopt;

    // The transfer runs on a thread of its own with its own event loop while this thread waits
    // for it: the GUI thread's queued socket and timer events stay queued until the answer is in.
    std::optional<Response> result;
    const auto timeout = m_timeout;
    QThread *worker = QThread::create([&result, url, timeout] {
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(int(timeout.count()));
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > kMaxBody)
                reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        deadline.start(timeout);
        loop.exec();
        if (reply->error() == QNetworkReply::NoError || reply->error() >= QNetworkReply::ContentAccessDenied) {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid())
                result = Response{status.toInt(), reply->readAll()};
        }
        delete reply;
    });
    worker->start();
    worker->wait();
    delete worker;
    return result;
}

std::optional<QString> Http::get(const QString &url) const
{
    const auto response = fetch(QUrl(url));
    if (!response || response->status < 200 || response->status > 299)
        return std::nullopt;
    return CodePage::decode(response->body);
}
