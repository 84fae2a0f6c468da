/*
 * Drives ZvTelecom, the client's connection, against a ScriptedServer, a StalledListener or a
 * closed port. RecordingDesktop stands in for the desktop and records message boxes, end calls,
 * the exit code and window flashes. A test either handles them through onMessageBox or reads them
 * afterwards. Messages that arrive reach the test through setDispatcher as scanned blocks, and
 * describe() turns them into text for comparison. Timings are checked with event-loop waits
 * against the telecom's timers.
 */
#include "clientstate.h"
#include "exitstatus.h"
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

// Prints the keyword followed by each field. Fields are numbered from 1 up to fieldCount.
QString describe(const Wire::ScannedBlock &block, const Wire::Message &m)
{
    QString text = Wire::keywordText(m.kind).toString();
    for (std::uint32_t i = 1; i <= m.fieldCount; ++i)
        text += u' ' + block.field(m, int(i))->toString();
    return text;
}

QStringList describe(const Wire::ScannedBlock &block)
{
    QStringList out;
    for (const auto &m : block.messages)
        out << describe(block, m);
    return out;
}

// A connection to a scripted server on 127.0.0.1, up and accepted.
struct Session
{
    // Waits up to 3 seconds for firstConnected and then for the server to have the client. A
    // failed listen returns false before anything starts.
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
    // Members are built in declaration order, so the telecom comes last, after the state and
    // desktop it takes by reference.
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
    void blockWaitsForItsMessageBox_data();
    void blockWaitsForItsMessageBox();
    void heldEndOfArrivalWaitsUpToASecond_data();
    void heldEndOfArrivalWaitsUpToASecond();
    void floodWhileABoxIsOpenIsHeldBackByTheConnection();
    void flashing_data();
    void flashing();
};

// A closed port refuses at once. The telecom must show one exclamation box with the
// lost-connection text and end with kConnectionLost.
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
    QCOMPARE(desktop.exitCode, ExitStatus::kConnectionLost);
    // Nothing runs after the end: no retry, no second box, and the login window never opened.
    QTest::qWait(1200);
    QCOMPARE(desktop.endCalls, 1);
    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(shown.count(), 0);
    QVERIFY(!telecom.loginCheck().isActive());
}

// The first attempt stalls. After drain the next attempt connects, which counts one try and one
// connection. For the 700 ms that follow there is no second connect, no box and no end.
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

// Nothing ever answers. The end must come no sooner than 1400 ms after start, after two counted
// tries, with kUnreachable and no box.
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
    QCOMPARE(desktop.exitCode, ExitStatus::kUnreachable);
    QVERIFY(desktop.boxes.isEmpty());
    QVERIFY(!telecom.loginCheck().isActive());
}

// A drop by the server after connecting gives exactly one box and one end, even 100 ms later.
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
    QCOMPARE(s.desktop.exitCode, ExitStatus::kConnectionLost);
    QTest::qWait(100);
    QCOMPARE(s.desktop.endCalls, 1);
}

// closeAndEnd ends at once, within the call, with exit code 0. The server then sees the
// disconnect, and no box ever opens.
void TstZvTelecom::closingAWindowEndsWithoutABox()
{
    Session s;
    QVERIFY(s.connect());
    QSignalSpy gone(s.server.client(), &QTcpSocket::disconnected);

    s.telecom.closeAndEnd();
    QCOMPARE(s.desktop.endCalls, 1);
    QCOMPARE(s.desktop.exitCode, 0);
    QVERIFY(gone.wait(3000));
    QTest::qWait(50);
    QVERIFY(s.desktop.boxes.isEmpty());
}

