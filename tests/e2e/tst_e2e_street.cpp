#include "codepage.h"
#include "e2esupport.h"
#include "wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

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
    Desk desk;
    if (!desk.missingTools().isEmpty())
        QSKIP(qPrintable(desk.missingTools()));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY2(desk.start(home.path()), "the virtual display did not come up");

    // The local service on free ports.
    const QString client = QStringLiteral(VELKO_CLIENT_PATH);
    Service service;
    QVERIFY(service.start(
        QStringLiteral(VELKO_SERVER_PATH),
        {u"--data"_s, home.filePath(u"service"_s), u"--street"_s, QFileInfo(client).absolutePath() + u"/Street"_s},
        desk.env));

    Observer observer;
    QVERIFY(observer.login(service.chatPort));

    Program velko;
    velko.process.setProcessEnvironment(desk.env);
    velko.process.start(client, {u"--site-url"_s, service.site});

    // The login window, once the connection is up; the keyboard does the rest.
    Geometry login;
    QVERIFY2(QTest::qWaitFor([&] { return (login = desk.windowAt(u"^벨코$"_s)).found; }, 30000),
             qPrintable(QString::fromUtf8(velko.process.readAllStandardError())));
    const Geometry street = logInToTheStreet(desk, login);
    // The street shows: a picture with many colours where the street lies.
    QVERIFY(street.found);
    QTest::qWait(1500);
    const QImage screen(desk.shoot(home.filePath(u"street.png"_s)));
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
    desk.xdo({u"mousemove"_s, QString::number(street.x + 400), QString::number(street.y + 380), u"click"_s, u"1"_s});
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
