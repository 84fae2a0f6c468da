#include "webservice.h"

#include "broadcast.h"
#include "codepage.h"
#include "pages.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::Literals::StringLiterals;
using Status = QHttpServerResponder::StatusCode;

// Connections that go quiet are closed, there is a ceiling on how many may be open at once and on
// how much one may send, so idle or stalled browsers cannot pile up and no one can fill the memory
// with a request that never ends. (Requests here are small GETs.)
class GuardedTcpServer : public QTcpServer
{
public:
    static constexpr int kMaxConnections = 256;
    static constexpr std::chrono::seconds kIdle{60};
    static constexpr qint64 kMaxReceived = 4 * 1024 * 1024;

    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor) || m_open >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(kIdle);
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        connect(socket, &QTcpSocket::readyRead, idle, qOverload<>(&QTimer::start));
        // Connected before the web server's own reader, so it sees each arrival before it is taken.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, received = qint64(0)]() mutable {
            received += socket->bytesAvailable();
            if (received > kMaxReceived)
                socket->abort();
        });
        connect(socket, &QTcpSocket::bytesWritten, idle, qOverload<>(&QTimer::start));
        idle->start();
        addPendingConnection(socket);
    }

private:
    int m_open = 0;
};

namespace {

constexpr QByteArrayView kVersion = VELKO_CLIENT_VERSION;
constexpr int kCastVolume = 60;

// What the client reads with its HTTP fetch is text in code page 949.
void sendText(QHttpServerResponder &&responder, const QString &text, Status status = Status::Ok)
{
    QHttpServerResponse response("text/plain; charset=euc-kr"_ba, CodePage::encode(text), status);
    response.addHeader("Cache-Control"_ba, "no-store"_ba);
    response.write(std::move(responder));
}

void sendPage(QHttpServerResponder &&responder, const QString &html, Status status = Status::Ok)
{
    QHttpServerResponse response("text/html; charset=utf-8"_ba, html.toUtf8(), status);
    response.addHeader("Cache-Control"_ba, "no-store"_ba);
    response.write(std::move(responder));
}

void sendBytes(QHttpServerResponder &&responder, const QByteArray &mime, const QByteArray &bytes)
{
    QHttpServerResponse(mime, bytes).write(std::move(responder));
}

QString value(const QUrlQuery &query, const QString &key)
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

WebService::WebService(const AccountStore &accounts, Config config, std::function<quint16()> chatPort, QObject *parent)
    : QObject(parent), m_accounts(accounts), m_config(std::move(config)), m_chatPort(std::move(chatPort)),
      m_updates(m_config.updatesDir, m_config.dataDir)
{
    m_http.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        answer(request, std::move(responder));
    });
}

WebService::~WebService() = default;

