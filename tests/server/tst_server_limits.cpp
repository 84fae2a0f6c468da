/*
 * Pushes the service to its limits on both ports: clients that never read, send a byte at a time,
 * stay silent, flood talks or wrong logins, or connect in bursts, and a separate service process
 * run with few open files. Most tests build their own ServerFixture with a Layout whose time
 * limits or counts are shortened, so each effect shows within seconds. WebClient speaks HTTP over
 * a raw QTcpSocket, so the test decides when bytes are sent and read. Timing limits for password
 * work are measured against one quiet login on the same service.
 */
#include "codepage.h"
#include "serverfixture.h"
#include "wire.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A web client on a raw socket, so it can pipeline, dribble and refuse to read.
class WebClient
{
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        // Returns false if the line is not up within 5 s.
        return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        // flush hands the bytes to the socket right away, without waiting for the event loop.
        m_socket.flush();
    }
    bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    QTcpSocket &socket() { return m_socket; }

    // Reads answers until `count` whole ones are in; returns their bodies.
    QList<QByteArray> answers(int count, int timeoutMs = 10000)
    {
        QList<QByteArray> bodies;
        (void)QTest::qWaitFor(
            [&] {
                // m_length < 0 means the head of the next answer is still being read. The loop
                // runs while bytes are waiting or the last step used up buffered input, and stops
                // once `count` bodies are in.
                for (bool more = true; more && bodies.size() < count;) {
                    more = m_socket.bytesAvailable() > 0;
                    if (m_length < 0) {
                        const qsizetype split = m_input.indexOf("\r\n\r\n");
                        if (split < 0) {
                            // At most 1 KiB per step, so the head, the body and even the next
                            // answer may pile up in m_input.
                            m_input += m_socket.read(1024);
                            continue;
                        }
                        // A head was found, so the body step must run even if the socket holds
                        // nothing more: its bytes may already be in m_input.
                        more = true;
                        const QByteArray head = m_input.left(split).toLower();
                        const qsizetype at = head.indexOf("content-length:");
                        // Taken from the lower-cased head; "Content-Length: 4" gives 4, and a head
                        // without it counts as an empty body.
                        m_length = at < 0 ? 0 : head.mid(at + 15).split('\r').first().trimmed().toLongLong();
                        m_input.remove(0, split + 4);
                    } else {
                        // Reads only what the body still lacks, so the next answer's bytes stay in
                        // the socket.
                        m_input += m_socket.read(m_length - m_input.size());
                    }
                    if (m_length >= 0 && m_input.size() >= m_length) {
                        bodies.append(m_input.first(m_length));
                        m_input.remove(0, m_length);
                        // Leftover bytes stay in m_input and m_length goes back to -1, so a later
                        // call goes on with the next answer.
                        m_length = -1;
                        more = true;
                    }
                }
                return bodies.size() >= count;
            },
            timeoutMs);
        return bodies;
    }

private:
    QTcpSocket m_socket;
    // Bytes read from the socket but not yet taken into a body.
    QByteArray m_input;
    qint64 m_length = -1; // of the body being read
};

