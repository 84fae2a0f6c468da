/*
 * Checks the blocking Http client against a local HttpFixture server, whose handler turns each
 * request target into a canned Reply. A successful answer must come back as text, even when the
 * body is empty, and a code page 949 body must be decoded. Error statuses, a silent server past
 * its timeout, a closed port and a bad URL must give no value. While get waits, the event loop
 * must not run queued handlers.
 */
#include "codepage.h"
#include "http.h"
#include "httpfixture.h"
#include "localserver.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TstHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void silentServerTimesOut();
    void noHandlerRunsWhileItWaits();
};

void TstHttp::answers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("body");
    QTest::newRow("word") << u"velko.php?connect=1.91"_s << true << u"True"_s;
    QTest::newRow("korean in code page 949") << u"velko.php?msg=1.91"_s << true << u"점검 중입니다 똠"_s;
    QTest::newRow("empty body is an answer") << u"empty"_s << true << QString();
    QTest::newRow("error status is a failure") << u"missing"_s << false << QString();
    QTest::newRow("server error is a failure") << u"broken"_s << false << QString();
}

void TstHttp::answers()
{
    QFETCH(QString, path);
    QFETCH(bool, answered);
    QFETCH(QString, body);
    // The handler sees the path with its query. The velko.php rows match by suffix, and /missing
    // and /broken match exactly. Any other target, such as /empty, gets a default Reply, which the
    // empty row expects to be answered with no text.
    HttpFixture web([](const QString &target) {
        HttpFixture::Reply reply;
        if (target.endsWith(u"connect=1.91"))
            reply.body = "True";
        else if (target.endsWith(u"msg=1.91"))
            reply.body = CodePage::encode(u"점검 중입니다 똠");
        else if (target == u"/missing")
            reply = {404, "<html>not here</html>"};
        else if (target == u"/broken")
            reply = {500, "oops"};
        return reply;
    });
    const auto text = Http().get(web.baseUrl() + path);
    QCOMPARE(text.has_value(), answered);
    if (answered)
        QCOMPARE(*text, body);
}

void TstHttp::silentServerTimesOut()
{
    HttpFixture web([](const QString &) {
        HttpFixture::Reply reply;
        reply.never = true;
        return reply;
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!Http(300ms).get(web.baseUrl() + u"velko.php?ip=get"_s).has_value());
    // The 5 s ceiling against a 300 ms timeout still fails if get ignores its timeout and waits on
    // the silent server.
    QVERIFY(clock.elapsed() < 5000);
    // Nobody listening fails at once.
    QVERIFY(!Http(300ms).get(u"http://127.0.0.1:%1/"_s.arg(closedPort())).has_value());
    QVERIFY(!Http().get(u"not a url"_s).has_value());
}

void TstHttp::noHandlerRunsWhileItWaits()
{
    HttpFixture web([](const QString &) {
        HttpFixture::Reply reply;
        reply.body = "7001";
        reply.delayMs = 300;
        return reply;
    });
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    const auto port = Http().get(web.baseUrl() + u"velko.php?port=get"_s);
    QCOMPARE(port.value_or(QString()), u"7001"_s);
    // get has held the thread for the whole 300 ms delay without running the queued zero-delay
    // timer. QTRY_VERIFY then spins the event loop until the timer fires.
    QVERIFY(!ran);
    QTRY_VERIFY(ran);
}

QTEST_MAIN(TstHttp)
#include "tst_http.moc"
