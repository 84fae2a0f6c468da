#pragma once

#include "accounts.h"
#include "updatefolder.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHttpServer>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <map>

class QHttpServerRequest;
class QHttpServerResponder;
class GuardedTcpServer;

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
    };

    static constexpr int kMaxPassCodes = 1024;

    WebService(const AccountStore &accounts, Config config, std::function<quint16()> chatPort,
               QObject *parent = nullptr);
    ~WebService() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port);
    quint16 port() const { return m_port; }
    QString siteUrl() const;
    QString updateUrl() const;
    QString radioUrl() const;

private:
    struct PassCode
    {
        QString name;
        QDeadlineTimer expiry;
    };

    void answer(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    void chatApi(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    void webLogin(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    void updates(const QString &relative, const QHttpServerRequest &request, QHttpServerResponder &&responder);
    QString issuePassCode(const QString &name);

    const AccountStore &m_accounts;
    Config m_config;
    std::function<quint16()> m_chatPort;
    UpdateFolder m_updates;
    QHttpServer m_http;
    GuardedTcpServer *m_tcp = nullptr; // owned by m_http's QObject tree
    quint16 m_port = 0;
    std::map<QString, PassCode> m_passCodes;
    QByteArray m_radio;
    bool m_listFetched = false;
};
