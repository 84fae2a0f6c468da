#include "chatserver.h"

#include "descriptors.h"
#include "streetitems.h"
#include "streets.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using ChatWire::message;
using ChatWire::Request;

namespace {

// Colours travel as 24-bit numbers with red in the lowest byte.
constexpr int rgb(int r, int g, int b)
{
    return r | (g << 8) | (b << 16);
}

// Light colours: the chat log is dark green and speech bubbles are dark.
constexpr std::array kTalkColours{rgb(255, 255, 255), rgb(255, 236, 140), rgb(255, 182, 193), rgb(150, 210, 255),
                                  rgb(170, 240, 190), rgb(255, 200, 150), rgb(210, 190, 255), rgb(190, 255, 255),
                                  rgb(230, 230, 160), rgb(255, 170, 220)};
constexpr int kNoticeColour = rgb(255, 215, 90);

constexpr std::array kNotices{
    u"젤바네에 오신 것을 환영해요! 버스 정류장을 누르면 다른 동네로 갈 수 있어요.",
    u"길에 떨어진 물건을 주워서 판매 단추로 팔아 보세요.",
    u"햇살광장 분수대 찻집이 오늘도 문을 열었어요.",
    u"섬에서는 나가기 단추를 누르면 별빛항구로 돌아와요.",
    u"서로 따뜻한 말을 나눠요. 젤바네는 모두의 동네예요.",
    u"방송 단추를 누르면 젤바네 라디오를 들을 수 있어요.",
};

constexpr std::array kBotNames{u"다람쥐",   u"꼬마구름", u"민들레", u"초롱이", u"바람돌이", u"솜사탕",
                               u"해바라기", u"별똥별",   u"호두",   u"무지개", u"꽃순이",   u"모과",
                               u"산들바람", u"조약돌",   u"반딧불", u"복숭아"};

constexpr std::array kBotLines{
    u"오늘 날씨 참 좋다~",
    u"누구 같이 산책할 사람?",
    u"분수대 찻집 코코아 맛있더라",
    u"버스 타고 섬에 가 봤어?",
    u"여기 경치 좋네요",
    u"ㅎㅎ 반가워요",
    u"방금 곰 인형 주웠어!",
    u"시계탑 종소리 들었어요?",
    u"배고프다... 떡집 갈까",
    u"노을이 참 예쁘다",
    u"음악 좋다~",
    u"안녕하세요!",
};

constexpr std::array kGreetings{u"%1님, 어서 오세요!", u"%1님 안녕하세요~", u"와, %1님 오셨네요!"};

QRandomGenerator &dice()
{
    return *QRandomGenerator::global();
}

int between(int low, int high)
{
    return int(dice().bounded(low, high + 1));
}

template <typename List> QString anyOf(const List &list)
{
    return QString::fromUtf16(list[dice().bounded(int(list.size()))]);
}

QString flag(bool on)
{
    return on ? u"True"_s : u"False"_s;
}

template <typename Map> int freeSlot(const Map &taken)
{
    int slot = 1;
    for (const auto &entry : taken) {
        if (entry.first != slot)
            break;
        ++slot;
    }
    return slot;
}

// "을" after a closed Hangul syllable, "를" otherwise.
QString objectParticle(const QString &word)
{
    const char16_t last = word.isEmpty() ? u'a' : word.back().unicode();
    const bool closed = last >= 0xAC00 && last <= 0xD7A3 && (last - 0xAC00) % 28 != 0;
    return closed ? u"을"_s : u"를"_s;
}

// What a chat line may show: no control characters, no surrounding blanks, bounded length.
QString cleanLine(const QString &line, int maxLength)
{
    QString out;
    for (QChar c : line) {
        if (c.isPrint() || c == u' ')
            out += c;
    }
    return out.trimmed().left(maxLength);
}

// A bucket of `burst` tokens that refills at `perSecond`; each message takes one.
struct RateLimit
{
    double tokens = 0;
    double burst = 0;
    double perSecond = 0;
    qint64 lastMs = 0;

