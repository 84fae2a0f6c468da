#pragma once

#include "localserver.h"
#include "wire.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

// The service running in the test's own process, on free ports of 127.0.0.1, with its data, a
// small resource tree and an update folder in a temporary directory.
class ServerFixture
{
public:
    // Test logins are checked at the least cost; the stored form is the same.
    static constexpr AccountStore::Cost kCost{1, 8 * 1024};
    static constexpr AccountStore::Cost kSlowCost{12, 64 * 1024 * 1024};

    struct Layout
    {
        bool bots = false;
        bool dataInUpdates = false; // the accounts file inside the update folder, at "data/"
        int extraAccounts = 0;      // "user1" / "pw1" and so on, beside the demo accounts
        bool oldVersionUntilUpdate = false;
        bool slowAccount = false; // "slow" / "slow1234", whose check takes long
        int maxConnections = 500; // on each port
        // Time limits, shortened so their effect shows within a test.
        std::chrono::milliseconds loginWithin{std::chrono::minutes(2)};
        std::chrono::milliseconds messageWithin{std::chrono::seconds(10)};
        std::chrono::milliseconds quiet{25}; // after which a chat line's last field counts as ended
        std::chrono::milliseconds requestWithin{std::chrono::seconds(10)};
        std::chrono::milliseconds floodingFor{std::chrono::seconds(10)};
        // What checking a password costs; the tests' own accounts are stored at the least cost.
        AccountStore::Cost passwordCost = kCost;
    };
    ServerFixture() : ServerFixture(Layout{}) {}
    explicit ServerFixture(Layout layout);

    bool isRunning() const { return m_running; }
    LocalServer &server() { return *m_server; }
    QString dir(const QString &name) const { return m_root.filePath(name); }
    QString url(const QString &path) const;

private:
    QTemporaryDir m_root;
    std::unique_ptr<LocalServer> m_server;
    bool m_running = false;
};

// Writes a resource tree with two bodies, a few layers, item pictures and music.
void writeStreetTree(const QString &root);

// One message as the client's scanner cut it.
struct Seen
{
    QString keyword;
    QStringList fields;
};

// A chat client for tests: sends the client's own message texts and reads what comes back with
// the client's own scanner, never blocking the server that runs in the same thread.
class ChatClient
{
public:
    ChatClient();

    bool connectTo(quint16 port);
    void send(const QString &text);
    void sendBytes(const QByteArray &bytes);

    // Sends the login and waits for "$Login" (true) or "$LoginFail" (false).
    bool login(const QString &id, const QString &password);

    // Waits for the next message, from the read position on, with this keyword for which `match`
    // holds, and moves the read position past it.
    std::optional<Seen> waitFor(const QString &keyword, const std::function<bool(const Seen &)> &match = {},
                                int timeoutMs = 5000);
    // Everything seen so far, and the read position within it.
    const QList<Seen> &seen() const { return m_seen; }
    qsizetype position() const { return m_next; }
    void skipSeen() { m_next = m_seen.size(); }

    bool waitForDisconnect(int timeoutMs = 5000);
    QTcpSocket &socket() { return m_socket; }

private:
    void pump();

    QTcpSocket m_socket;
    QStringDecoder m_decoder;
    Wire::Scanner m_scanner;
    QList<Seen> m_seen;
    qsizetype m_next = 0;
};

// One raw HTTP exchange, with the request target exactly as given (no client-side normalising).
struct RawReply
{
    int status = 0;
    QByteArray headers;
    QByteArray body;
};
RawReply rawGet(quint16 port, const QByteArray &target);
// Sends `request` as it is, optionally shuts the sending side after it, and returns every byte
// that comes back until the service closes the line.
QByteArray rawExchange(quint16 port, const QByteArray &request, bool shutSending = false, int timeoutMs = 10000);
// The whole body after `headers`, by its length or its chunks, once all of it is in `rest`.
std::optional<QByteArray> httpBody(const QByteArray &headers, const QByteArray &rest);
