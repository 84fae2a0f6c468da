#include "codepage.h"
#include "e2esupport.h"
#include "wire.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace

class TstE2eStreet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void logsInShowsTheStreetAndWalks();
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

QTEST_GUILESS_MAIN(TstE2eStreet)
#include "tst_e2e_street.moc"