    bool take(qint64 nowMs)
    {
        tokens = std::min(burst, tokens + double(nowMs - lastMs) * perSecond / 1000.0);
        lastMs = nowMs;
        if (tokens < 1)
            return false;
        tokens -= 1;
        return true;
    }
};

// Walks, pick-ups, sales and travel: far more than hands can click, far less than a flood.
constexpr double kActionBurst = 40;
constexpr double kActionsPerSecond = 20;
// Gaps shorter than this between dropped messages count as one flood.
constexpr qint64 kFloodGapMs = 1000;
// After a wrong password a connection's next check waits this long, doubled for each further one.
constexpr qint64 kRetryWaitMs = 250;

} // namespace

struct ChatServer::Resident
{
    quint64 id = 0;
    QString name;
    int level = 1;
    StreetResources::Look look;
    int colour = kTalkColours[0];
    int area = -1;
    int slot = -1;
    int x = 0;
    int y = 0;
    bool stand = false;
    Session *session = nullptr; // none for the regulars the service plays itself
};

struct ChatServer::Session
{
    quint64 id = 0;
    QTcpSocket *socket = nullptr;
    ChatWire::Reader reader;
    QTimer quiet;
    QTimer loginDeadline;               // from connecting until logged in
    QTimer messageDeadline;             // while input waits without making a whole message
    std::unique_ptr<Resident> resident; // from a successful login on
    QString accountId;
    std::deque<std::pair<QString, QString>> logins; // id and password, answered in order
    bool checking = false;                          // the first of them is being checked
    int failedLogins = 0;
    int coins = 0;
    QStringList bag;
    bool closing = false;    // nothing more is read from it or sent to it
    bool dropQueued = false; // it goes at the event loop's next turn
    bool readQueued = false; // the rest of its input is taken at a later turn
    // Cleared when the session ends, so checks still waiting for it are skipped on their thread.
    std::shared_ptr<std::atomic_bool> alive = std::make_shared<std::atomic_bool>(true);
    RateLimit talks;
    RateLimit actions;
    qint64 floodSinceMs = -1;
    qint64 lastDropMs = 0;
    qint64 lastFailureMs = 0;
};

ChatServer::ChatServer(AccountStore &accounts, const StreetResources &resources, Config config, QObject *parent)
    : QObject(parent), m_accounts(accounts), m_resources(resources), m_config(config)
{
    m_config.maxClients = std::clamp(m_config.maxClients, 1, 100000);
    m_clock.start();
    Descriptors::prepareListener(m_server);
    for (const StreetInfo &info : Streets::all()) {
        Street &street = m_streets[info.area];
        street.info = &info;
        for (int i = between(2, 3); i > 0; --i)
            scatterItem(street);
    }
    connect(&m_server, &QTcpServer::newConnection, this, &ChatServer::accept);

    m_noticeTimer.setInterval(m_config.noticeEvery);
    connect(&m_noticeTimer, &QTimer::timeout, this, &ChatServer::noticeTick);
    m_noticeTimer.start();
    m_itemTimer.setInterval(m_config.itemEvery);
    connect(&m_itemTimer, &QTimer::timeout, this, &ChatServer::itemTick);
    m_itemTimer.start();

    if (m_config.bots) {
        qsizetype nextName = 0;
        for (const StreetInfo &info : Streets::all()) {
            if (!info.busy)
                continue;
            for (int i = info.area == Streets::kArrival ? 4 : 2; i > 0 && nextName < qsizetype(kBotNames.size()); --i) {
                auto bot = std::make_unique<Resident>();
                bot->id = m_nextId++;
                bot->name = QString::fromUtf16(kBotNames[nextName++]);
                bot->level = between(1, 10);
                bot->look = m_resources.look(quint32(qHash(bot->name)));
                bot->colour = kTalkColours[std::size_t(nextName) % kTalkColours.size()];
                m_residents.insert(bot->id, bot.get());
                arrive(*bot, info.area, false);
                m_bots.push_back(std::move(bot));
            }
        }
        m_botTimer.setInterval(m_config.botTick);
        connect(&m_botTimer, &QTimer::timeout, this, &ChatServer::botTick);
        m_botTimer.start();
    }
}

