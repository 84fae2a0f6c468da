/*
 * Builds and starts the whole local service. The constructor lets the options set the chat's bots
 * and both connection limits. start runs in a fixed order: load the signing key, fit the
 * connection limits to the descriptor budget, open the chat port, open the web port (the web
 * service learns the chat port through a callback), then load the accounts. Any failure returns
 * false with a message. Before start has built a service, its accessors return 0 or an empty
 * string.
 */
#include "localserver.h"

#include "descriptors.h"
#include "signingkey.h"

#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

LocalServer::LocalServer(ServerOptions options, QObject *parent) : LocalServer(std::move(options), Tuning(), parent) {}

LocalServer::LocalServer(ServerOptions options, Tuning tuning, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_tuning(tuning),
      m_accounts(m_options.dataDir, m_tuning.passwordCost), m_resources(m_options.streetDir)
{
    // The options override whatever the tuning held for these fields.
    m_tuning.chat.bots = m_options.bots;
    m_tuning.chat.maxClients = m_options.maxConnections;
    m_tuning.web.maxConnections = m_options.maxConnections;
}

LocalServer::~LocalServer() = default;

bool LocalServer::start(QString *error)
{
    // The signing key first (one small file), so that every list the web service serves is signed.
    QString why;
    const std::optional<UpdateSignature::KeyPair> key = SigningKey::loadOrCreate(m_options.dataDir, &why);
    if (!key) {
        if (error)
            *error = why;
        return false;
    }
    m_signingKey = *key;
    // Never more connections than there are descriptors for: an accepted connection always has
    // room for the file it asks for.
    const Descriptors::Budget budget = Descriptors::fit({m_tuning.chat.maxClients, m_tuning.web.maxConnections});
    // A warning is printed only when the budget cuts either limit.
    if (budget.chatConnections < m_tuning.chat.maxClients || budget.webConnections < m_tuning.web.maxConnections) {
        QTextStream(stderr) << u"velko-localserver: the limit of open files allows %1 chat and %2 web connections"_s
                                   .arg(budget.chatConnections)
                                   .arg(budget.webConnections)
                            << Qt::endl;
    }
    // The limits are set before either server is built, so both start with the reduced values.
    m_tuning.chat.maxClients = budget.chatConnections;
    m_tuning.web.maxConnections = budget.webConnections;
    // The ports open next: whoever knocks while the accounts are still being set up waits in the
    // queue instead of finding nobody there.
    m_chat = std::make_unique<ChatServer>(m_accounts, m_resources, m_tuning.chat);
    if (!m_chat->listen(m_options.chatPort)) {
        if (error)
            *error = u"chat port %1: "_s.arg(m_options.chatPort) + m_chat->errorString();
        return false;
    }
    m_web = std::make_unique<WebService>(m_accounts,
                                         WebService::Config{m_options.updatesDir, m_options.dataDir,
                                                            std::chrono::minutes(2), m_options.oldVersionUntilUpdate,
                                                            m_tuning.web, m_signingKey.secretKey},
                                         [chat = m_chat.get()] { return chat->port(); });
    if (!m_web->listen(m_options.webPort)) {
        if (error)
            *error = u"web port %1: cannot listen on 127.0.0.1"_s.arg(m_options.webPort);
        return false;
    }
    // Accounts are loaded last; if loading fails, both ports are already open, but start still
    // returns false.
    if (!m_accounts.load(&why)) {
        if (error)
            *error = u"accounts: "_s + why;
        return false;
    }
    return true;
}

quint16 LocalServer::webPort() const
{
    // 0 until the web service has been built.
    return m_web ? m_web->port() : 0;
}

quint16 LocalServer::chatPort() const
{
    return m_chat ? m_chat->port() : 0;
}

QString LocalServer::siteUrl() const
{
    return m_web ? m_web->siteUrl() : QString();
}

QString LocalServer::updateUrl() const
{
    return m_web ? m_web->updateUrl() : QString();
}

QString LocalServer::readyLine() const
{
    return u"velko-localserver listening web=%1 chat=%2 site=%3 update=%4 pubkey=%5"_s.arg(webPort())
        .arg(chatPort())
        .arg(siteUrl(), updateUrl(), updatePublicKey());
}
