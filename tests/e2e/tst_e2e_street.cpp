#include "codepage.h"
#include "e2esupport.h"
#include "wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Someone else on the street, reading what the server says.
class Observer
{
public:
    bool login(quint16 port)
    {
        m_socket.connectToHost(u"127.0.0.1"_s, port);
        if (!m_socket.waitForConnected(5000))
            return false;
        m_socket.write(CodePage::encode(Wire::login(u"guest", u"guest1234")));
        return waitFor([](const Wire::ScannedBlock &b, const Wire::Message &m) {
            Q_UNUSED(b);
            return m.kind == Wire::Kind::Login;
        });
    }

    template <typename Match> bool waitFor(Match match, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                if (m_socket.bytesAvailable() == 0)
                    return false;
                const Wire::ScannedBlock block = m_scanner.feed(m_decoder.decode(m_socket.readAll()));
                bool matched = false;
                for (const Wire::Message &message : block.messages) {
                    keepTrack(block, message);
                    matched = matched || match(block, message);
                }
                return matched;
            },
            timeoutMs);
    }

    // Where the items on the street lie, in street pixels, after what arrived in the last moment.
    QList<QPoint> items()
    {
        waitFor([](const Wire::ScannedBlock &, const Wire::Message &) { return false; }, 300);
        return m_items.values();
    }

private:
    void keepTrack(const Wire::ScannedBlock &block, const Wire::Message &message)
    {
        const auto number = [&](int at) {
            return block.field(message, at).value_or(QStringView()).toInt();
        };
        if (message.kind == Wire::Kind::Item)
            m_items.insert(number(1), QPoint(number(4) / 15, number(5) / 15));
        else if (message.kind == Wire::Kind::CItem)
            m_items.remove(number(1));
    }

    QTcpSocket m_socket;
    Wire::Scanner m_scanner;
    QMap<int, QPoint> m_items;
    QStringDecoder m_decoder = CodePage::decoder();
};

// The processes a process started that are still there, by their command names.
QMap<QString, qint64> childrenOf(qint64 pid)
{
    QMap<QString, qint64> out;
    QFile list(u"/proc/%1/task/%1/children"_s.arg(pid));
    if (!list.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &child : list.readAll().split(' ')) {
        if (child.trimmed().isEmpty())
            continue;
        QFile comm(u"/proc/%1/comm"_s.arg(QString::fromLatin1(child.trimmed())));
        if (comm.open(QIODevice::ReadOnly))
            out.insert(QString::fromUtf8(comm.readAll().trimmed()), child.trimmed().toLongLong());
    }
    return out;
}

// Running: there, and not only waiting to be reaped.
bool running(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

// How many connections to 127.0.0.1:port are established, from the kernel's table.
int connectionsTo(quint16 port)
{
    const QString remotePort = u"%1"_s.arg(port, 4, 16, QLatin1Char('0')).toUpper();
    int count = 0;
    QFile table(u"/proc/net/tcp"_s);
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(u' ');
        if (fields.size() > 3 && fields.at(2).section(u':', -1) == remotePort && fields.at(3) == u"01")
            ++count;
    }
    return count;
}

// The street shows: a picture with many colours where the street lies.
bool looksLikeAStreet(const QImage &screen, const Geometry &street)
{
    QSet<QRgb> colours;
    int dark = 0;
    for (int y = 0; y < 433; y += 4) {
        for (int x = 0; x < 809; x += 4) {
            const QRgb c =
                screen.pixel(std::min(street.x + x, screen.width() - 1), std::min(street.y + y, screen.height() - 1));
            colours.insert(c);
            if (qGray(c) < 16)
                ++dark;
        }
    }
    if (colours.size() <= 200)
        qWarning("only %lld colours where the street should be", qlonglong(colours.size()));
    return colours.size() > 200 && dark < 203 * 109 / 4;
}

// VELKO_E2E_SHOT=<folder> keeps each session's picture of the street there, to look at.
void keepShot(const QImage &screen, const QString &session)
{
    QVERIFY(!screen.isNull());
    if (!qEnvironmentVariableIsEmpty("VELKO_E2E_SHOT"))
        screen.save(QDir(qEnvironmentVariable("VELKO_E2E_SHOT")).filePath(u"street-%1.png"_s.arg(session)));
}

