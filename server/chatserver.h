#pragma once

#include "accounts.h"
#include "chatwire.h"
#include "resources.h"
#include "worklane.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;
struct StreetInfo;

// The chat service: accounts, the streets of the city with the avatars and items on them, chat,
// notices and the optional regulars (bots) who keep the streets alive. Everything runs on the thread
// that owns it; a client is never dropped in the middle of a handler, only from the event loop, so
// nothing a client sends can pull the ground from under another client's handling.
class ChatServer : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        bool bots = false;
        // How long a message without a following CR LF may wait for the rest of its last field.
        std::chrono::milliseconds quiet{10};
        std::chrono::milliseconds noticeEvery{std::chrono::minutes(2)};
        std::chrono::milliseconds botTick{std::chrono::milliseconds(2500)};
        std::chrono::milliseconds itemEvery{std::chrono::seconds(40)};
        // Connections open at once. When all are taken, a newcomer takes the place of the connection
        // that has waited longest without logging in; only when every one is logged in is it turned away.
        int maxClients = 500;
        // From connecting to a successful login (the user types at the login window meanwhile).
        std::chrono::milliseconds loginWithin{std::chrono::minutes(2)};
        // How long input may wait without becoming a whole message, so a sender cannot dribble forever.
        std::chrono::milliseconds messageWithin{std::chrono::seconds(10)};
        // How long a connection being closed may take to receive its last messages.
        std::chrono::milliseconds closeWithin{std::chrono::seconds(5)};
        // Talk lines a client may send: a burst, then a steady rate; the rest are dropped, and a
        // client that keeps sending past its share this long is disconnected.
        int talkBurst = 20;
        double talksPerSecond = 5;
        std::chrono::milliseconds floodingFor{std::chrono::seconds(10)};
    };

    // The most a client may leave unread before it is dropped.
    static constexpr qint64 kMaxBacklog = 1024 * 1024;
    static constexpr int kMaxFailedLogins = 5;
    static constexpr int kMaxTalk = 200;
    static constexpr int kItemsPerStreet = 5;
    // Input taken from one client per turn of the event loop; the rest waits for its next turn.
    static constexpr qint64 kReadSlice = 8 * 1024;

    ChatServer(AccountStore &accounts, const StreetResources &resources, Config config, QObject *parent = nullptr);
    ~ChatServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

    int connectionCount() const { return int(m_sessions.size()); }
    // Names of the avatars on a street, in slot order.
    QStringList namesOn(int area) const;

private:
    struct Session;
    struct Resident;
    struct Item
    {
        QString img;
        QString title;
        int x = 0;
        int y = 0;
    };
    struct Street
    {
        const StreetInfo *info = nullptr;
        std::map<int, Resident *> avatars; // by slot
        std::map<int, Item> items;         // by slot
        int shopVisits = 0;
    };

    void accept();
    void readFrom(quint64 id);
    // The client has gone or failed: what it sent before is carried out, then the session ends.
    void endOfInput(quint64 id);
    bool allowed(Session &session, const ChatWire::ClientMessage &message);
    void handle(Session &session, bool atEnd);
    void dispatch(Session &session, const ChatWire::ClientMessage &message);
    void send(Session &session, const QByteArray &bytes);
    void sendToStreet(const Street &street, const QByteArray &bytes, const Resident *except = nullptr);
    void scheduleDrop(quint64 id);
    // Sends what is queued for the client, then closes; its avatar leaves the street at once.
    void hangUp(Session &session);
    void leave(Session &session);
    bool makeRoom();
    void drop(quint64 id);

    // Client messages.
    void login(Session &session, const QString &id, const QString &password);
    void checkNextLogin(Session &session);
    void startCheck(quint64 sessionId);
    void loggedIn(quint64 sessionId, const std::optional<Account> &account);
    void takeOver(Session &older);
    void walk(Resident &who, int x, int y);
    void talk(Resident &who, const QString &line);
    void hold(Session &session, int slot, const QString &x, const QString &y);
    void sale(Session &session);
    void enter(Session &session);
    void exitStreet(Session &session);
    void bus(Session &session, int area);
    void cast(Session &session, bool on);

    // Moving between streets.
    void arrive(Resident &who, int area, bool byTravel);
    void depart(Resident &who);
    void travel(Resident &who, int area);

    void notify(Session &session, const QString &text);
    void noticeTick();
    void itemTick();
    void botTick();
    void scatterItem(Street &street);
    void greet(quint64 residentId);
    void endStall(quint64 residentId);
    Resident *resident(quint64 residentId) const;

    QByteArray avatarMessage(const Resident &who) const;
    static QByteArray itemMessage(int slot, const Item &item);

    AccountStore &m_accounts;
    const StreetResources &m_resources;
    Config m_config;
    QTcpServer m_server;
    // Password checks are slow on purpose; they run here so the streets do not wait for them.
    WorkLane m_checks{2};
    QHash<QString, int> m_checksFor; // checks queued or running, by the id they try
    std::map<quint64, std::unique_ptr<Session>> m_sessions;
    std::vector<std::unique_ptr<Resident>> m_bots;
    QHash<quint64, Resident *> m_residents;
    std::map<int, Street> m_streets; // by area
    quint64 m_nextId = 1;
    int m_nextNotice = 0;
    QTimer m_noticeTimer;
    QTimer m_itemTimer;
    QTimer m_botTimer;
    QElapsedTimer m_clock;
};