ChatServer::~ChatServer()
{
    // A check still running would post its answer to this object; it is discarded with it.
    m_checks.waitForDone();
    m_server.close();
    for (auto &[id, session] : m_sessions) {
        session->socket->disconnect(this);
        session->socket->abort();
        delete session->socket;
    }
}

bool ChatServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

QStringList ChatServer::namesOn(int area) const
{
    QStringList names;
    if (auto it = m_streets.find(area); it != m_streets.end()) {
        for (const auto &[slot, who] : it->second.avatars)
            names.append(who->name);
    }
    return names;
}

// ---- connections ------------------------------------------------------------------------------

void ChatServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (!makeRoom()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        // Chat lines are small and wanted at once: none waits for the previous one's acknowledgement.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Beyond this the system holds the client's input, and a flood slows its own sender.
        socket->setReadBufferSize(ChatWire::Reader::kMaxBuffer);
        const quint64 id = m_nextId++;
        auto session = std::make_unique<Session>();
        session->id = id;
        session->socket = socket;
        const qint64 now = m_clock.elapsed();
        session->talks =
            RateLimit{double(m_config.talkBurst), double(m_config.talkBurst), m_config.talksPerSecond, now};
        session->actions = RateLimit{kActionBurst, kActionBurst, kActionsPerSecond, now};
        session->quiet.setSingleShot(true);
        session->quiet.setInterval(m_config.quiet);
        connect(&session->quiet, &QTimer::timeout, this, [this, id] {
            if (auto it = m_sessions.find(id); it != m_sessions.end() && !it->second->closing)
                handle(*it->second, true);
        });
        const auto hangUpLate = [this, id] {
            if (auto it = m_sessions.find(id); it != m_sessions.end())
                hangUp(*it->second);
        };
        session->loginDeadline.setSingleShot(true);
        session->loginDeadline.setInterval(m_config.loginWithin);
        connect(&session->loginDeadline, &QTimer::timeout, this, hangUpLate);
        session->loginDeadline.start();
        session->messageDeadline.setSingleShot(true);
        session->messageDeadline.setInterval(m_config.messageWithin);
        connect(&session->messageDeadline, &QTimer::timeout, this, hangUpLate);
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { readFrom(id); });
        // A client that hangs up right after its last message still has that message carried out;
        // the error that tells of a closed line comes first, and the disconnected signal after it.
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { endOfInput(id); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                endOfInput(id);
        });
        m_sessions.emplace(id, std::move(session));
    }
}

bool ChatServer::makeRoom()
{
    if (int(m_sessions.size()) < m_config.maxClients)
        return true;
    // Those about to go have given up their place already.
    const auto going =
        std::count_if(m_sessions.begin(), m_sessions.end(), [](const auto &entry) { return entry.second->dropQueued; });
    if (int(m_sessions.size() - going) < m_config.maxClients)
        return true;
    // Sessions are kept in the order they connected: the first one not logged in has waited longest.
    for (auto &[id, session] : m_sessions) {
        if (!session->resident && !session->closing) {
            scheduleDrop(id);
            return true;
        }
    }
    return false;
}