// Items are scattered at random, and a click on one picks it up: a point of `area` (street pixels)
// as far from every item's picture as an 8-pixel grid allows.
QPoint clearOfItems(const QList<QPoint> &items, const QRect &area)
{
    QPoint best = area.center();
    double farthest = -1;
    for (int y = area.top(); y <= area.bottom(); y += 8) {
        for (int x = area.left(); x <= area.right(); x += 8) {
            double nearest = 1e9;
            for (const QPoint &item : items) // the picture stands on its place
                nearest = std::min(nearest, std::hypot(double(x - item.x()), double(y - item.y() + 20)));
            if (nearest > farthest) {
                farthest = nearest;
                best = {x, y};
            }
        }
    }
    return best;
}

} // namespace

class TstE2eStreet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void logsInShowsTheStreetAndWalks();
    void waylandSessionDragsLogsInWalksTalksAndTakesTheBus();
    void runLeavesNoServiceBehind_data();
    void runLeavesNoServiceBehind();
    void failureEndsWithOneLine_data();
    void failureEndsWithOneLine();
};

// The local service on free ports with someone else on the street watching, and the client
// pointed at it, up to its login window on the desk.
struct Session
{
    QTemporaryDir home;
    Service service;
    Observer observer;
    Program velko;
    Geometry login;
    QString failure;

    bool start(Desk &desk)
    {
        if (!home.isValid() || !desk.start(home.path()))
            return fail(u"the display did not come up"_s);
        const QString client = QStringLiteral(VELKO_CLIENT_PATH);
        if (!service.start(QStringLiteral(VELKO_SERVER_PATH),
                           {u"--data"_s, home.filePath(u"service"_s), u"--street"_s,
                            QFileInfo(client).absolutePath() + u"/Street"_s},
                           desk.env))
            return fail(u"the local service did not start"_s);
        if (!observer.login(service.chatPort))
            return fail(u"the observer could not log in"_s);
        velko.process.setProcessEnvironment(desk.env);
        velko.process.start(client, {u"--site-url"_s, service.site});
        // The login window, once the connection is up; the keyboard does the rest.
        if (!QTest::qWaitFor([&] { return (login = desk.windowAt(u"^벨코$"_s)).found; }, 30000))
            return fail(u"no login window: "_s + QString::fromUtf8(velko.process.readAllStandardError()));
        return true;
    }

    // Logs in from the login window at `at`, looks at the street on a picture of the screen (kept
    // as `name`) and walks; `street` is where the street lies.
    bool enterAndWalk(const Desk &desk, const Geometry &at, const QString &name, Geometry &street)
    {
        street = logInToTheStreet(desk, at);
        if (!street.found)
            return fail(u"the street did not show"_s);
        QTest::qWait(1500);
        const QImage screen(desk.shoot(home.filePath(u"street.png"_s)));
        keepShot(screen, name);
        if (!looksLikeAStreet(screen, street))
            return fail(u"no street where the street window lies"_s);
        // A walk click comes back as the avatar's new place (in twips, 15 to the pixel).
        const QPoint to = clearOfItems(observer.items(), QRect(100, 300, 500, 100));
        desk.xdo({u"mousemove"_s, QString::number(street.x + to.x()), QString::number(street.y + to.y()), u"click"_s,
                  u"1"_s});
        const auto walked = [to](const Wire::ScannedBlock &b, const Wire::Message &m) {
            return m.kind == Wire::Kind::Avatar && b.field(m, 2) == u"데모" &&
                   b.field(m, 4) == QString::number(to.x() * 15) && b.field(m, 5) == QString::number(to.y() * 15);
        };
        if (!observer.waitFor(walked))
            return fail(u"the walk did not come back"_s);
        return true;
    }

    bool fail(const QString &why)
    {
        failure = why;
        return false;
    }
};

void TstE2eStreet::logsInShowsTheStreetAndWalks()
{
    Desk desk;
    if (!desk.missingTools().isEmpty())
        QSKIP(qPrintable(desk.missingTools()));
    // As a person's terminal starts it: logging rules of the test run would ask for every detail.
    desk.env.remove(u"QT_LOGGING_RULES"_s);
    Session session;
    QVERIFY2(session.start(desk), qPrintable(session.failure));

    Geometry street;
    QVERIFY2(session.enterAndWalk(desk, session.login, u"x11"_s, street), qPrintable(session.failure));
    // All went well: the terminal heard nothing, sound system and web view included.
    QTest::qWait(1000);
    QCOMPARE(QString::fromLocal8Bit(session.velko.process.readAllStandardError()), QString());
}

