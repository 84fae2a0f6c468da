#pragma once

#include "accounts.h"
#include "chatserver.h"
#include "options.h"
#include "resources.h"
#include "updatesignature.h"
#include "webservice.h"

#include <QObject>
#include <memory>

// The whole service in one object: accounts, the resource tree, the chat service and the web site,
// all on 127.0.0.1.
class LocalServer : public QObject
{
    Q_OBJECT
public:
    // Timing and cost that tests shorten. The options decide the chat's `bots` and both services'
    // connection limits.
    struct Tuning
    {
        ChatServer::Config chat;
        HttpServer::Limits web;
        AccountStore::Cost passwordCost;
    };

    explicit LocalServer(ServerOptions options, QObject *parent = nullptr);
    LocalServer(ServerOptions options, Tuning tuning, QObject *parent = nullptr);
    ~LocalServer() override;

    // Loads or creates the accounts and opens both ports. On failure `error` says why.
    bool start(QString *error = nullptr);

    quint16 webPort() const;
    quint16 chatPort() const;
    QString siteUrl() const;
    QString updateUrl() const;
    // The base64 public key the update list is signed with (after start).
    QString updatePublicKey() const { return QString::fromLatin1(m_signingKey.publicKey.toBase64()); }
    // One line that scripts read: "velko-localserver listening web=<port> chat=<port> site=<url>
    // update=<url> pubkey=<base64>".
    QString readyLine() const;

    const AccountStore &accounts() const { return m_accounts; }
    ChatServer *chat() const { return m_chat.get(); }
    WebService *web() const { return m_web.get(); }

private:
    ServerOptions m_options;
    Tuning m_tuning;
    AccountStore m_accounts;
    StreetResources m_resources;
    UpdateSignature::KeyPair m_signingKey;
    std::unique_ptr<ChatServer> m_chat;
    std::unique_ptr<WebService> m_web;
};