void ChatServer::readFrom(quint64 id)
{
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return;
    Session &session = *it->second;
    session.readQueued = false;
    // One slice per turn: a client that sends a flood waits its turn like everyone else.
    qint64 slice = kReadSlice;
    while (!session.closing && slice > 0 && session.socket->bytesAvailable() > 0) {
        const qint64 room = ChatWire::Reader::kMaxBuffer - session.reader.pending().size();
        if (room <= 0) {
            scheduleDrop(id); // a message larger than any client would send
            return;
        }
        const QByteArray bytes = session.socket->read(std::min(room, slice));
        slice -= bytes.size();
        session.reader.append(bytes);
        handle(session, false);
    }
    if (session.closing)
        return;
    if (session.socket->bytesAvailable() > 0 && !session.readQueued) {
        session.readQueued = true;
        QMetaObject::invokeMethod(
            this, [this, id] { readFrom(id); }, Qt::QueuedConnection);
    }
    if (!session.reader.pending().isEmpty())
        session.quiet.start();
}

void ChatServer::endOfInput(quint64 id)
{
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return;
    Session &session = *it->second;
    // All that is left is what the system had already taken in: bounded by the read buffer.
    while (!session.closing && session.socket->bytesAvailable() > 0) {
        const qint64 room = ChatWire::Reader::kMaxBuffer - session.reader.pending().size();
        if (room <= 0)
            break;
        session.reader.append(session.socket->read(std::min(room, kReadSlice)));
        handle(session, false);
    }
    if (!session.closing)
        handle(session, true);
    scheduleDrop(id);
}

void ChatServer::handle(Session &session, bool atEnd)
{
    const std::vector<ChatWire::ClientMessage> messages = session.reader.take(atEnd);
    // The time limit runs while input waits and no message comes of it.
    if (session.reader.pending().isEmpty())
        session.messageDeadline.stop();
    else if (!messages.empty() || !session.messageDeadline.isActive())
        session.messageDeadline.start();
    for (const ChatWire::ClientMessage &m : messages) {
        if (session.closing)
            return;
        dispatch(session, m);
    }
}

void ChatServer::dispatch(Session &session, const ChatWire::ClientMessage &m)
{
    if (!session.resident) {
        if (m.kind == Request::Login)
            login(session, m.fields.value(0), m.fields.value(1));
        return;
    }
    if (!allowed(session, m))
        return;
    Resident &who = *session.resident;
    switch (m.kind) {
    case Request::Login:
        break; // already logged in
    case Request::Walk:
        walk(who, *ChatWire::position(m.fields[0]), *ChatWire::position(m.fields[1]));
        break;
    case Request::Talk:
        talk(who, m.fields[0]);
        break;
    case Request::Hold:
        hold(session, *ChatWire::number(m.fields[0]), m.fields[1], m.fields[2]);
        break;
    case Request::CastOn:
    case Request::CastOff:
        cast(session, m.kind == Request::CastOn);
        break;
    case Request::Sale:
        sale(session);
        break;
    case Request::Enter:
        enter(session);
        break;
    case Request::Exit:
        exitStreet(session);
        break;
    case Request::Bus:
        bus(session, *ChatWire::number(m.fields[1]));
        break;
    }
}

bool ChatServer::allowed(Session &session, const ChatWire::ClientMessage &m)
{
    if (m.kind == Request::Login)
        return true;
    const qint64 now = m_clock.elapsed();
    if ((m.kind == Request::Talk ? session.talks : session.actions).take(now))
        return true;
    // Past its share: dropped. One that keeps it up is cut off, and only it.
    if (session.floodSinceMs < 0 || now - session.lastDropMs > kFloodGapMs)
        session.floodSinceMs = now;
    session.lastDropMs = now;
    if (now - session.floodSinceMs >= m_config.floodingFor.count())
        hangUp(session);
    return false;
}

void ChatServer::send(Session &session, const QByteArray &bytes)
{
    if (session.closing)
        return;
    session.socket->write(bytes);
    if (session.socket->bytesToWrite() > kMaxBacklog)
        scheduleDrop(session.id); // it stopped reading; do not hoard for it
}

void ChatServer::sendToStreet(const Street &street, const QByteArray &bytes, const Resident *except)
{
    for (const auto &[slot, who] : street.avatars) {
        if (who != except && who->session)
            send(*who->session, bytes);
    }
}