// The same session in a Wayland compositor, driven through it by pointer and keyboard: the skinned
// frame moves the window through the compositor, a message box comes and goes, the street walks,
// talks and opens the bus.
void TstE2eStreet::waylandSessionDragsLogsInWalksTalksAndTakesTheBus()
{
    WaylandDesk desk;
    if (!desk.missingTools().isEmpty())
        QSKIP(qPrintable(desk.missingTools()));
    Session session;
    QVERIFY2(session.start(desk), qPrintable(session.failure));
    Geometry login = session.login;
    QTest::qWait(1000);

    // The title bar drags the window: the first motion with the button down hands the move to the
    // compositor, which then follows the pointer. It takes the move only while the button is still
    // down, so the pointer waits there a moment, for a client busy starting its web page.
    desk.xdo({u"mousemove"_s, QString::number(login.x + 60), QString::number(login.y + 8), u"mousedown"_s, u"1"_s});
    QTest::qWait(200);
    desk.xdo({u"mousemove"_s, QString::number(login.x + 64), QString::number(login.y + 11)});
    QTest::qWait(1000);
    for (int step = 1; step <= 6; ++step) {
        desk.xdo(
            {u"mousemove"_s, QString::number(login.x + 64 + 20 * step), QString::number(login.y + 11 + 15 * step)});
        QTest::qWait(100);
    }
    desk.xdo({u"mouseup"_s, u"1"_s});
    Geometry moved;
    QVERIFY(
        QTest::qWaitFor([&] { return (moved = desk.windowAt(u"^벨코$"_s)).found && moved.x > login.x + 60; }, 5000));
    QVERIFY2(moved.x - login.x <= 130 && moved.y - login.y >= 75 && moved.y - login.y <= 100,
             qPrintable(u"from %1,%2 to %3,%4"_s.arg(login.x).arg(login.y).arg(moved.x).arg(moved.y)));
    login = moved;

    // A wrong password is answered with a message box of the same caption; Return closes it.
    QTest::qWait(1000);
    typeLogin(desk, login, u"demo"_s, u"not-the-password"_s);
    QVERIFY(QTest::qWaitFor([&] { return desk.windowCount(u"^벨코$"_s) == 2; }, 10000));
    desk.xdo({u"key"_s, u"Return"_s});
    QVERIFY(QTest::qWaitFor([&] { return desk.windowCount(u"^벨코$"_s) == 1; }, 5000));

    Geometry street;
    QVERIFY2(session.enterAndWalk(desk, login, u"wayland"_s, street), qPrintable(session.failure));

    // A line typed into the chat input reaches the others on the street.
    desk.xdo({u"mousemove"_s, QString::number(street.x + 100), QString::number(street.y + 559), u"click"_s, u"1"_s});
    QTest::qWait(300);
    desk.xdo({u"type"_s, u"--delay"_s, u"30"_s, u"hello from wayland"_s});
    desk.xdo({u"key"_s, u"Return"_s});
    QVERIFY(session.observer.waitFor([](const Wire::ScannedBlock &b, const Wire::Message &m) {
        return m.kind == Wire::Kind::Talk && b.field(m, 2) == u"데모" && b.field(m, 3) == u"hello from wayland";
    }));

    // The bus sign on the street opens the bus window.
    const QPoint sign = clearOfItems(session.observer.items(), QRect(650, 215, 115, 105));
    desk.xdo({u"mousemove"_s, QString::number(street.x + sign.x()), QString::number(street.y + sign.y()), u"click"_s,
              u"1"_s});
    QVERIFY(QTest::qWaitFor([&] { return desk.windowAt(u"^버스$"_s).found; }, 10000));
    QTest::qWait(500);
    keepShot(QImage(desk.shoot(session.home.filePath(u"bus.png"_s))), u"wayland-bus"_s);
    QCOMPARE(session.velko.process.state(), QProcess::Running);
}

