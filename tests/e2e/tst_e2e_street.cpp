#include "codepage.h"
#include "wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct Geometry
{
    int x = 0;
    int y = 0;
    bool found = false;
};

// A program started for the test and stopped with it.
class Program
{
public:
    ~Program() { stop(); }
    QProcess process;
    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }
};

QString run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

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
                if (m_socket.bytesAvailable() > 0) {
                    const Wire::ScannedBlock block = m_scanner.feed(m_decoder.decode(m_socket.readAll()));
                    for (const Wire::Message &message : block.messages) {
                        if (match(block, message))
                            return true;
                    }
                }
                return false;
            },
            timeoutMs);
    }

private:
    QTcpSocket m_socket;
    Wire::Scanner m_scanner;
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

} // namespace

class TstE2eStreet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void logsInShowsTheStreetAndWalks();
    void runLeavesNoServiceBehind_data();
    void runLeavesNoServiceBehind();
};

void TstE2eStreet::logsInShowsTheStreetAndWalks()
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    const QString import = QStandardPaths::findExecutable(u"import"_s);
    if (xvfb.isEmpty() || xdotool.isEmpty() || import.isEmpty())
        QSKIP("needs Xvfb, xdotool and ImageMagick's import (packages xvfb, xdotool, imagemagick)");

    QTemporaryDir home;
    QVERIFY(home.isValid());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A display of our own: the server picks a free number and tells it on a pipe.
    Program x;
    int pipeFds[2];
    QVERIFY(::pipe(pipeFds) == 0);
    x.process.setChildProcessModifier([writeEnd = pipeFds[1]] { ::dup2(writeEnd, 3); });
    x.process.start(xvfb, {u"-displayfd"_s, u"3"_s, u"-screen"_s, u"0"_s, u"1280x900x24"_s, u"-nolisten"_s, u"tcp"_s});
    ::close(pipeFds[1]);
    QByteArray told;
    pollfd readable{pipeFds[0], POLLIN, 0};
    while (!told.contains('\n') && ::poll(&readable, 1, 15000) > 0) {
        char chunk[16];
        const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        told.append(chunk, qsizetype(n));
    }
    ::close(pipeFds[0]);
    bool numbered = false;
    const int display = told.trimmed().toInt(&numbered);
    QVERIFY2(numbered, "the virtual display did not come up");
    env.insert(u"DISPLAY"_s, u":%1"_s.arg(display));
    QVERIFY(QTest::qWaitFor([&] { return !run(xdotool, {u"getdisplaygeometry"_s}, env).trimmed().isEmpty(); }, 15000));
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
    env.remove(u"QT_QPA_PLATFORM"_s);

    // The local service on free ports.
    const QString client = QStringLiteral(VELKO_CLIENT_PATH);
    Program server;
    server.process.setProcessEnvironment(env);
    server.process.start(QStringLiteral(VELKO_SERVER_PATH),
                         {u"--web-port"_s, u"0"_s, u"--chat-port"_s, u"0"_s, u"--data"_s, home.filePath(u"service"_s),
                          u"--street"_s, QFileInfo(client).absolutePath() + u"/Street"_s});
    QString ready;
    QVERIFY(QTest::qWaitFor(
        [&] {
            ready += QString::fromUtf8(server.process.readAllStandardOutput());
            return ready.contains(u"site="_s);
        },
        15000));
    const auto match = QRegularExpression(u"chat=(\\d+) site=(\\S+)"_s).match(ready);
    QVERIFY2(match.hasMatch(), qPrintable(ready));
    const quint16 chatPort = quint16(match.captured(1).toUInt());
    const QString site = match.captured(2);

    Observer observer;
    QVERIFY(observer.login(chatPort));

    Program velko;
    velko.process.setProcessEnvironment(env);
    velko.process.start(client, {u"--site-url"_s, site});

    const auto windowAt = [&](const QString &name) {
        Geometry g;
        const QString ids = run(xdotool, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, name}, env).trimmed();
        if (ids.isEmpty())
            return g;
        const QString shell = run(xdotool, {u"getwindowgeometry"_s, u"--shell"_s, ids.split(u'\n').last()}, env);
        const auto x = QRegularExpression(u"X=(-?\\d+)"_s).match(shell);
        const auto y = QRegularExpression(u"Y=(-?\\d+)"_s).match(shell);
        if (x.hasMatch() && y.hasMatch())
            g = {x.captured(1).toInt(), y.captured(1).toInt(), true};
        return g;
    };
    const auto xdo = [&](const QStringList &arguments) {
        run(xdotool, arguments, env);
    };

    // The login window, once the connection is up; the keyboard does the rest.
    Geometry login;
    QVERIFY2(QTest::qWaitFor([&] { return (login = windowAt(u"^벨코$"_s)).found; }, 30000),
             qPrintable(QString::fromUtf8(velko.process.readAllStandardError())));
    // The connection comes up and the inputs open; on a busy machine the first keys may come early,
    // so the login is typed again until the street shows.
    Geometry street;
    for (int attempt = 0; attempt < 4 && !street.found; ++attempt) {
        QTest::qWait(1000);
        xdo({u"mousemove"_s, QString::number(login.x + 90), QString::number(login.y + 154), u"click"_s, u"1"_s});
        QTest::qWait(300);
        xdo({u"key"_s, u"ctrl+a"_s});
        xdo({u"type"_s, u"--delay"_s, u"30"_s, u"demo"_s});
        xdo({u"key"_s, u"Return"_s});
        xdo({u"key"_s, u"ctrl+a"_s});
        xdo({u"type"_s, u"--delay"_s, u"30"_s, u"demo1234"_s});
        xdo({u"key"_s, u"Return"_s});
        street.found = QTest::qWaitFor([&] { return (street = windowAt(u"^Velko$"_s)).found; }, 10000);
    }
    // The street shows: a picture with many colours where the street lies.
    QVERIFY(street.found);
    QTest::qWait(1500);
    const QString shot = home.filePath(u"street.png"_s);
    run(import, {u"-window"_s, u"root"_s, shot}, env);
    const QImage screen(shot);
    QVERIFY(!screen.isNull());
    if (!qEnvironmentVariableIsEmpty("VELKO_E2E_SHOT"))
        screen.save(qEnvironmentVariable("VELKO_E2E_SHOT"));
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
    QVERIFY2(colours.size() > 200, qPrintable(QString::number(colours.size())));
    QVERIFY(dark < 203 * 109 / 4);

    // A walk click comes back as the avatar's new place: street pixel (400, 380) is 6000, 5700 twips.
    xdo({u"mousemove"_s, QString::number(street.x + 400), QString::number(street.y + 380), u"click"_s, u"1"_s});
    QVERIFY(observer.waitFor([](const Wire::ScannedBlock &b, const Wire::Message &m) {
        return m.kind == Wire::Kind::Avatar && b.field(m, 2) == u"데모" && b.field(m, 4) == u"6000" &&
               b.field(m, 5) == u"5700";
    }));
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

QTEST_GUILESS_MAIN(TstE2eStreet)
#include "tst_e2e_street.moc"