void ChatServer::scheduleDrop(quint64 id)
{
    auto it = m_sessions.find(id);
    if (it == m_sessions.end() || it->second->dropQueued)
        return;
    Session &session = *it->second;
    session.closing = true;
    session.dropQueued = true;
    session.alive->store(false);
    session.quiet.stop();
    session.loginDeadline.stop();
    session.messageDeadline.stop();
    QMetaObject::invokeMethod(
        this, [this, id] { drop(id); }, Qt::QueuedConnection);
}

void ChatServer::hangUp(Session &session)
{
    if (session.closing)
        return;
    leave(session);
    session.closing = true;
    session.alive->store(false);
    session.logins.clear();
    session.quiet.stop();
    session.loginDeadline.stop();
    session.messageDeadline.stop();
    QTcpSocket *socket = session.socket;
    // Closing waits for what is queued to be written; the disconnected signal then drops the session.
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        scheduleDrop(session.id);
        return;
    }
    QTimer::singleShot(m_config.closeWithin, this, [this, id = session.id] { scheduleDrop(id); });
}

void ChatServer::leave(Session &session)
{
    if (!session.resident)
        return;
    depart(*session.resident);
    m_residents.remove(session.resident->id);
    session.resident.reset();
}

void ChatServer::drop(quint64 id)
{
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return;
    Session &session = *it->second;
    leave(session);
    session.socket->disconnect(this);
    session.socket->abort();
    session.socket->deleteLater();
    m_sessions.erase(it);
}

// ---- client messages --------------------------------------------------------------------------

void ChatServer::login(Session &session, const QString &id, const QString &password)
{
    // Every login gets its answer, in order. More than the failures still allowed cannot all be
    // answered before the line is closed, so they are not kept.
    if (qsizetype(session.logins.size()) >= kMaxFailedLogins - session.failedLogins)
        return;
    session.logins.emplace_back(id, password);
    checkNextLogin(session);
}

void ChatServer::checkNextLogin(Session &session)
{
    if (session.checking || session.closing || session.logins.empty())
        return;
    const QString &id = session.logins.front().first;
    if (id.size() > 64 || session.logins.front().second.size() > 256) {
        session.logins.pop_front();
        loggedIn(session.id, std::nullopt);
        return;
    }
    // One check at a time per connection. Wrong passwords slow down their own connection and the
    // account they tried, nobody else's.
    session.checking = true;
    qint64 wait = m_accounts.waitBeforeCheck(id).count();
    if (session.failedLogins > 0) {
        const qint64 retryAt = session.lastFailureMs + (kRetryWaitMs << (session.failedLogins - 1));
        wait = std::max(wait, retryAt - m_clock.elapsed());
    }
    // Started from the event loop, once the rest of what arrived with it has been read: a pile of
    // guesses in one write is seen as one.
    QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, wait)), this,
                       [this, sessionId = session.id] { startCheck(sessionId); });
}

void ChatServer::startCheck(quint64 sessionId)
{
    auto found = m_sessions.find(sessionId);
    if (found == m_sessions.end() || found->second->closing)
        return;
    Session &session = *found->second;
    const auto [id, password] = session.logins.front();
    session.logins.pop_front();
    // A connection's first try goes before retries and before guesses sent in a pile, and an
    // account under attack, or tried by many at once, waits behind the others.
    int &inFlight = m_checksFor[id];
    const int priority = -(2 * session.failedLogins + int(session.logins.size()) +
                           std::min(m_accounts.recentFailures(id), 10) + std::min(inFlight, 50));
    ++inFlight;
    m_checks.start(
        [this, sessionId, alive = session.alive, id = id, password = password] {
            // Nobody waits for the answer of a connection that has gone.
            const bool wanted = alive->load();
            std::optional<Account> account = wanted ? m_accounts.verify(id, password) : std::nullopt;
            QMetaObject::invokeMethod(
                this,
                [this, sessionId, id, account, wanted] {
                    if (auto it = m_checksFor.find(id); it != m_checksFor.end() && --it.value() <= 0)
                        m_checksFor.erase(it);
                    if (!wanted)
                        return;
                    if (account)
                        m_accounts.recordSuccess(id);
                    else
                        m_accounts.recordFailure(id);
                    loggedIn(sessionId, account);
                },
                Qt::QueuedConnection);
        },
        priority);
}