QByteArray get(const QByteArray &target)
{
    // HTTP/1.1 keeps the line open by default, so repeated requests are pipelined on one
    // connection.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

using Client = std::unique_ptr<ChatClient>;

// Stops at $Login; unlike the chat test's join, it does not wait for the welcome, which crowd does
// itself.
Client join(ServerFixture &fixture, const QString &id, const QString &password)
{
    auto client = std::make_unique<ChatClient>();
    if (!client->connectTo(fixture.server().chatPort()) || !client->login(id, password))
        return nullptr;
    return client;
}

// "user1" ... "userN", logged in and past their welcome on the square.
std::vector<Client> crowd(ServerFixture &fixture, int count)
{
    std::vector<Client> clients;
    for (int i = 1; i <= count; ++i) {
        Client client = join(fixture, u"user%1"_s.arg(i), u"pw%1"_s.arg(i));
        // One failed client makes the whole crowd empty, which the caller's size check catches.
        if (!client || !client->waitFor(u"$Talk"_s, [](const Seen &s) { return s.fields.value(1) == u"[]"; }))
            return {};
        clients.push_back(std::move(client));
    }
    // Moves each read position past the login blocks, so later waits see only what came after.
    for (const Client &client : clients)
        client->skipSeen();
    return clients;
}

bool allConnected(const std::vector<Client> &clients)
{
    return std::all_of(clients.begin(), clients.end(),
                       [](const Client &c) { return c->socket().state() == QAbstractSocket::ConnectedState; });
}

// Waits until every client has heard `line`; the milliseconds that took, or -1.
qint64 heardByAll(const std::vector<Client> &clients, const QString &line, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    for (const Client &client : clients) {
        // All clients share one budget: with 5000 ms and a first wait of 1200 ms, the next client
        // gets at most 3800 ms.
        const int left = int(timeoutMs - clock.elapsed());
        if (left <= 0 || !client->waitFor(
                             u"$Talk"_s, [&](const Seen &s) { return s.fields.value(2) == line; }, left))
            return -1;
    }
    return clock.elapsed();
}

// The time one good login takes on the quiet service; what waits in a storm is measured against it,
// so a slow machine or a checked build does not change the verdict.
qint64 oneLoginMs(ServerFixture &fixture, const QString &id, const QString &password)
{
    ChatClient client;
    if (!client.connectTo(fixture.server().chatPort()))
        return -1;
    QElapsedTimer clock;
    clock.start();
    // Counts from a connected line to the $Login answer, so it takes in the password check and the
    // round trip.
    return client.login(id, password) ? clock.elapsed() : -1;
}

// A second, or a few checks' time where checking is slower than usual; queued behind the storm it
// would take some twenty or more.
qint64 allowedWaitMs(qint64 oneLogin)
{
    // For example, 100 ms per login gives 1000 ms, and 300 ms gives 1800 ms.
    return std::max<qint64>(1000, 6 * oneLogin);
}

QByteArray talks(int count)
{
    // `count` talk messages back to back in one byte array, ready for a single write.
    return CodePage::encode(Wire::talk(u"flood"_s)).repeated(count);
}

// The processor time a process has used, in milliseconds.
qint64 processorMs(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces, so fields are split after the last ')';
    // counted from the state field, 11 and 12 are the user and system clock ticks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Ticks to milliseconds: 250 ticks at 100 ticks per second give 2500 ms.
    return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

} // namespace

class TestServerLimits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aClientThatDoesNotReadGetsABoundedQueue()
    {
        ServerFixture fixture;
        QVERIFY(fixture.isRunning());
        constexpr int kRequests = 40; // of a wave of some 860 kB each
        WebClient client;
        QVERIFY(client.connectTo(fixture.server().webPort()));
        // With the read buffer capped, the client stops taking data, the line fills up, and the
        // service has to hold back its answers.
        client.socket().setReadBufferSize(4096); // takes nothing more until read
        // Forty pipelined requests in one write.
        client.send(get("/zelvanew/radio.wav").repeated(kRequests));
        QTest::qWait(500);
        // The service may queue at most 256 KiB for this line, far less than forty whole answers.
        QVERIFY2(fixture.server().web()->queuedBytes() <= 256 * 1024,
                 QByteArray::number(fixture.server().web()->queuedBytes()).constData());

        // Once it reads, every answer comes whole and in order.
        client.socket().setReadBufferSize(0);
        const QList<QByteArray> bodies = client.answers(kRequests, 30000);
        QCOMPARE(bodies.size(), kRequests);
        for (const QByteArray &body : bodies) {
            // Each body begins with the RIFF header of a WAV file and has the size of the first
            // one.
            QVERIFY(body.startsWith("RIFF"));
            QCOMPARE(body.size(), bodies.first().size());
        }
    }

    void aNewWebClientGetsInPastSlowOnes()
    {
        // Ten connections per port, and one second to send a whole request.
        ServerFixture fixture(ServerFixture::Layout{.maxConnections = 10, .requestWithin = 1s});
        QVERIFY(fixture.isRunning());
        // Every place taken by a request that dribbles in a byte at a time.
        std::vector<std::unique_ptr<WebClient>> slow;
        const QByteArray request = get("/zelvanew/velko.php?connect=1.91");
        for (int i = 0; i < 10; ++i) {
            slow.push_back(std::make_unique<WebClient>());
            QVERIFY(slow.back()->connectTo(fixture.server().webPort()));
            // Only the first byte of each request, so all ten places stay taken.
            slow.back()->send(request.first(1));
        }
        QTest::qWait(50);

        WebClient newcomer;
        QVERIFY(newcomer.connectTo(fixture.server().webPort()));
        newcomer.send(request);
        QCOMPARE(newcomer.answers(1), QList<QByteArray>{"True"});
        // The newcomer is answered, and the first of the slow lines is the one closed to make
        // room.
        QVERIFY(slow.front()->closed());

        // The others keep dribbling, and are cut off when their time is up.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const auto &client : slow) {
                    if (!client->closed())
                        client->send(" ");
                }
                QTest::qWait(50);
                return std::all_of(slow.begin(), slow.end(), [](const auto &client) { return client->closed(); });
            },
            5000));
        // Only the newcomer's line is left open.
        QCOMPARE(fixture.server().web()->connectionCount(), 1);
    }

    void aNewChatClientGetsInPastSilentOnes()
    {
        // Ten connections, and 1.5 s to log in.
        ServerFixture fixture(ServerFixture::Layout{.maxConnections = 10, .loginWithin = 1500ms});
        QVERIFY(fixture.isRunning());
        std::vector<std::unique_ptr<ChatClient>> silent;
        for (int i = 0; i < 10; ++i) {
            silent.push_back(std::make_unique<ChatClient>());
            QVERIFY(silent.back()->connectTo(fixture.server().chatPort()));
        }
        QTest::qWait(50);
        Client user = join(fixture, u"demo"_s, u"demo1234"_s);
        QVERIFY(user);
        // The login got in although all ten places were taken; the first silent line was closed to
        // make room.
        QVERIFY(silent.front()->waitForDisconnect());

        // The rest go when their time to log in is up; the one who did stays.
        for (const auto &client : silent)
            QVERIFY(client->waitForDisconnect(5000));
        QCOMPARE(user->socket().state(), QAbstractSocket::ConnectedState);
        QCOMPARE(fixture.server().chat()->connectionCount(), 1);
    }

    void aChatLineThatNeverEndsIsCutOff()
    {
        // 500 ms for a whole message, and 300 ms of quiet after which a last field counts as
        // ended.
        ServerFixture fixture(ServerFixture::Layout{.messageWithin = 500ms, .quiet = 300ms});
        QVERIFY(fixture.isRunning());
        Client dribbler = join(fixture, u"demo"_s, u"demo1234"_s);
        QVERIFY(dribbler);
        Client quiet = join(fixture, u"guest"_s, u"guest1234"_s);
        QVERIFY(quiet);
        dribbler->sendBytes("\r\n$Talk\r\n");
        // Faster than the line is taken as quiet, so it stays one unfinished field.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // One byte about every 20 ms stays under the 300 ms quiet time, so the talk never
                // ends and only the 500 ms message limit can cut it off.
                dribbler->sendBytes("x");
                QTest::qWait(20);
                return dribbler->socket().state() != QAbstractSocket::ConnectedState;
            },
            4000));
        QTest::qWait(200);
        // Cutting off the dribbler leaves the other user's line open.
        QCOMPARE(quiet->socket().state(), QAbstractSocket::ConnectedState);
    }

    // One client's flood never costs another client its line, and the others' talk still goes round
    // within a second; a client that keeps flooding is cut off.
    void aFloodingClientCutsOffNoOne_data()
    {
        QTest::addColumn<bool>("sustained");
        QTest::newRow("one write of 100,000 talks") << false;
        QTest::newRow("a flood kept up") << true;
    }

    void aFloodingClientCutsOffNoOne()
    {
        QFETCH(bool, sustained);
        // Eleven extra accounts: user1 to user10 listen and user11 floods; a flood kept up for 1.5
        // s gets cut off.
        ServerFixture fixture(ServerFixture::Layout{.extraAccounts = 11, .floodingFor = 1500ms});
        QVERIFY(fixture.isRunning());
        std::vector<Client> listeners = crowd(fixture, 10);
        QCOMPARE(listeners.size(), 10u);
        Client flooder = join(fixture, u"user11"_s, u"pw11"_s);
        QVERIFY(flooder);

        // 100,000 talks in a single write.
        flooder->sendBytes(talks(100000));
        QTimer more;
        // Every 10 ms, while the flooder is connected and has fewer than 100,000 bytes waiting to
        // go out, 5,000 more talks are sent.
        QObject::connect(&more, &QTimer::timeout, [&] {
            if (flooder->socket().state() == QAbstractSocket::ConnectedState &&
                flooder->socket().bytesToWrite() < 100000)
                flooder->sendBytes(talks(5000));
        });
        if (sustained)
            more.start(10);
        // Gives the flood time to reach the service before the probe talk.
        QTest::qWait(300);
        listeners[0]->send(Wire::talk(u"아직 들려요?"_s));
        const qint64 took = heardByAll(listeners, u"아직 들려요?"_s);
        // The probe must reach all ten listeners, in turn, within 1000 ms in total.
        QVERIFY2(took >= 0 && took < 1000, QByteArray::number(took).constData());
        QVERIFY(allConnected(listeners));
        if (sustained) {
            // A kept-up flood is cut off within 5 s; a single write is not.
            QVERIFY(flooder->waitForDisconnect(5000));
        } else {
            QTest::qWait(500);
            QCOMPARE(flooder->socket().state(), QAbstractSocket::ConnectedState);
        }
        QVERIFY(allConnected(listeners));
        // Of the flood, the others heard no more than its share.
        const auto floods = std::count_if(listeners[1]->seen().begin(), listeners[1]->seen().end(),
                                          [](const Seen &s) { return s.fields.value(2) == u"flood"; });
        QVERIFY2(floods >= 20 && floods <= 60, QByteArray::number(qint64(floods)).constData());
    }

    // What a client sent before closing its line is carried out, ended by a separator or not.
    void theLastTalkBeforeACloseGoesRound_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("with a separator") << QByteArray("\r\n");
        QTest::newRow("without a separator") << QByteArray();
    }

    void theLastTalkBeforeACloseGoesRound()
    {
        QFETCH(QByteArray, ending);
        // Four extra accounts: user1 to user3 listen and user4 leaves.
        ServerFixture fixture(ServerFixture::Layout{.extraAccounts = 4});
        QVERIFY(fixture.isRunning());
        std::vector<Client> listeners = crowd(fixture, 3);
        QCOMPARE(listeners.size(), 3u);
        Client leaving = join(fixture, u"user4"_s, u"pw4"_s);
        QVERIFY(leaving);
        // The talk goes out and the line closes at once; without a separator, the close has to end
        // the message.
        leaving->sendBytes(CodePage::encode(Wire::talk(u"안녕히 계세요"_s)) + ending);
        leaving->socket().disconnectFromHost();
        QVERIFY(heardByAll(listeners, u"안녕히 계세요"_s) >= 0);
    }

    // A flood of wrong logins slows the connections and accounts it comes from, not a newcomer.
    void aFreshLoginGetsInDuringAStormOfWrongOnes_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("perConnection");
        QTest::addColumn<int>("accounts"); // tried in turn
        QTest::addColumn<bool>("leave");
        // 40 lines with 5 wrong logins each, spread over 40 accounts.
        QTest::newRow("200 wrong logins piled on 40 lines") << 40 << 5 << 40 << false;
        QTest::newRow("200 wrong logins from lines that leave") << 200 << 1 << 40 << true;
        // Every wrong login names user1, so one account takes the whole storm.
        QTest::newRow("200 wrong logins on one account, one a line") << 200 << 1 << 1 << false;
    }

    void aFreshLoginGetsInDuringAStormOfWrongOnes()
    {
        QFETCH(int, connections);
        QFETCH(int, perConnection);
        QFETCH(int, accounts);
        QFETCH(bool, leave);
        // Checks at the cost the service uses for real.
        ServerFixture fixture(ServerFixture::Layout{.extraAccounts = 42, .passwordCost = AccountStore::Cost()});
        QVERIFY(fixture.isRunning());
        // Measured before the storm begins, as the baseline for the allowed wait.
        const qint64 oneLogin = oneLoginMs(fixture, u"user42"_s, u"pw42"_s);
        QVERIFY(oneLogin >= 0);
        std::vector<std::unique_ptr<ChatClient>> storm;
        for (int i = 0; i < connections; ++i) {
            storm.push_back(std::make_unique<ChatClient>());
            QVERIFY(storm.back()->connectTo(fixture.server().chatPort()));
        }
        for (int i = 0; i < connections; ++i) {
            storm[i]->sendBytes(
                CodePage::encode(Wire::login(u"user%1"_s.arg(i % accounts + 1), u"wrong"_s)).repeated(perConnection));
            // In the leaving rows the line closes right after its logins are sent, before any
            // answer.
            if (leave)
                storm[i]->socket().disconnectFromHost();
        }
        ChatClient fresh;
        QVERIFY(fresh.connectTo(fixture.server().chatPort()));
        QElapsedTimer clock;
        clock.start();
        // user41 is never named in the storm, so its login must not wait behind it.
        QVERIFY(fresh.login(u"user41"_s, u"pw41"_s));
        QVERIFY2(
            clock.elapsed() < allowedWaitMs(oneLogin),
            QByteArray(QByteArray::number(clock.elapsed()) + " ms; one login " + QByteArray::number(oneLogin) + " ms")
                .constData());
    }

    // Web logins wait in bounded number and in a lane of their own: the update list does not wait.
    void theUpdateListAnswersDuringAWebLoginStorm_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::newRow("400 web logins waiting") << false;
        QTest::newRow("400 web logins abandoned") << true;
    }

    void theUpdateListAnswersDuringAWebLoginStorm()
    {
        QFETCH(bool, leave);
        // Real checking cost again; user1 to user10 take the storm and user11 is measured.
        ServerFixture fixture(ServerFixture::Layout{.extraAccounts = 11, .passwordCost = AccountStore::Cost()});
        QVERIFY(fixture.isRunning());
        const qint64 oneLogin = oneLoginMs(fixture, u"user11"_s, u"pw11"_s);
        QVERIFY(oneLogin >= 0);
        std::vector<std::unique_ptr<WebClient>> storm;
        for (int i = 0; i < 400; ++i) {
            storm.push_back(std::make_unique<WebClient>());
            QVERIFY(storm.back()->connectTo(fixture.server().webPort()));
        }
        for (int i = 0; i < 400; ++i) {
            storm[i]->send(get("/bbs/login_check.php?mb_id=user" + QByteArray::number(i % 10 + 1) +
                               "&mb_password=wrong&client=passwd&url=x"));
            if (leave)
                storm[i]->socket().disconnectFromHost();
        }
        QTest::qWait(50);
        WebClient lister;
        QVERIFY(lister.connectTo(fixture.server().webPort()));
        QElapsedTimer clock;
        clock.start();
        lister.send(get("/update/update.php?mode=install"));
        // The first byte of the answer is enough to stop the clock.
        QVERIFY(QTest::qWaitFor([&] { return lister.socket().bytesAvailable() > 0; }, 20000));
        QVERIFY2(
            clock.elapsed() < allowedWaitMs(oneLogin),
            QByteArray(QByteArray::number(clock.elapsed()) + " ms; one login " + QByteArray::number(oneLogin) + " ms")
                .constData());
        if (!leave) {
            // Past the waiting ones, logins are told to come back later.
            QTest::qWait(200);
            int busy = 0;
            for (const auto &client : storm)
                busy += client->socket().peek(12) == "HTTP/1.1 503";
            // At most kMaxWaitingLogins may still wait, so at least the rest must have been turned
            // away.
            QVERIFY2(busy >= 400 - WebService::kMaxWaitingLogins, QByteArray::number(busy).constData());
        }
    }

    // Hundreds of connects at the same moment are all taken at once, none waits for a retry.
    void aBurstOfConnectsIsTakenAtOnce_data()
    {
        QTest::addColumn<bool>("web");
        QTest::newRow("chat") << false;
        QTest::newRow("web") << true;
    }

    void aBurstOfConnectsIsTakenAtOnce()
    {
        QFETCH(bool, web);
        ServerFixture fixture;
        QVERIFY(fixture.isRunning());
        const quint16 port = web ? fixture.server().webPort() : fixture.server().chatPort();
        std::vector<std::unique_ptr<QTcpSocket>> burst;
        QElapsedTimer clock;
        clock.start();
        // All 300 connects are started before any is awaited.
        for (int i = 0; i < 300; ++i) {
            burst.push_back(std::make_unique<QTcpSocket>());
            burst.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(burst.begin(), burst.end(), [](const auto &socket) {
                    return socket->state() == QAbstractSocket::ConnectedState;
                });
            },
            5000));
        QVERIFY2(clock.elapsed() < 900, QByteArray::number(clock.elapsed()).constData()); // a retry waits 1 s
    }

    // Run with fewer open files than its connections would need, the service keeps within them:
    // it does not spin on failed accepts, and a newcomer still gets the list and a whole file.
    void atTheLimitOfOpenFilesTheServiceKeepsAnswering()
    {
        // The same layout the fixture builds: a resource tree, an update folder and a 1 MiB file
        // to fetch in full.
        QTemporaryDir dir;
        writeStreetTree(dir.filePath(u"Street"_s));
        QVERIFY(QDir().mkpath(dir.filePath(u"updates"_s)));
        const QByteArray content(1024 * 1024, 'f');
        {
            QFile file(dir.filePath(u"updates/file.bin"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QProcess service;
        service.setChildProcessModifier([] {
            // Runs in the child before the service starts and caps open files at 160, well below
            // the 400 connections below.
            const rlimit few{160, 160};
            setrlimit(RLIMIT_NOFILE, &few);
        });
        // Port 0 lets the service pick free ports, which it reports on its standard output.
        service.start(QStringLiteral(VELKO_SERVER_PATH),
                      {u"--web-port"_s, u"0"_s, u"--chat-port"_s, u"0"_s, u"--data"_s, dir.filePath(u"data"_s),
                       u"--street"_s, dir.filePath(u"Street"_s), u"--updates"_s, dir.filePath(u"updates"_s)});
        QByteArray ready;
        QVERIFY(QTest::qWaitFor(
            [&] {
                ready += service.readAllStandardOutput();
                // The first whole line of output carries the ports as "web=" and "chat=" pairs.
                return ready.contains('\n');
            },
            20000));
        const auto port = [&](const QString &name) {
            // "web=41234" gives 41234; a missing name gives 0.
            return quint16(
                QRegularExpression(name + u"=(\\d+)"_s).match(QString::fromLatin1(ready)).captured(1).toUInt());
        };
        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        for (int i = 0; i < 400; ++i) {
            crowd.push_back(std::make_unique<QTcpSocket>());
            // 400 connects alternating between the two ports.
            crowd.back()->connectToHost(QHostAddress::LocalHost, i % 2 ? port(u"web"_s) : port(u"chat"_s));
        }
        QTest::qWait(1000);
        // After a second to settle, processor time is measured over two seconds; spinning on
        // failed accepts would use close to all of it.
        const qint64 before = processorMs(service.processId());
        QTest::qWait(2000);
        const qint64 used = processorMs(service.processId()) - before;
        QVERIFY2(used >= 0 && used < 500, QByteArray::number(used).constData());

        const RawReply list = rawGet(port(u"web"_s), "/update/update.php?mode=install");
        QCOMPARE(list.status, 200);
        QVERIFY(list.body.contains("file.bin"));
        const RawReply file = rawGet(port(u"web"_s), "/update/file.bin");
        QCOMPARE(file.status, 200);
        // The 1 MiB file must come back in full, byte for byte.
        QVERIFY(file.body == content);
        // terminate sends SIGTERM, and the service must exit within 5 s.
        service.terminate();
        QVERIFY(service.waitForFinished(5000));
    }

    // Slow work runs beside the event loop: a talk goes round while it is under way.
    void slowWorkDoesNotHoldUpTheChat_data()
    {
        QTest::addColumn<QString>("work");
        QTest::newRow("chat login") << u"chat"_s;
        QTest::newRow("web login") << u"web"_s;
        QTest::newRow("update list") << u"list"_s;
    }

    void slowWorkDoesNotHoldUpTheChat()
    {
        QFETCH(QString, work);
        // Adds the "slow" account, whose password check takes long.
        ServerFixture fixture(ServerFixture::Layout{.slowAccount = true});
        QVERIFY(fixture.isRunning());
        if (work == u"list") {
            // Enough files that walking them takes a while.
            for (int d = 0; d < 40; ++d) {
                const QString folder = fixture.dir(u"updates/Street/P/%1"_s.arg(d));
                QVERIFY(QDir().mkpath(folder));
                for (int f = 0; f < 100; ++f) {
                    QFile file(u"%1/%2.zvs"_s.arg(folder).arg(f));
                    QVERIFY(file.open(QIODevice::WriteOnly));
                }
            }
        }
        Client talker = join(fixture, u"demo"_s, u"demo1234"_s);
        QVERIFY(talker);

        ChatClient chatLogin;
        WebClient web;
        if (work == u"chat") {
            QVERIFY(chatLogin.connectTo(fixture.server().chatPort()));
            // The login is sent without waiting for its answer.
            chatLogin.send(Wire::login(u"slow", u"slow1234"));
        } else {
            QVERIFY(web.connectTo(fixture.server().webPort()));
            web.send(work == u"web" ? get("/bbs/login_check.php?mb_id=slow&mb_password=slow1234&client=passwd&url=x")
                                    : get("/update/update.php?mode=install"));
        }
        const auto slowAnswered = [&] {
            return work == u"chat" ? !chatLogin.seen().isEmpty() : web.socket().bytesAvailable() > 0;
        };
        QTest::qWait(5); // the service has taken the request up
        // 5 ms after sending, the slow work must still be under way.
        QVERIFY(!slowAnswered());

        talker->send(Wire::talk(u"기다리는 동안"_s));
        QVERIFY(talker->waitFor(u"$Talk"_s, [](const Seen &s) { return s.fields.value(2) == u"기다리는 동안"; }));
        // The talk made its round trip while the slow work still had no answer.
        QVERIFY2(!slowAnswered(), "the talk waited for the slow work");
        // Up to 20 s for the slow work to end, which also shows it was not dropped.
        QVERIFY(QTest::qWaitFor(slowAnswered, 20000));
        if (work == u"chat")
            QCOMPARE(chatLogin.seen().first().keyword, u"$Login"_s);
        else
            QCOMPARE(web.answers(1).size(), 1);
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
