#include "clientstate.h"
#include "localserver.h"
#include "recording.h"
#include "wire.h"
#include "zvtelecom.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

const QString kLostText = u"서버와 연결이 끊어졌습니다."_s;

QStringList describe(const Wire::ScannedBlock &block)
{
    QStringList out;
    for (const auto &m : block.messages) {
        QString text = Wire::keywordText(m.kind).toString();
        for (std::uint32_t i = 1; i <= m.fieldCount; ++i)
            text += u' ' + block.field(m, int(i))->toString();
        out << text;
    }
    return out;
}

// A connection to a scripted server on 127.0.0.1, up and accepted.
struct Session
{
    bool connect()
    {
        if (!server.listen())
            return false;
        QSignalSpy shown(&telecom, &ZvTelecom::firstConnected);
        telecom.start(u"127.0.0.1"_s, server.port());
        return shown.wait(3000) && server.waitForClient();
    }

    ScriptedServer server;
    ClientState state;
    RecordingDesktop desktop;
    ZvTelecom telecom{state, desktop};
};

} // namespace

class TstZvTelecom : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedConnectionShowsOneBoxAndEnds();
    void connectOnTheSecondAttemptStopsRetrying();
    void silentServerEndsAtTheThirdTick();
    void serverClosingEndsWithTheBox();
    void closingAWindowEndsWithoutABox();
    void sendsKoreanInCodePage949AndDropsWhileClosed();
    void blockWaitsForItsMessageBox();
    void uncertainTailWaitsAMoment_data();
    void uncertainTailWaitsAMoment();
    void floodWhileABoxIsOpenIsHeldBackByTheConnection();
    void flashing_data();
    void flashing();
};

void TstZvTelecom::refusedConnectionShowsOneBoxAndEnds()
{
    ClientState state;
    RecordingDesktop desktop;
    ZvTelecom telecom(state, desktop);
    QSignalSpy shown(&telecom, &ZvTelecom::firstConnected);

    telecom.start(u"127.0.0.1"_s, closedPort());
    QVERIFY(QTest::qWaitFor([&] { return desktop.endCalls > 0; }, 3000));
    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(desktop.boxes[0].text, kLostText);
    QCOMPARE(desktop.boxes[0].icon, Desktop::Icon::Exclamation);
    // Nothing runs after the end: no retry, no second box, and the login window never opened.
    QTest::qWait(1200);
    QCOMPARE(desktop.endCalls, 1);
    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(shown.count(), 0);
    QVERIFY(!telecom.loginCheck().isActive());
}

void TstZvTelecom::connectOnTheSecondAttemptStopsRetrying()
{
    StalledListener listener;
    if (!listener.isStalled())
        QSKIP("this system completes every loopback connect; a stalled attempt cannot be staged");
    ClientState state;
    RecordingDesktop desktop;
    ZvTelecom telecom(state, desktop);
    QSignalSpy shown(&telecom, &ZvTelecom::firstConnected);

    telecom.start(u"127.0.0.1"_s, listener.port());
    QTest::qWait(200);
    QCOMPARE(telecom.client().state(), 6); // still trying
    listener.drain();                      // the next attempt gets through
    QVERIFY(shown.wait(2000));
    QCOMPARE(state.connectTries, 1);
    QCOMPARE(state.connectedOnce, 1);
    QVERIFY(!telecom.loginCheck().isActive());
    QTest::qWait(700);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(desktop.endCalls, 0);
    QVERIFY(desktop.boxes.isEmpty());
}

void TstZvTelecom::silentServerEndsAtTheThirdTick()
{
    StalledListener listener;
    if (!listener.isStalled())
        QSKIP("this system completes every loopback connect; a stalled attempt cannot be staged");
    ClientState state;
    RecordingDesktop desktop;
    ZvTelecom telecom(state, desktop);

    QElapsedTimer clock;
    clock.start();
    telecom.start(u"127.0.0.1"_s, listener.port());
    QVERIFY(QTest::qWaitFor([&] { return desktop.endCalls > 0; }, 4000));
    QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(state.connectTries, 2);
    QVERIFY(desktop.boxes.isEmpty());
    QVERIFY(!telecom.loginCheck().isActive());
}