void TstE2eStreet::runLeavesNoServiceBehind_data()
{
    // How the run ends: a signal to the client alone, or to the whole run as Ctrl+C sends it.
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("toTheRun");
    QTest::newRow("the client ends") << int(SIGTERM) << false;
    QTest::newRow("the client is killed") << int(SIGKILL) << false;
    QTest::newRow("Ctrl+C") << int(SIGINT) << true;
}

void TstE2eStreet::runLeavesNoServiceBehind()
{
    QFETCH(int, signal);
    QFETCH(bool, toTheRun);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"VELKO_BUILD_DIR"_s, QStringLiteral(VELKO_BUILD_ROOT));

    // The README's run, on what is built, in a process group of its own as a terminal would start it.
    Program run;
    run.process.setProcessEnvironment(env);
    run.process.setChildProcessModifier([] { ::setpgid(0, 0); });
    run.process.start(u"bash"_s, {QStringLiteral(VELKO_DEV_SCRIPT), u"start"_s});
    QVERIFY(run.process.waitForStarted(5000));
    const qint64 script = run.process.processId();
    qint64 server = 0;
    qint64 client = 0;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const auto children = childrenOf(script);
                     server = children.value(u"velko-localserv"_s);
                     client = children.value(u"velko"_s);
                     return server && client;
                 },
                 30000),
             qPrintable(QString::fromUtf8(run.process.readAllStandardError())));
    QTest::qWait(500);

    ::kill(toTheRun ? -pid_t(script) : pid_t(client), signal);
    QVERIFY(run.process.waitForFinished(20000));
    QVERIFY(!running(client));
    QVERIFY(!running(server));
}

void TstE2eStreet::failureEndsWithOneLine_data()
{
    QTest::addColumn<bool>("webServer"); // whether the site answers at all
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line"); // a pattern with the <site> and the chat server's <port>
    QTest::newRow("no web server") << false << 3
                                   << u"^velko: error: the web server did not answer at <site>zelvanew/velko\\.php\\?"
                                      u"connect=[0-9.]+\n$"_s;
    QTest::newRow("chat server lost") << true << 7
                                      << u"^velko: error: the connection to the chat server at 127\\.0\\.0\\.1:<port> "
                                         u"was lost\n$"_s;
}

// The box says it to the person; the terminal gets one line of what happened and where.
void TstE2eStreet::failureEndsWithOneLine()
{
    QFETCH(bool, webServer);
    QFETCH(int, status);
    QFETCH(QString, line);
    Desk desk;
    if (!desk.missingTools().isEmpty())
        QSKIP(qPrintable(desk.missingTools()));
    desk.env.remove(u"QT_LOGGING_RULES"_s);
    Session session;
    QString site;
    if (webServer) {
        QVERIFY2(session.start(desk), qPrintable(session.failure));
        site = session.service.site;
        // The client connected (the observer is the other one), then the service goes.
        QVERIFY(QTest::qWaitFor([&] { return connectionsTo(session.service.chatPort) == 2; }, 20000));
        session.service.program.stop();
    } else {
        QVERIFY(session.home.isValid() && desk.start(session.home.path()));
        // A port nothing listens on.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        site = u"http://127.0.0.1:%1/"_s.arg(closed.serverPort());
        closed.close();
        session.velko.process.setProcessEnvironment(desk.env);
        session.velko.process.start(QStringLiteral(VELKO_CLIENT_PATH), {u"--site-url"_s, site});
    }
    QVERIFY(QTest::qWaitFor([&] { return desk.windowCount(u"^벨코$"_s) == (webServer ? 2 : 1); }, 30000));
    QTest::qWait(500);
    desk.xdo({u"key"_s, u"Return"_s});
    QVERIFY(session.velko.process.waitForFinished(20000));
    QCOMPARE(session.velko.process.exitCode(), status);
    const QString err = QString::fromLocal8Bit(session.velko.process.readAllStandardError());
    const QRegularExpression expected(line.replace(u"<site>"_s, QRegularExpression::escape(site))
                                          .replace(u"<port>"_s, QString::number(session.service.chatPort)));
    QVERIFY2(expected.match(err).hasMatch(), qPrintable(err));
}

QTEST_GUILESS_MAIN(TstE2eStreet)
#include "tst_e2e_street.moc"
