/*
 * Serves the local web site. answer() routes each GET by its decoded path to the chat API, the
 * pages, the web login, the radio tune or the update folder. The web login takes two steps: the
 * client's password check runs on the m_logins lane, and a passing check buys a random pass code,
 * kept in m_passCodes, which the browser then spends once. Update list requests share one build at
 * a time on m_listings, and requests that arrive during a build are gathered for the next one.
 * Worker results come back by queued calls, so the pass codes, the request queues and the waiting
 * count change only on this object's thread.
 */
#include "webservice.h"

#include "broadcast.h"
#include "codepage.h"
#include "pages.h"

#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace Status {
constexpr int Ok = 200;
constexpr int BadRequest = 400;
constexpr int Forbidden = 403;
constexpr int NotFound = 404;
constexpr int MethodNotAllowed = 405;
constexpr int MovedPermanently = 301;
constexpr int Unavailable = 503;
} // namespace Status

namespace {

constexpr QByteArrayView kVersion = VELKO_CLIENT_VERSION;
constexpr int kCastVolume = 60;

// Attached to answers that change from one call to the next, so that they are not cached.
const HttpReply::Headers kNoStore{{"Cache-Control"_ba, "no-store"_ba}};

// What the client reads with its HTTP fetch is text in code page 949.
void sendText(HttpResponder &&responder, const QString &text, int status = Status::Ok)
{
    // The body goes through CodePage::encode, matching the charset named in the header.
    responder.send(HttpReply(status, "text/plain; charset=euc-kr"_ba, CodePage::encode(text), kNoStore));
}

void sendPage(HttpResponder &&responder, const QString &html, int status = Status::Ok)
{
    responder.send(HttpReply(status, "text/html; charset=utf-8"_ba, html.toUtf8(), kNoStore));
}

void sendBytes(HttpResponder &&responder, const QByteArray &mime, const QByteArray &bytes)
{
    // Sent without the no-store header, so these bytes may be cached.
    responder.send(HttpReply(Status::Ok, mime, bytes));
}

QString value(const QUrlQuery &query, const QString &key)
{
    // Percent escapes in the value are undone before it is compared.
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

// m_updates and m_versions read m_config, which is already set because it is declared earlier in
// the class. The handler given to m_http captures this, so every request reaches answer.
WebService::WebService(AccountStore &accounts, Config config, std::function<quint16()> chatPort, QObject *parent)
    : QObject(parent), m_accounts(accounts), m_config(std::move(config)), m_chatPort(std::move(chatPort)),
      m_updates(m_config.updatesDir, m_config.dataDir), m_versions(m_config.dataDir),
      m_http(m_config.limits,
             [this](const HttpRequest &request, HttpResponder &&responder) { answer(request, std::move(responder)); })
{}

// Both lanes are drained before any member is destroyed, because a running task still uses
// m_accounts, m_updates and m_versions.
WebService::~WebService()
{
    // Work still running posts its answer to this object; it is discarded with it.
    m_logins.waitForDone();
    m_listings.waitForDone();
}

bool WebService::listen(quint16 port)
{
    // Binds to the loopback address only.
    if (!m_http.listen(QHostAddress::LocalHost, port))
        return false;
    // Read back from the server, so that a requested port of 0 yields the port actually chosen.
    m_port = m_http.port();
    return true;
}

QString WebService::siteUrl() const
{
    return u"http://127.0.0.1:%1/"_s.arg(m_port);
}

QString WebService::updateUrl() const
{
    return siteUrl() + u"update/"_s;
}

QString WebService::radioUrl() const
{
    return siteUrl() + u"zelvanew/radio.wav"_s;
}

void WebService::answer(const HttpRequest &request, HttpResponder &&responder)
{
    // Every method other than GET gets a 405 with the not-found page.
    if (request.method() != "GET") {
        responder.send(HttpReply(Status::MethodNotAllowed, "text/html; charset=utf-8"_ba, Pages::notFound().toUtf8(),
                                 {{"Allow"_ba, "GET, HEAD"_ba}}));
        return;
    }
    // Routing uses the decoded path without its leading '/'. For example, "/update/a%20b.txt"
    // becomes "update/a b.txt".
    QString path = request.url().path(QUrl::FullyDecoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    // The update folder moved; its old address leads to the new one.
    const QByteArray encodedPath = request.url().path(QUrl::FullyEncoded).toLatin1();
    // The redirect is built from the still-encoded path, so escapes pass through unchanged.
    // mid(12) drops exactly "/old-update/", so "/old-update/x.bin?y=1" is sent on to
    // "/update/x.bin?y=1".
    if (encodedPath.startsWith("/old-update/")) {
        QByteArray location = "/update/" + encodedPath.mid(12);
        if (request.url().hasQuery())
            location += '?' + request.url().query(QUrl::FullyEncoded).toLatin1();
        responder.send(HttpReply(Status::MovedPermanently, "text/plain"_ba, QByteArray(), {{"Location"_ba, location}}));
        return;
    }

    if (path == u"zelvanew/velko.php") {
        chatApi(request, std::move(responder));
    } else if (path == u"zelvanew/velko_notice.php") {
        sendPage(std::move(responder), Pages::notice());
    } else if (path == u"zelvanew/radio.wav") {
        // The tune is made on the first request and kept for every later one.
        if (m_radio.isEmpty())
            m_radio = Broadcast::radioWave();
        sendBytes(std::move(responder), "audio/wav"_ba, m_radio);
    } else if (path == u"bbs/board.php") {
        sendPage(std::move(responder), Pages::board(value(request.query(), u"bo_table"_s)));
    } else if (path == u"zelvane/register.php") {
        sendPage(std::move(responder), Pages::registration());
    } else if (path == u"bbs/login_check.php") {
        webLogin(request, std::move(responder));
    } else if (path.startsWith(u"update/")) {
        // mid(7) drops "update/", leaving the path inside the update folder.
        updates(path.mid(7), request, std::move(responder));
    } else if (path.isEmpty() || path == u"index.php") {
        sendPage(std::move(responder), Pages::home(siteUrl()));
    } else {
        sendPage(std::move(responder), Pages::notFound(), Status::NotFound);
    }
}

void WebService::chatApi(const HttpRequest &request, HttpResponder &&responder)
{
    const QUrlQuery query = request.query();
    // The branches are tried in this order, so a query that holds both connect and version is
    // answered only for connect.
    if (query.hasQueryItem(u"connect"_s)) {
        sendText(std::move(responder), u"True"_s);
    } else if (query.hasQueryItem(u"msg"_s)) {
        sendText(std::move(responder), QString()); // nothing to tell: the client may run
    } else if (query.hasQueryItem(u"version"_s)) {
        // The version counts as current only when it matches. When oldVersionUntilUpdate is set,
        // it also requires that an update list has been requested since start, and m_listFetched
        // is only ever set.
        const bool current = value(query, u"version"_s) == QLatin1StringView(kVersion) &&
                             (!m_config.oldVersionUntilUpdate || m_listFetched);
        sendText(std::move(responder), current ? u"True"_s : u"False"_s);
    } else if (value(query, u"ip"_s) == u"get") {
        sendText(std::move(responder), u"127.0.0.1"_s);
    } else if (value(query, u"port"_s) == u"get") {
        // The port is asked for through the function on each request rather than stored.
        sendText(std::move(responder), QString::number(m_chatPort()));
    } else if (value(query, u"cast"_s) == u"volum") {
        sendText(std::move(responder), QString::number(kCastVolume));
    } else if (value(query, u"cast"_s) == u"url") {
        sendText(std::move(responder), radioUrl());
    } else {
        // Any query that matches none of the branches above gets an empty 400.
        sendText(std::move(responder), QString(), Status::BadRequest);
    }
}

void WebService::webLogin(const HttpRequest &request, HttpResponder &&responder)
{
    const QUrlQuery query = request.query();
    // A pcode in the query marks the browser step, whatever else the query holds.
    if (query.hasQueryItem(u"pcode"_s)) {
        // Second step, in the user's browser: the code is good once.
        auto it = m_passCodes.find(value(query, u"pcode"_s));
        // An unknown or expired code is refused, and an expired one is removed on the spot.
        if (it == m_passCodes.end() || it->second.expiry.hasExpired()) {
            if (it != m_passCodes.end())
                m_passCodes.erase(it);
            sendPage(std::move(responder), Pages::loginRefused(), Status::Forbidden);
            return;
        }
        const QString name = it->second.name;
        // The code is erased before the page is sent, so a second use of the same code is refused.
        m_passCodes.erase(it);
        // Only pages of this site are offered as the way on, so the login cannot be bent into a
        // jump to somewhere else.
        const QString target = value(query, u"url"_s);
        sendPage(std::move(responder), Pages::loggedIn(name, target.startsWith(siteUrl()) ? target : siteUrl()));
        return;
    }
    // First step, from the client: the chat login buys a pass code.
    if (value(query, u"client"_s) != u"passwd") {
        sendText(std::move(responder), QString(), Status::Forbidden);
        return;
    }
    // The limit is checked before counting, so no more than kMaxWaitingLogins checks are ever
    // outstanding. The count falls again in checkWebLogin's queued callback.
    if (m_waitingLogins >= kMaxWaitingLogins) {
        responder.send(HttpReply(Status::Unavailable, "text/plain"_ba, QByteArray(), {{"Retry-After"_ba, "1"_ba}}));
        return;
    }
    ++m_waitingLogins;
    const QString id = value(query, u"mb_id"_s);
    const QString password = value(query, u"mb_password"_s);
    // Shared so that the responder outlives both the timer lambda and the worker lambda, which
    // each copy the pointer.
    auto waiting = std::make_shared<HttpResponder>(std::move(responder));
    // An id that has had wrong passwords lately waits a little first; other ids do not.
    const auto wait = m_accounts.waitBeforeCheck(id);
    // A wait of zero or less runs the check at once.
    if (wait.count() <= 0) {
        checkWebLogin(id, password, waiting);
        return;
    }
    // The timer is tied to this object, so it does not fire once the object is gone.
    QTimer::singleShot(wait, this, [this, id, password, waiting] { checkWebLogin(id, password, waiting); });
}

void WebService::checkWebLogin(const QString &id, const QString &password, std::shared_ptr<HttpResponder> waiting)
{
    // The alive flag is captured before the task starts, so a requester that left before the check
    // skips verify entirely.
    m_logins.start([this, waiting, id, password, alive = waiting->aliveFlag()] {
        // Nobody waits for the answer of a requester that has gone.
        const std::optional<Account> account =
            alive && alive->load() ? m_accounts.verify(id, password) : std::optional<Account>();
        // Read again after verify, because the requester may have gone while the check ran.
        const bool checked = alive && alive->load();
        QMetaObject::invokeMethod(
            this,
            [this, waiting, id, account, checked] {
                // The count falls whether or not an answer is sent, so a requester that left still
                // frees its slot.
                --m_waitingLogins;
                if (checked)
                    webLoginChecked(id, account, *waiting);
            },
            Qt::QueuedConnection);
    });
}

void WebService::webLoginChecked(const QString &id, const std::optional<Account> &account, HttpResponder &responder)
{
    // A wrong password is recorded against the id before the 403 is sent.
    if (!account) {
        m_accounts.recordFailure(id);
        sendText(std::move(responder), QString(), Status::Forbidden);
        return;
    }
    m_accounts.recordSuccess(id);
    // The code goes back as plain text, for the client to pass on to the browser step.
    sendText(std::move(responder), issuePassCode(account->name));
}

QString WebService::issuePassCode(const QString &name)
{
    // Expired codes are dropped first. After that, the code nearest its expiry is dropped until
    // there is room. Every code gets the same life, so with 1024 live codes the code issued
    // earliest goes.
    std::erase_if(m_passCodes, [](const auto &entry) { return entry.second.expiry.hasExpired(); });
    while (m_passCodes.size() >= kMaxPassCodes) {
        auto oldest = std::min_element(m_passCodes.begin(), m_passCodes.end(), [](const auto &a, const auto &b) {
            return a.second.expiry.deadline() < b.second.expiry.deadline();
        });
        m_passCodes.erase(oldest);
    }
    // 128 bits from the system generator, written as 32 lower-case hex digits: 8 per word, padded
    // with leading zeros.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString code;
    for (quint32 word : words)
        code += u"%1"_s.arg(word, 8, 16, QChar(u'0'));
    // emplace keeps an existing entry when the same code is already present.
    m_passCodes.emplace(code, PassCode{name, QDeadlineTimer(m_config.passCodeLife)});
    return code;
}

void WebService::updates(const QString &relative, const HttpRequest &request, HttpResponder &&responder)
{
    // update.php with mode=install is the list request, and any other mode gets a 400.
    if (relative == u"update.php") {
        if (value(request.query(), u"mode"_s) != u"install") {
            sendText(std::move(responder), QString(), Status::BadRequest);
            return;
        }
        // Set before the build starts, so the version query reports current from this point on.
        m_listFetched = true;
        sendListing(std::move(responder));
        return;
    }
    const std::optional<QString> path = m_updates.resolve(relative);
    // A refused path gives an empty file name, which fails to open, so both cases end in the same
    // 404.
    auto file = std::make_unique<QFile>(path.value_or(QString()));
    if (!path || !file->open(QIODevice::ReadOnly)) {
        sendPage(std::move(responder), Pages::notFound(), Status::NotFound);
        return;
    }
    // Sent as the client takes it, never read whole into memory.
    const qint64 length = file->size();
    responder.send(HttpReply(Status::Ok, "application/octet-stream"_ba, std::move(file), length));
}

void WebService::sendListing(HttpResponder &&responder)
{
    // While a build is running, a new request waits for the next build instead of getting a list
    // that was started before it arrived.
    if (!m_listingNow.empty()) {
        m_listingNext.push_back(std::move(responder));
        return;
    }
    m_listingNow.push_back(std::move(responder));
    buildListing();
}

void WebService::buildListing()
{
    // The files are read and hashed on the worker, never on the chat's thread.
    m_listings.start([this, key = m_config.signingKey] {
        const QByteArray listing = m_updates.signedListing(key, &m_versions);
        QMetaObject::invokeMethod(
            this, [this, listing] { listingBuilt(listing); }, Qt::QueuedConnection);
    });
}

void WebService::listingBuilt(const QByteArray &listing)
{
    // Every requester in the batch gets the same bytes, and exchange leaves m_listingNow empty.
    for (HttpResponder &responder : std::exchange(m_listingNow, {})) {
        // Sent as a page made on the fly is: in chunks, without a length ahead.
        HttpReply reply(Status::Ok, "text/plain; charset=utf-8"_ba, listing, kNoStore);
        reply.chunked = true;
        responder.send(std::move(reply));
    }
    // Requests that came in during the build become the current batch, and one more build starts
    // for them. When there are none, m_listingNow stays empty, so the next request starts a build
    // itself.
    if (!m_listingNext.empty()) {
        m_listingNow = std::exchange(m_listingNext, {});
        buildListing();
    }
}