void TstZvTelecom::serverClosingEndsWithTheBox()
{
    Session s;
    QVERIFY(s.connect());
    QCOMPARE(s.state.connectTries, 0);
    QCOMPARE(s.telecom.client().state(), 7);
    s.server.client()->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&] { return s.desktop.endCalls > 0; }, 3000));
    QCOMPARE(s.desktop.boxes.size(), 1);
    QCOMPARE(s.desktop.boxes[0].text, kLostText);
    QTest::qWait(100);
    QCOMPARE(s.desktop.endCalls, 1);
}

void TstZvTelecom::closingAWindowEndsWithoutABox()
{
    Session s;
    QVERIFY(s.connect());
    QSignalSpy gone(s.server.client(), &QTcpSocket::disconnected);

    s.telecom.closeAndEnd();
    QCOMPARE(s.desktop.endCalls, 1);
    QVERIFY(gone.wait(3000));
    QTest::qWait(50);
    QVERIFY(s.desktop.boxes.isEmpty());
}

void TstZvTelecom::sendsKoreanInCodePage949AndDropsWhileClosed()
{
    Session s;
    auto &[server, state, desktop, telecom] = s;
    QStringList got;
    telecom.setDispatcher([&](const Wire::ScannedBlock &block) { got << describe(block); });

    // Nothing is open yet: the message is dropped, and nothing ends.
    QVERIFY(!telecom.send(Wire::talk(u"early")));
    QVERIFY(s.connect());

    QVERIFY(telecom.send(Wire::talk(u"똠펲가 hi")));
    const QByteArray expected = "\r\n$Talk\r\n\x8c\x63\xbc\x84\xb0\xa1 hi";
    QVERIFY(server.waitForReceived(expected.size()));
    QCOMPARE(server.received(), expected);

    // The server's Korean, cut inside a character and inside a message, arrives whole.
    const QByteArray reply = "\r\n$Talk\r\n255\r\n\xb0\xa1\r\n\x8c\x63\xbc\x84";
    server.send(reply.left(14));
    QTest::qWait(100);
    server.send(reply.mid(14));
    QVERIFY(QTest::qWaitFor([&] { return !got.isEmpty(); }, 3000));
    QCOMPARE(got, QStringList{u"$Talk 255 가 똠펲"_s});
    QCOMPARE(desktop.endCalls, 0);
}

void TstZvTelecom::blockWaitsForItsMessageBox()
{
    Session s;
    auto &[server, state, desktop, telecom] = s;
    QStringList handled;
    telecom.setDispatcher([&](const Wire::ScannedBlock &block) {
        for (const auto &m : block.messages) {
            handled << Wire::keywordText(m.kind).toString();
            if (m.kind == Wire::Kind::LoginFail)
                desktop.messageBox(u"box"_s, Desktop::Icon::None);
        }
    });
    // While the box is open the user reads it, and the server sends more.
    desktop.onMessageBox = [&](const QString &) {
        server.send("\r\n$Eft\r\n2");
        QTest::qWait(300);
    };
    QVERIFY(s.connect());

    server.send("\r\n$LoginFail\r\n$Bn\r\n1\r\n$Flash");
    QVERIFY(QTest::qWaitFor([&] { return handled.size() >= 4; }, 3000));
    QCOMPARE(handled, (QStringList{u"$LoginFail"_s, u"$Bn"_s, u"$Flash"_s, u"$Eft"_s}));
}

void TstZvTelecom::uncertainTailWaitsAMoment_data()
{
    // What the server sends, in pieces a moment apart ("|" is CR LF), and the messages handled.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QStringList>("handled");
    QTest::newRow("a keyword a longer one starts with, alone")
        << QList<QByteArray>{"|$Flash|$Login"} << QStringList{u"$Flash"_s, u"$Login"_s};
    QTest::newRow("the longer keyword follows")
        << QList<QByteArray>{"|$Login", "Fail|$Bn|1"} << QStringList{u"$LoginFail"_s, u"$Bn 1"_s};
    QTest::newRow("cut inside a keyword")
        << QList<QByteArray>{"|$Ta", "lk|255|kim|hi"} << QStringList{u"$Talk 255 kim hi"_s};
    QTest::newRow("cut between CR and LF")
        << QList<QByteArray>{"|$Talk|255|kim|hi\r", "\n$Flash"} << QStringList{u"$Talk 255 kim hi"_s, u"$Flash"_s};
    QTest::newRow("a CR that nothing follows stays text") << QList<QByteArray>{"|$Bn|7\r"} << QStringList{u"$Bn 7\r"_s};
}