void ChatServer::loggedIn(quint64 sessionId, const std::optional<Account> &account)
{
    auto found = m_sessions.find(sessionId);
    if (found == m_sessions.end() || found->second->closing)
        return;
    Session &session = *found->second;
    session.checking = false;
    if (!account) {
        session.lastFailureMs = m_clock.elapsed();
        send(session, message(u"$LoginFail"));
        if (++session.failedLogins >= kMaxFailedLogins)
            hangUp(session); // after the answer has gone out
        else
            checkNextLogin(session);
        return;
    }
    session.logins.clear(); // logins after a successful one find the user already in
    session.loginDeadline.stop();
    // The same account logged in elsewhere: the newer connection takes over, as a user who lost
    // the line or moved to another computer expects, and the older one is told why it ends.
    for (auto &[otherId, other] : m_sessions) {
        if (other.get() != &session && other->resident && other->accountId == account->id)
            takeOver(*other);
    }
    session.accountId = account->id;
    session.resident = std::make_unique<Resident>();
    Resident &who = *session.resident;
    who.id = m_nextId++;
    who.name = account->name;
    who.level = account->level;
    who.look = m_resources.look(quint32(qHash(account->id)));
    who.colour = kTalkColours[qHash(account->id) % kTalkColours.size()];
    who.session = &session;
    m_residents.insert(who.id, &who);
    send(session, message(u"$Login"));
    arrive(who, Streets::kArrival, false);
}

void ChatServer::takeOver(Session &older)
{
    notify(older, u"다른 곳에서 같은 아이디로 접속해서 이 연결을 닫아요."_s);
    hangUp(older);
}

void ChatServer::walk(Resident &who, int x, int y)
{
    who.x = std::clamp(x, Streets::kLeft, Streets::kRight);
    who.y = std::clamp(y, Streets::kTop, Streets::kBottom);
    sendToStreet(m_streets[who.area], avatarMessage(who));
}

void ChatServer::talk(Resident &who, const QString &line)
{
    const QString text = cleanLine(line, kMaxTalk);
    if (text.isEmpty())
        return;
    sendToStreet(m_streets[who.area], message(u"$Talk", {QString::number(who.colour), who.name, text}));
    for (auto &[id, session] : m_sessions) {
        if (session->resident && session->resident.get() != &who && text.contains(session->resident->name))
            send(*session, message(u"$Flash"));
    }
}

void ChatServer::hold(Session &session, int slot, const QString &x, const QString &y)
{
    Resident &who = *session.resident;
    Street &street = m_streets[who.area];
    auto it = street.items.find(slot);
    // The position tells this item from a newer one that took over a freed slot.
    if (it == street.items.end() || ChatWire::position(x) != it->second.x || ChatWire::position(y) != it->second.y) {
        notify(session, u"앗, 누군가 먼저 주워 갔어요."_s);
        return;
    }
    const QString title = it->second.title;
    street.items.erase(it);
    sendToStreet(street, message(u"$cItem", {QString::number(slot)}));
    session.bag.append(title);
    send(session, message(u"$Eft", {QString::number(m_resources.effect(1))}));
    notify(session, title + objectParticle(title) + u" 주웠어요! 판매 단추를 누르면 팔 수 있어요."_s);
}

