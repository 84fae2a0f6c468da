/*
 * Tests ChatWire on its own, with no socket involved. A Reader accepts raw client bytes in
 * arrivals of any size. take(false) returns only the messages that later bytes can no longer
 * change, and take(true) also closes the last one once the line has gone quiet. append refuses
 * input that would grow the waiting buffer past kMaxBuffer. message() builds server messages in
 * the code page.
 */
#include "chatwire.h"
#include "codepage.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using ChatWire::Reader;
using ChatWire::Request;

namespace {

// Prints a message as Name(f1|f2). The names are indexed by the integer value of kind, so their
// order must follow the order of the Kind values.
QString describe(const ChatWire::ClientMessage &m)
{
    static const char16_t *const names[] = {u"Login",   u"Walk", u"Talk",  u"Hold", u"CastOn",
                                            u"CastOff", u"Sale", u"Enter", u"Exit", u"Bus"};
    return QString::fromUtf16(names[int(m.kind)]) + u'(' + m.fields.join(u'|') + u')';
}

} // namespace

class TestServerWire : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the arrivals in order, whether a quiet take(true) follows them, and the
    // messages expected. The wire keywords differ from the names printed: $Avatar prints as Walk,
    // and $Map with Bus prints as Bus.
    void cutsClientMessages_data()
    {
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<bool>("quietAfter");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("next message's CR LF ends the last field")
            << QList<QByteArray>{"\r\n$Login\r\ndemo\r\ndemo1234\r\n$Sale"} << false
            << QStringList{u"Login(demo|demo1234)"_s};
        QTest::newRow("a quiet line ends the last field")
            << QList<QByteArray>{"\r\n$Talk\r\nhi"} << true << QStringList{u"Talk(hi)"_s};
        QTest::newRow("without quiet the last field may still grow")
            << QList<QByteArray>{"\r\n$Talk\r\nhi"} << false << QStringList{};
        QTest::newRow("message cut across arrivals")
            << QList<QByteArray>{"\r\n$Ho", "ld\r\n3\r\n45", "00\r\n3900\r\n$Exit"} << true
            << QStringList{u"Hold(3|4500|3900)"_s, u"Exit()"_s};
        QTest::newRow("CR LF cut across arrivals")
            << QList<QByteArray>{"\r\n$Talk\r\nhi\r", "\n$Sale"} << false << QStringList{u"Talk(hi)"_s};
        QTest::newRow("the bus message ends with its own CR LF")
            << QList<QByteArray>{"\r\n$Map\r\nBus\r\n17\r\n"} << false << QStringList{u"Bus(Bus|17)"_s};
        QTest::newRow("keywordless messages back to back")
            << QList<QByteArray>{"\r\n$Cast_On\r\n$Cast_Off\r\n$Sale\r\n$Enter\r\n$Exit"} << true
            << QStringList{u"CastOn()"_s, u"CastOff()"_s, u"Sale()"_s, u"Enter()"_s, u"Exit()"_s};
        QTest::newRow("garbage and near-keywords are passed over")
            << QList<QByteArray>{"xx\r\n\r\n$talk\r\nhi\r\n $Talk\r\n$Nope\r\n\x01\xff\r\n$Talk\r\nok"} << true
            << QStringList{u"Talk(ok)"_s};
        QTest::newRow("a talk line that looks like a keyword is text")
            << QList<QByteArray>{"\r\n$Talk\r\n$Sale"} << true << QStringList{u"Talk($Sale)"_s};
        QTest::newRow("fields that do not fit give way to what follows")
            << QList<QByteArray>{"\r\n$Avatar\r\nleft\r\n$Talk\r\nhi\r\n$Map\r\nCar\r\n3\r\n"} << false
            << QStringList{u"Talk(hi)"_s};
        QTest::newRow("walk positions may carry decimals") << QList<QByteArray>{"\r\n$Avatar\r\n1500.5\r\n750\r\n$Sale"}
                                                           << false << QStringList{u"Walk(1500.5|750)"_s};
        QTest::newRow("a quiet line ends a login short of its fields")
            << QList<QByteArray>{"\r\n$Login\r\nde"} << true << QStringList{u"Login(de|)"_s};
        QTest::newRow("other messages short of fields at a quiet end are dropped")
            << QList<QByteArray>{"\r\n$Hold\r\n3\r\n4500"} << true << QStringList{};
        QTest::newRow("half a CR LF at a quiet end is not text")
            << QList<QByteArray>{"\r\n$Talk\r\nbye\r"} << true << QStringList{u"Talk(bye)"_s};
        QTest::newRow("Korean in code page 949, cut inside a character")
            << QList<QByteArray>{"\r\n$Talk\r\n" + CodePage::encode(u"안녕").first(3),
                                 CodePage::encode(u"안녕").sliced(3)}
            << true << QStringList{u"Talk(안녕)"_s};
    }

    // Messages are taken after each arrival, just as a socket read would take them. Every append
    // must be accepted.
    void cutsClientMessages()
    {
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(bool, quietAfter);
        QFETCH(QStringList, expected);

        Reader reader;
        QStringList got;
        for (const QByteArray &arrival : arrivals) {
            QVERIFY(reader.append(arrival));
            for (const auto &m : reader.take(false))
                got.append(describe(m));
        }
        if (quietAfter) {
            for (const auto &m : reader.take(true))
                got.append(describe(m));
        }
        QCOMPARE(got, expected);
    }

    // kMaxBuffer minus one byte of garbage fits and yields no message, and two more bytes are
    // refused. Then 5000 talks of 20 bytes each, 100000 bytes in all, must leave fewer than 64
    // bytes pending, which is about one unfinished talk.
    void waitingInputIsBounded()
    {
        Reader reader;
        QVERIFY(reader.append(QByteArray(Reader::kMaxBuffer - 1, 'x')));
        QVERIFY(reader.take(false).empty());
        QVERIFY(!reader.append("yy"));
        // What was complete is let go, so a long conversation never fills the buffer.
        Reader talking;
        for (int i = 0; i < 5000; ++i) {
            QVERIFY(talking.append("\r\n$Talk\r\nhello there"));
            talking.take(false);
        }
        QVERIFY(talking.pending().size() < 64);
    }

    // A field's CR LF is removed, so "a\r\n$Flash" goes out as "a$Flash" and cannot start a
    // message of its own. Korean fields go out in the code page.
    void serverMessagesCannotBeSplitByTheirFields()
    {
        QCOMPARE(ChatWire::message(u"$Talk", {u"255"_s, u"kim"_s, u"a\r\n$Flash"_s}),
                 QByteArray("\r\n$Talk\r\n255\r\nkim\r\na$Flash"));
        QCOMPARE(ChatWire::message(u"$Talk", {u"0"_s, u"[]"_s, u"반가워요"_s}),
                 "\r\n$Talk\r\n0\r\n[]\r\n" + CodePage::encode(u"반가워요"));
    }
};

QTEST_GUILESS_MAIN(TestServerWire)
#include "tst_server_wire.moc"