bool WebService::listen(quint16 port)
{
    m_tcp = new GuardedTcpServer(&m_http);
    if (!m_tcp->listen(QHostAddress::LocalHost, port))
        return false;
    m_http.bind(m_tcp);
    m_port = m_tcp->serverPort();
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

void WebService::answer(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    if (request.method() != QHttpServerRequest::Method::Get) {
        sendPage(std::move(responder), Pages::notFound(), Status::MethodNotAllowed);
        return;
    }
    QString path = request.url().path(QUrl::FullyDecoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);

    if (path == u"zelvanew/velko.php") {
        chatApi(request, std::move(responder));
    } else if (path == u"zelvanew/velko_notice.php") {
        sendPage(std::move(responder), Pages::notice());
    } else if (path == u"zelvanew/radio.wav") {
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
        updates(path.mid(7), request, std::move(responder));
    } else if (path.isEmpty() || path == u"index.php") {
        sendPage(std::move(responder), Pages::home(siteUrl()));
    } else {
        sendPage(std::move(responder), Pages::notFound(), Status::NotFound);
    }
}

void WebService::chatApi(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    const QUrlQuery query = request.query();
    if (query.hasQueryItem(u"connect"_s)) {
        sendText(std::move(responder), u"True"_s);
    } else if (query.hasQueryItem(u"msg"_s)) {
        sendText(std::move(responder), QString()); // nothing to tell: the client may run
    } else if (query.hasQueryItem(u"version"_s)) {
        const bool current = value(query, u"version"_s) == QLatin1StringView(kVersion) &&
                             (!m_config.oldVersionUntilUpdate || m_listFetched);
        sendText(std::move(responder), current ? u"True"_s : u"False"_s);
    } else if (value(query, u"ip"_s) == u"get") {
        sendText(std::move(responder), u"127.0.0.1"_s);
    } else if (value(query, u"port"_s) == u"get") {
        sendText(std::move(responder), QString::number(m_chatPort()));
    } else if (value(query, u"cast"_s) == u"volum") {
        sendText(std::move(responder), QString::number(kCastVolume));
    } else if (value(query, u"cast"_s) == u"url") {
        sendText(std::move(responder), radioUrl());
    } else {
        sendText(std::move(responder), QString(), Status::BadRequest);
    }
}

void WebService::webLogin(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    const QUrlQuery query = request.query();
    if (query.hasQueryItem(u"pcode"_s)) {
        // Second step, in the user's browser: the code is good once.
        auto it = m_passCodes.find(value(query, u"pcode"_s));
        if (it == m_passCodes.end() || it->second.expiry.hasExpired()) {
            if (it != m_passCodes.end())
                m_passCodes.erase(it);
            sendPage(std::move(responder), Pages::loginRefused(), Status::Forbidden);
            return;
        }
        const QString name = it->second.name;
        m_passCodes.erase(it);
        // Only pages of this site are offered as the way on, so the login cannot be bent into a
        // jump to somewhere else.
        const QString target = value(query, u"url"_s);
        sendPage(std::move(responder), Pages::loggedIn(name, target.startsWith(siteUrl()) ? target : siteUrl()));
        return;
    }
    // First step, from the client: the chat login buys a pass code.
    const std::optional<Account> account =
        value(query, u"client"_s) == u"passwd"
            ? m_accounts.verify(value(query, u"mb_id"_s), value(query, u"mb_password"_s))
            : std::nullopt;
    if (!account) {
        sendText(std::move(responder), QString(), Status::Forbidden);
        return;
    }
    sendText(std::move(responder), issuePassCode(account->name));
}

QString WebService::issuePassCode(const QString &name)
{
    std::erase_if(m_passCodes, [](const auto &entry) { return entry.second.expiry.hasExpired(); });
    while (m_passCodes.size() >= kMaxPassCodes) {
        auto oldest = std::min_element(m_passCodes.begin(), m_passCodes.end(), [](const auto &a, const auto &b) {
            return a.second.expiry.deadline() < b.second.expiry.deadline();
        });
        m_passCodes.erase(oldest);
    }
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString code;
    for (quint32 word : words)
        code += u"%1"_s.arg(word, 8, 16, QChar(u'0'));
    m_passCodes.emplace(code, PassCode{name, QDeadlineTimer(m_config.passCodeLife)});
    return code;
}

void WebService::updates(const QString &relative, const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    if (relative == u"update.php") {
        if (value(request.query(), u"mode"_s) != u"install") {
            sendText(std::move(responder), QString(), Status::BadRequest);
            return;
        }
        m_listFetched = true;
        sendBytes(std::move(responder), "text/plain; charset=utf-8"_ba, m_updates.listing());
        return;
    }
    const std::optional<QString> path = m_updates.resolve(relative);
    QFile file(path.value_or(QString()));
    if (!path || !file.open(QIODevice::ReadOnly)) {
        sendPage(std::move(responder), Pages::notFound(), Status::NotFound);
        return;
    }
    sendBytes(std::move(responder), "application/octet-stream"_ba, file.readAll());
}
