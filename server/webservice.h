#pragma once

#include "accounts.h"
#include "httpserver.h"
#include "listversion.h"
#include "updatefolder.h"
#include "worklane.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The web site on 127.0.0.1: the chat API queries ("zelvanew/velko.php"), the notice page, the
// board and join pages, the web login that turns a chat login into a one-time pass code, the
// broadcast's tune and the update folder ("update/").
class WebService : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        QString updatesDir;
        QString dataDir; // never listed or served, even when it lies inside the update folder
        std::chrono::seconds passCodeLife{std::chrono::minutes(2)};
        bool oldVersionUntilUpdate = false; // see ServerOptions
        HttpServer::Limits limits;
        // The update list is signed with it; without one it carries only the files' hashes.
        QByteArray signingKey;
    };

    static constexpr int kMaxPassCodes = 1024;
    // Web logins waiting for their check at once; more are told to come back later.
    static constexpr int kMaxWaitingLogins = 64;

    WebService(AccountStore &accounts, Config config, std::function<quint16()> chatPort, QObject *parent = nullptr);
    ~WebService() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port);
    quint16 port() const { return m_port; }
    QString siteUrl() const;
    QString updateUrl() const;
    QString radioUrl() const;

    int connectionCount() const { return m_http.connectionCount(); }
    // The version of the update list last built (kept in the data folder).
    qint64 listVersion() const { return m_versions.current(); }
    qint64 queuedBytes() const { return m_http.queuedBytes(); }

private:
    struct PassCode
    {
        QString name;
        QDeadlineTimer expiry;
    };

    void answer(const HttpRequest &request, HttpResponder &&responder);
    void chatApi(const HttpRequest &request, HttpResponder &&responder);
    void webLogin(const HttpRequest &request, HttpResponder &&responder);
    void checkWebLogin(const QString &id, const QString &password, std::shared_ptr<HttpResponder> waiting);
    void webLoginChecked(const QString &id, const std::optional<Account> &account, HttpResponder &responder);
    void updates(const QString &relative, const HttpRequest &request, HttpResponder &&responder);
    void sendListing(HttpResponder &&responder);
    void buildListing();
    void listingBuilt(const QByteArray &listing);
    QString issuePassCode(const QString &name);

    AccountStore &m_accounts;
    Config m_config;
    std::function<quint16()> m_chatPort;
    UpdateFolder m_updates;
    ListVersion m_versions;
    HttpServer m_http;
    quint16 m_port = 0;
    std::map<QString, PassCode> m_passCodes;
    QByteArray m_radio;
    bool m_listFetched = false;
    // Password checks and walks through the update folder are slow; they run beside the event loop
    // so the chat, which shares this thread, does not wait for them, and each in a lane of its own
    // so a storm of logins does not hold up the update list.
    WorkLane m_logins{2};
    WorkLane m_listings{1};
    int m_waitingLogins = 0;
    // Asked for the list while one is being built: they get the next one, which sees their moment.
    std::vector<HttpResponder> m_listingNow;
    std::vector<HttpResponder> m_listingNext;
};