// send reports false while no connection is open. The bytes compared are exactly what the server
// must receive for that text.
void TstZvTelecom::sendsKoreanInCodePage949AndDropsWhileClosed()
{
    Session s;
    auto &server = s.server;
    auto &desktop = s.desktop;
    auto &telecom = s.telecom;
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
    // The server's reply goes out in two sends 100 ms apart, and the dispatcher must get it as one
    // message.
    server.send(reply.left(14));
    QTest::qWait(100);
    server.send(reply.mid(14));
    QVERIFY(QTest::qWaitFor([&] { return !got.isEmpty(); }, 3000));
    QCOMPARE(got, QStringList{u"$Talk 255 가 똠펲"_s});
    QCOMPARE(desktop.endCalls, 0);
}

void TstZvTelecom::blockWaitsForItsMessageBox_data()
{
    // A block whose "$LoginFail" opens a box ("|" is CR LF), what the server sends how long after
    // the box opened, how long the user reads it, and the messages handled.
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("sendAfter");
    QTest::addColumn<QByteArray>("more");
    QTest::addColumn<int>("reading");
    QTest::addColumn<QStringList>("handled");
    QTest::newRow("the rest of the block, then what came meanwhile")
        << QByteArray("|$LoginFail|$Bn|1|$Flash") << 0 << QByteArray("|$Eft|2") << 300
        << QStringList{u"$LoginFail"_s, u"$Bn 1"_s, u"$Flash"_s, u"$Eft 2"_s};
    QTest::newRow("held text falls due under the box, nothing follows")
        << QByteArray("|$LoginFail|$Login") << 0 << QByteArray() << 300 << QStringList{u"$LoginFail"_s, u"$Login"_s};
    QTest::newRow("the rest came in time, read after the box")
        << QByteArray("|$LoginFail|$Talk|255|kim") << 100 << QByteArray("|hi|$Flash") << 1500
        << QStringList{u"$LoginFail"_s, u"$Talk 255 kim hi"_s, u"$Flash"_s};
    QTest::newRow("the rest came too late, read after the box")
        << QByteArray("|$LoginFail|$Talk|255|kim") << 1500 << QByteArray("|hi|$Flash") << 1600
        << QStringList{u"$LoginFail"_s, u"$Talk 255 kim"_s, u"$Flash"_s};
}