void TstZvTelecom::uncertainTailWaitsAMoment()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, handled);
    Session s;
    auto &[server, state, desktop, telecom] = s;
    QStringList got;
    telecom.setDispatcher([&](const Wire::ScannedBlock &block) { got << describe(block); });
    QVERIFY(s.connect());

    // The pieces come closer together than the tail's wait; every message is handled once whole.
    for (const QByteArray &piece : pieces) {
        server.send(QByteArray(piece).replace('|', "\r\n"));
        QTest::qWait(ZvTelecom::kTailWaitMs / 4);
    }
    QTRY_COMPARE(got, handled);
    QTest::qWait(ZvTelecom::kTailWaitMs * 2);
    QCOMPARE(got, handled);
    QVERIFY(!telecom.tailWait().isActive());
}

void TstZvTelecom::floodWhileABoxIsOpenIsHeldBackByTheConnection()
{
    Session s;
    auto &[server, state, desktop, telecom] = s;
    int flashes = 0;
    telecom.setDispatcher([&](const Wire::ScannedBlock &block) {
        for (const auto &m : block.messages) {
            if (m.kind == Wire::Kind::LoginFail)
                desktop.messageBox(u"box"_s, Desktop::Icon::None);
            else if (m.kind == Wire::Kind::Flash)
                ++flashes;
        }
    });
    // While the box is open the server keeps sending; what the client reads ahead stays bounded.
    QByteArray flood;
    for (int i = 0; i < 3'000'000; ++i)
        flood += "\r\n$Flash";
    qint64 mostWaiting = 0;
    qint64 leftWithServer = 0;
    desktop.onMessageBox = [&](const QString &) {
        server.client()->write(flood);
        QElapsedTimer reading;
        reading.start();
        while (reading.elapsed() < 1500) {
            QTest::qWait(10);
            mostWaiting = std::max(mostWaiting, telecom.client().bytesWaiting());
        }
        leftWithServer = server.client()->bytesToWrite();
    };
    QVERIFY(s.connect());

    server.send("\r\n$LoginFail");
    QVERIFY(QTest::qWaitFor([&] { return flashes == 3'000'000; }, 60000));
    QVERIFY2(mostWaiting <= Socket::kReadBufferBytes, qPrintable(QString::number(mostWaiting)));
    QVERIFY2(leftWithServer > 0, "the connection took the whole flood while the box was open");
    QCOMPARE(desktop.endCalls, 0);
}

void TstZvTelecom::flashing_data()
{
    QTest::addColumn<bool>("programActive");
    QTest::addColumn<int>("notifyOff");
    QTest::addColumn<bool>("flashes");
    QTest::newRow("another program is active") << false << 0 << true;
    QTest::newRow("this program is active") << true << 0 << false;
    QTest::newRow("notifications off") << false << 1 << false;
}

void TstZvTelecom::flashing()
{
    QFETCH(bool, programActive);
    QFETCH(int, notifyOff);
    QFETCH(bool, flashes);

    Session s;
    auto &[server, state, desktop, telecom] = s;
    state.notifyOff = notifyOff;
    desktop.active = programActive;
    QWidget mainWindow;
    telecom.setMainWindow(&mainWindow);
    telecom.setDispatcher([&](const Wire::ScannedBlock &block) {
        for (const auto &m : block.messages) {
            if (m.kind == Wire::Kind::Flash)
                telecom.startFlashing();
        }
    });
    telecom.flashWindowTimer().setInterval(50); // the same ticks, faster
    QVERIFY(s.connect());

    server.send("\r\n$Flash");
    QVERIFY(QTest::qWaitFor([&] { return telecom.flashWindowTimer().isActive(); }, 3000));
    if (!flashes) {
        QVERIFY(QTest::qWaitFor([&] { return !telecom.flashWindowTimer().isActive(); }, 1000));
        QVERIFY(desktop.flashes.isEmpty());
        return;
    }
    // Once a tick until the user comes back to the program, then it stops.
    QVERIFY(QTest::qWaitFor([&] { return desktop.flashes.size() >= 3; }, 2000));
    QCOMPARE(desktop.flashes[0].data(), &mainWindow);
    desktop.active = true;
    QVERIFY(QTest::qWaitFor([&] { return !telecom.flashWindowTimer().isActive(); }, 1000));
    const auto count = desktop.flashes.size();
    QTest::qWait(150);
    QCOMPARE(desktop.flashes.size(), count);
}

QTEST_MAIN(TstZvTelecom)
#include "tst_zvtelecom.moc"
