#include "codepage.h"
#include "serverfixture.h"
#include "wire.h"

#include <QDir>
#include <QFile>
#include <QTest>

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
        return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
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
                for (bool more = true; more && bodies.size() < count;) {
                    more = m_socket.bytesAvailable() > 0;
                    if (m_length < 0) {
                        const qsizetype split = m_input.indexOf("\r\n\r\n");
                        if (split < 0) {
                            m_input += m_socket.read(1024);
                            continue;
                        }
                        more = true;
                        const QByteArray head = m_input.left(split).toLower();
                        const qsizetype at = head.indexOf("content-length:");
                        m_length = at < 0 ? 0 : head.mid(at + 15).split('\r').first().trimmed().toLongLong();
                        m_input.remove(0, split + 4);
                    } else {
                        m_input += m_socket.read(m_length - m_input.size());
                    }
                    if (m_length >= 0 && m_input.size() >= m_length) {
                        bodies.append(m_input.first(m_length));
                        m_input.remove(0, m_length);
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
    QByteArray m_input;
    qint64 m_length = -1; // of the body being read
};

QByteArray get(const QByteArray &target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

using Client = std::unique_ptr<ChatClient>;

Client join(ServerFixture &fixture, const QString &id, const QString &password)
{
    auto client = std::make_unique<ChatClient>();
    if (!client->connectTo(fixture.server().chatPort()) || !client->login(id, password))
        return nullptr;
    return client;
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
        client.socket().setReadBufferSize(4096); // takes nothing more until read
        client.send(get("/zelvanew/radio.wav").repeated(kRequests));
        QTest::qWait(500);
        QVERIFY2(fixture.server().web()->queuedBytes() <= 256 * 1024,
                 QByteArray::number(fixture.server().web()->queuedBytes()).constData());

        // Once it reads, every answer comes whole and in order.
        client.socket().setReadBufferSize(0);
        const QList<QByteArray> bodies = client.answers(kRequests, 30000);
        QCOMPARE(bodies.size(), kRequests);
        for (const QByteArray &body : bodies) {
            QVERIFY(body.startsWith("RIFF"));
            QCOMPARE(body.size(), bodies.first().size());
        }
    }

    void aNewWebClientGetsInPastSlowOnes()
    {
        ServerFixture fixture(ServerFixture::Layout{.maxConnections = 10, .requestWithin = 1s});
        QVERIFY(fixture.isRunning());
        // Every place taken by a request that dribbles in a byte at a time.
        std::vector<std::unique_ptr<WebClient>> slow;
        const QByteArray request = get("/zelvanew/velko.php?connect=1.91");
        for (int i = 0; i < 10; ++i) {
            slow.push_back(std::make_unique<WebClient>());
            QVERIFY(slow.back()->connectTo(fixture.server().webPort()));
            slow.back()->send(request.first(1));
        }
        QTest::qWait(50);

        WebClient newcomer;
        QVERIFY(newcomer.connectTo(fixture.server().webPort()));
        newcomer.send(request);
        QCOMPARE(newcomer.answers(1), QList<QByteArray>{"True"});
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
        QCOMPARE(fixture.server().web()->connectionCount(), 1);
    }

    void aNewChatClientGetsInPastSilentOnes()
    {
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
        QVERIFY(silent.front()->waitForDisconnect());

        // The rest go when their time to log in is up; the one who did stays.
        for (const auto &client : silent)
            QVERIFY(client->waitForDisconnect(5000));
        QCOMPARE(user->socket().state(), QAbstractSocket::ConnectedState);
        QCOMPARE(fixture.server().chat()->connectionCount(), 1);
    }

    void aChatLineThatNeverEndsIsCutOff()
    {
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
                dribbler->sendBytes("x");
                QTest::qWait(20);
                return dribbler->socket().state() != QAbstractSocket::ConnectedState;
            },
            4000));
        QTest::qWait(200);
        QCOMPARE(quiet->socket().state(), QAbstractSocket::ConnectedState);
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
        QVERIFY(!slowAnswered());

        talker->send(Wire::talk(u"기다리는 동안"_s));
        QVERIFY(talker->waitFor(u"$Talk"_s, [](const Seen &s) { return s.fields.value(2) == u"기다리는 동안"; }));
        QVERIFY2(!slowAnswered(), "the talk waited for the slow work");
        QVERIFY(QTest::qWaitFor(slowAnswered, 20000));
        if (work == u"chat")
            QCOMPARE(chatLogin.seen().first().keyword, u"$Login"_s);
        else
            QCOMPARE(web.answers(1).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