void ChatServer::sale(Session &session)
{
    if (session.bag.isEmpty()) {
        notify(session, u"팔 물건이 없어요. 길에 떨어진 물건을 주워 보세요."_s);
        return;
    }
    int earned = 0;
    for (qsizetype i = 0; i < session.bag.size(); ++i)
        earned += between(3, 12);
    const qsizetype count = session.bag.size();
    session.bag.clear();
    session.coins += earned;
    Resident &who = *session.resident;
    send(session, message(u"$Bn", {QString::number(session.coins)}));
    send(session, message(u"$Eft", {QString::number(m_resources.effect(2))}));
    notify(session, u"물건 %1개를 팔아 별 %2개를 받았어요."_s.arg(count).arg(earned));
    // A stall stands under the seller for a while.
    who.stand = true;
    sendToStreet(m_streets[who.area], avatarMessage(who));
    QTimer::singleShot(std::chrono::seconds(8), this, [this, id = who.id] { endStall(id); });
}

void ChatServer::enter(Session &session)
{
    Street &street = m_streets[session.resident->area];
    const QString shop = Streets::shop(*street.info);
    if (shop.isEmpty()) {
        notify(session, u"이 거리에는 들어갈 곳이 없어요."_s);
        return;
    }
    ++street.shopVisits;
    send(session, message(u"$Sound", {QString::number(m_resources.characterSound(0))}));
    notify(session, u"%1에 들렀어요. 오늘 %2번째 손님이에요!"_s.arg(shop).arg(street.shopVisits));
}

void ChatServer::exitStreet(Session &session)
{
    Resident &who = *session.resident;
    const StreetInfo &here = *m_streets[who.area].info;
    if (!here.exit) {
        notify(session, u"여기서는 나갈 곳이 없어요. 버스를 타 보세요."_s);
        return;
    }
    travel(who, here.exitTo);
}

void ChatServer::bus(Session &session, int area)
{
    Resident &who = *session.resident;
    if (!m_streets[who.area].info->bus) {
        notify(session, u"이곳에는 버스 정류장이 없어요. 나가기 단추로 항구에 돌아가세요."_s);
        return;
    }
    if (!Streets::byArea(area)) {
        notify(session, u"그곳으로 가는 버스는 없어요."_s);
        return;
    }
    travel(who, area);
}

void ChatServer::cast(Session &session, bool on)
{
    notify(session, on ? u"젤바네 라디오를 켰어요. 좋은 음악과 함께하세요!"_s : u"라디오를 껐어요."_s);
}

// ---- streets ----------------------------------------------------------------------------------

void ChatServer::arrive(Resident &who, int area, bool byTravel)
{
    Street &street = m_streets[area];
    who.area = area;
    who.slot = freeSlot(street.avatars);
    who.x = between(Streets::kLeft, Streets::kRight);
    who.y = between(Streets::kTop + 600, Streets::kBottom);
    who.stand = false;
    street.avatars.emplace(who.slot, &who);

    if (Session *session = who.session) {
        const StreetInfo &info = *street.info;
        QByteArray block = message(u"$Map", {QString::number(area), Streets::name(info), m_resources.musicFor(area),
                                             flag(info.bus), flag(info.exit)});
        block += message(u"$Enter", {flag(!Streets::shop(info).isEmpty())});
        block += message(u"$Bn", {QString::number(session->coins)});
        for (const auto &[slot, present] : street.avatars)
            block += avatarMessage(*present);
        for (const auto &[slot, item] : street.items)
            block += itemMessage(slot, item);
        if (byTravel)
            block += message(u"$Eft", {QString::number(m_resources.effect(0))});
        block += message(u"$Talk", {QString::number(kNoticeColour), u"[]"_s, Streets::name(info) + u"에 왔어요."_s});
        send(*session, block);

        const bool regularsHere = std::any_of(street.avatars.begin(), street.avatars.end(),
                                              [](const auto &entry) { return !entry.second->session; });
        if (regularsHere)
            QTimer::singleShot(between(1000, 2500), this, [this, id = who.id] { greet(id); });
    }
    sendToStreet(street, avatarMessage(who), &who);
}