// Opening the box calls onMessageBox, which stands in for the user reading it. It waits sendAfter
// ms, lets the server send more, and waits out the rest of reading. Messages after $LoginFail in
// the same block must be handled only once the box returns. In the late row, hi arrives after the
// held $Talk was closed and is passed over. In every row the carry timer must be idle at the end.
void TstZvTelecom::blockWaitsForItsMessageBox()
{
    QFETCH(QByteArray, block);
    QFETCH(int, sendAfter);
    QFETCH(QByteArray, more);
    QFETCH(int, reading);
    QFETCH(QStringList, handled);
    Session s;
    auto &server = s.server;
    auto &desktop = s.desktop;
    auto &telecom = s.telecom;
    QStringList got;
    telecom.setDispatcher([&](const Wire::ScannedBlock &scanned) {
        for (const auto &m : scanned.messages) {
            got << describe(scanned, m);
            if (m.kind == Wire::Kind::LoginFail)
                desktop.messageBox(u"box"_s, Desktop::Icon::None);
        }
    });
    desktop.onMessageBox = [&](const QString &) {
        QTest::qWait(sendAfter);
        if (!more.isEmpty())
            server.send(more.replace('|', "\r\n"));
        QTest::qWait(reading - sendAfter);
    };
    QVERIFY(s.connect());

    server.send(block.replace('|', "\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(got, handled, 5000);
    QTest::qWait(100);
    QCOMPARE(got, handled);
    QVERIFY(!telecom.carryWait().isActive());
}

void TstZvTelecom::heldEndOfArrivalWaitsUpToASecond_data()
{
    // What the server sends, each piece after a pause in ms ("|" is CR LF), and the messages handled.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<int>>("pauses");
    QTest::addColumn<QStringList>("handled");
    QTest::newRow("a keyword a longer one starts with, alone")
        << QList<QByteArray>{"|$Flash|$Login"} << QList<int>{0} << QStringList{u"$Flash"_s, u"$Login"_s};
    QTest::newRow("the longer keyword follows")
        << QList<QByteArray>{"|$Login", "Fail|$Bn|1"} << QList<int>{0, 10} << QStringList{u"$LoginFail"_s, u"$Bn 1"_s};
    QTest::newRow("cut inside a keyword, 300 ms apart")
        << QList<QByteArray>{"|$Ta", "lk|255|kim|hi"} << QList<int>{0, 300} << QStringList{u"$Talk 255 kim hi"_s};
    QTest::newRow("cut between CR and LF, 700 ms apart")
        << QList<QByteArray>{"|$Talk|255|kim|hi\r", "\n$Flash"} << QList<int>{0, 700}
        << QStringList{u"$Talk 255 kim hi"_s, u"$Flash"_s};
    QTest::newRow("cut before the last field, 1.5 s apart: handled as two")
        << QList<QByteArray>{"|$Talk|255|kim", "|hi|$Flash"} << QList<int>{0, 1500}
        << QStringList{u"$Talk 255 kim"_s, u"$Flash"_s};
    QTest::newRow("a short message nothing follows")
        << QList<QByteArray>{"|$Item|4|9|Rose|300"} << QList<int>{0} << QStringList{u"$Item 4 9 Rose 300"_s};
    // Unlike the server's Reader, which drops a lone CR at a quiet end, the client keeps it in the
    // field.
    QTest::newRow("a CR that nothing follows stays text")
        << QList<QByteArray>{"|$Bn|7\r"} << QList<int>{0} << QStringList{u"$Bn 7\r"_s};
}

// Pieces are sent after their pauses. The wait allows three carry-wait periods. Pauses of 300 and
// 700 ms still join the pieces, while 1500 ms splits them and loses hi.
void TstZvTelecom::heldEndOfArrivalWaitsUpToASecond()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<int>, pauses);
    QFETCH(QStringList, handled);
    Session s;
    auto &server = s.server;
    auto &telecom = s.telecom;
    QStringList got;
    telecom.setDispatcher([&](const Wire::ScannedBlock &block) { got << describe(block); });
    QVERIFY(s.connect());

    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QTest::qWait(pauses[i]);
        server.send(QByteArray(pieces[i]).replace('|', "\r\n"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(got, handled, int(Wire::Scanner::kCarryWaitMs) * 3);
    QTest::qWait(100);
    QCOMPARE(got, handled);
    QVERIFY(!telecom.carryWait().isActive());
}

// 3,000,000 flashes of 8 bytes each make 24,000,000 bytes, all written while the box is open.
void TstZvTelecom::floodWhileABoxIsOpenIsHeldBackByTheConnection()
{
    Session s;
    auto &server = s.server;
    auto &desktop = s.desktop;
    auto &telecom = s.telecom;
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
    // For 1.5 seconds it samples every 10 ms how much the client has read but not handled. That
    // amount must stay within the socket's read buffer, and the server must still hold unsent
    // bytes at the end, showing the rest waited in the connection.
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
    // After the box closes, every flash must still be handled within 60 seconds, with no end.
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

// The flash timer starts on $Flash in every row. When the program is active or notifications are
// off, it stops on its own with no flash recorded. Otherwise it flashes the main window once a
// tick until the program becomes active.
void TstZvTelecom::flashing()
{
    QFETCH(bool, programActive);
    QFETCH(int, notifyOff);
    QFETCH(bool, flashes);

    Session s;
    auto &server = s.server;
    auto &state = s.state;
    auto &desktop = s.desktop;
    auto &telecom = s.telecom;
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
    // Waiting three intervals with no new flash shows that the timer really stopped.
    QTest::qWait(150);
    QCOMPARE(desktop.flashes.size(), count);
}

// QTEST_MAIN, not the GUI-less form, because the flashing test creates a QWidget.
QTEST_MAIN(TstZvTelecom)
#include "tst_zvtelecom.moc"