void ChatServer::depart(Resident &who)
{
    auto it = m_streets.find(who.area);
    if (it == m_streets.end())
        return;
    it->second.avatars.erase(who.slot);
    sendToStreet(it->second, message(u"$cAvatar", {QString::number(who.slot)}));
    who.area = -1;
    who.slot = -1;
}

void ChatServer::travel(Resident &who, int area)
{
    depart(who);
    arrive(who, area, true);
}

void ChatServer::notify(Session &session, const QString &text)
{
    send(session, message(u"$Talk", {QString::number(kNoticeColour), u"[]"_s, text}));
}

void ChatServer::noticeTick()
{
    const QString text = QString::fromUtf16(kNotices[m_nextNotice++ % kNotices.size()]);
    for (auto &[id, session] : m_sessions) {
        if (session->resident)
            notify(*session, text);
    }
}

void ChatServer::itemTick()
{
    std::vector<Street *> sparse;
    for (auto &[area, street] : m_streets) {
        if (int(street.items.size()) < kItemsPerStreet)
            sparse.push_back(&street);
    }
    if (!sparse.empty())
        scatterItem(*sparse[dice().bounded(int(sparse.size()))]);
}

void ChatServer::scatterItem(Street &street)
{
    // Only things whose picture the street tree holds, each under the name of what its picture shows.
    const QStringList pictures = m_resources.itemPictures();
    std::vector<const ItemInfo *> present;
    for (const ItemInfo &info : StreetItems::all()) {
        if (pictures.contains(QString::number(info.picture)))
            present.push_back(&info);
    }
    const ItemInfo &info = present.empty() ? StreetItems::all().front() : *present[dice().bounded(int(present.size()))];
    Item item{QString::number(info.picture), StreetItems::name(info), between(Streets::kLeft, Streets::kRight),
              between(Streets::kTop + 300, Streets::kBottom)};
    const int slot = freeSlot(street.items);
    street.items.emplace(slot, item);
    sendToStreet(street, itemMessage(slot, item));
}

void ChatServer::botTick()
{
    for (const auto &bot : m_bots) {
        const quint32 roll = dice().bounded(100u);
        if (roll < 20) {
            walk(*bot, bot->x + between(-1800, 1800), bot->y + between(-900, 900));
        } else if (roll < 26) {
            const Street &street = m_streets[bot->area];
            const bool company = std::any_of(street.avatars.begin(), street.avatars.end(),
                                             [&](const auto &entry) { return entry.second != bot.get(); });
            if (company)
                talk(*bot, anyOf(kBotLines));
        }
    }
}

void ChatServer::greet(quint64 residentId)
{
    Resident *newcomer = resident(residentId);
    if (!newcomer)
        return;
    std::vector<Resident *> regulars;
    for (const auto &[slot, who] : m_streets[newcomer->area].avatars) {
        if (!who->session)
            regulars.push_back(who);
    }
    if (!regulars.empty())
        talk(*regulars[dice().bounded(int(regulars.size()))], anyOf(kGreetings).arg(newcomer->name));
}

void ChatServer::endStall(quint64 residentId)
{
    Resident *who = resident(residentId);
    if (!who || !who->stand)
        return;
    who->stand = false;
    sendToStreet(m_streets[who->area], avatarMessage(*who));
}

ChatServer::Resident *ChatServer::resident(quint64 residentId) const
{
    Resident *who = m_residents.value(residentId);
    return who && who->area >= 0 ? who : nullptr;
}

QByteArray ChatServer::avatarMessage(const Resident &who) const
{
    const auto &l = who.look.layers;
    return message(u"$Avatar", {QString::number(who.slot), who.name, QString::number(who.level), QString::number(who.x),
                                QString::number(who.y), QString::number(who.look.body), l[0], l[1], l[2], l[3], l[4],
                                who.stand ? u"1"_s : u"0"_s});
}

QByteArray ChatServer::itemMessage(int slot, const Item &item)
{
    return message(u"$Item",
                   {QString::number(slot), item.img, item.title, QString::number(item.x), QString::number(item.y)});
}
