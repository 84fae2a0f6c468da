#include "codepage.h"
#include "serverfixture.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Fetched
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    qint64 contentLength = -1;
};

Fetched fetch(const QString &url)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return {};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll(),
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()};
}

} // namespace

class TestServerWeb : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.isRunning()); }

    void answersEveryQuery_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body"); // "{chat}" stands for the chat port; a trailing "*" matches any rest

        QTest::newRow("connect") << u"zelvanew/velko.php?connect=1.91"_s << 200 << u"True"_s;
        QTest::newRow("message") << u"zelvanew/velko.php?msg=1.91"_s << 200 << QString();
        QTest::newRow("current version") << u"zelvanew/velko.php?version=1.91"_s << 200 << u"True"_s;
        QTest::newRow("old version") << u"zelvanew/velko.php?version=1.90"_s << 200 << u"False"_s;
        QTest::newRow("encoded version") << u"zelvanew/velko.php?version=1%2E91"_s << 200 << u"True"_s;
        QTest::newRow("host") << u"zelvanew/velko.php?ip=get"_s << 200 << u"127.0.0.1"_s;
        QTest::newRow("port") << u"zelvanew/velko.php?port=get"_s << 200 << u"{chat}"_s;
        QTest::newRow("volume") << u"zelvanew/velko.php?cast=volum"_s << 200 << u"60"_s;
        QTest::newRow("stream") << u"zelvanew/velko.php?cast=url"_s << 200 << u"http://127.0.0.1:*"_s;
        QTest::newRow("unknown query") << u"zelvanew/velko.php?coffee=get"_s << 400 << QString();
        QTest::newRow("unknown page") << u"zelvanew/nothing.php"_s << 404 << u"<!DOCTYPE html>*"_s;
    }

    void answersEveryQuery()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, body);
        const Fetched reply = fetch(m_fixture.url(path));
        QCOMPARE(reply.status, status);
        const QString text = CodePage::decode(reply.body);
        body.replace(u"{chat}"_s, QString::number(m_fixture.server().chatPort()));
        if (body.endsWith(u'*'))
            QVERIFY2(text.startsWith(body.chopped(1)), qPrintable(text));
        else
            QCOMPARE(text, body);
    }

    void pagesDeclareTheirCharacterSet_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("notice") << u"zelvanew/velko_notice.php"_s << u"젤바네 소식"_s;
        QTest::newRow("board") << u"bbs/board.php?bo_table=zv_notice"_s << u"공지사항"_s;
        QTest::newRow("join") << u"zelvane/register.php"_s << u"회원가입"_s;
    }

    void pagesDeclareTheirCharacterSet()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const Fetched reply = fetch(m_fixture.url(path));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.contentType, QByteArray("text/html; charset=utf-8"));
        const QString html = QString::fromUtf8(reply.body);
        QVERIFY(html.contains(u"<meta charset=\"utf-8\">"_s));
        QVERIFY(html.contains(expected));
    }

    void broadcastStreamIsAWaveWithItsLength()
    {
        const QString url = CodePage::decode(fetch(m_fixture.url(u"zelvanew/velko.php?cast=url"_s)).body);
        const Fetched wave = fetch(url);
        QCOMPARE(wave.status, 200);
        QVERIFY(wave.body.startsWith("RIFF") && wave.body.mid(8, 8) == "WAVEfmt ");
        QCOMPARE(wave.contentLength, wave.body.size());
        QVERIFY(wave.body.size() > 16000 * 2 * 10); // some ten seconds or more of sound
    }

    void webLoginHandsOutOneTimePassCodes()
    {
        // The values arrive percent-encoded, as the client sends them.
        const QString first = u"bbs/login_check.php?mb_id=%64emo&mb_password=demo%31234&client=passwd&url="_s +
                              QString::fromLatin1(QUrl::toPercentEncoding(m_fixture.url(u"bbs/board.php"_s)));
        const Fetched code = fetch(m_fixture.url(first));
        QCOMPARE(code.status, 200);
        QVERIFY2(code.body.size() >= 16, code.body.constData());

        const QString second = u"bbs/login_check.php?pcode="_s + QString::fromLatin1(code.body) + u"&url="_s +
                               QString::fromLatin1(QUrl::toPercentEncoding(m_fixture.url(u"bbs/board.php"_s)));
        const Fetched page = fetch(m_fixture.url(second));
        QCOMPARE(page.status, 200);
        QVERIFY(QString::fromUtf8(page.body).contains(u"데모"_s));
        QVERIFY(page.body.contains(m_fixture.url(u"bbs/board.php"_s).toUtf8()));

        const Fetched reused = fetch(m_fixture.url(second));
        QCOMPARE(reused.status, 403);
        QVERIFY(!QString::fromUtf8(reused.body).contains(u"데모"_s));
    }

    void webLoginRefusesStrangers_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("wrong password") << u"mb_id=demo&mb_password=nope&client=passwd&url=x"_s;
        QTest::newRow("unknown id") << u"mb_id=ghost&mb_password=demo1234&client=passwd&url=x"_s;
        QTest::newRow("not the client's request") << u"mb_id=demo&mb_password=demo1234&url=x"_s;
        QTest::newRow("made-up pass code") << u"pcode=0123456789abcdef0123456789abcdef&url=x"_s;
        QTest::newRow("empty pass code") << u"pcode=&url=x"_s;
    }

    void webLoginRefusesStrangers()
    {
        QFETCH(QString, query);
        const Fetched reply = fetch(m_fixture.url(u"bbs/login_check.php?"_s + query));
        QCOMPARE(reply.status, 403);
        QVERIFY(!QString::fromUtf8(reply.body).contains(u"데모"_s));
        QVERIFY(!query.startsWith(u"mb_id"_s) || reply.body.isEmpty());
    }

    void webLoginLeadsOnlyWithinTheSite()
    {
        const Fetched code =
            fetch(m_fixture.url(u"bbs/login_check.php?mb_id=guest&mb_password=guest1234&client=passwd&url=x"_s));
        const Fetched page = fetch(m_fixture.url(u"bbs/login_check.php?pcode="_s + QString::fromLatin1(code.body) +
                                                 u"&url=http://example.invalid/"_s));
        QCOMPARE(page.status, 200);
        QVERIFY(!page.body.contains("example.invalid"));
        QVERIFY(page.body.contains(m_fixture.server().siteUrl().toUtf8()));
    }

    void endlessRequestIsCutOff()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_fixture.server().webPort());
        QVERIFY(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
        socket.write("POST /zelvanew/velko.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\n");
        const QByteArray chunk(64 * 1024, 'x');
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (socket.state() != QAbstractSocket::ConnectedState)
                    return true;
                if (socket.bytesToWrite() < chunk.size())
                    socket.write(chunk);
                return false;
            },
            20000));
        QCOMPARE(fetch(m_fixture.url(u"zelvanew/velko.php?connect=1.91"_s)).body, QByteArray("True"));
    }

    void versionIsOldUntilTheUpdateListIsFetched()
    {
        ServerFixture::Layout layout;
        layout.oldVersionUntilUpdate = true;
        ServerFixture roundTrip(layout);
        QVERIFY(roundTrip.isRunning());
        const QString version = roundTrip.url(u"zelvanew/velko.php?version=1.91"_s);
        QCOMPARE(fetch(version).body, QByteArray("False"));
        QCOMPARE(fetch(version).body, QByteArray("False"));
        QCOMPARE(fetch(roundTrip.url(u"update/update.php?mode=install"_s)).status, 200);
        QCOMPARE(fetch(version).body, QByteArray("True"));
        // Without the option the version is current from the start.
        QCOMPARE(fetch(m_fixture.url(u"zelvanew/velko.php?version=1.91"_s)).body, QByteArray("True"));
    }

private:
    ServerFixture m_fixture;
};

QTEST_GUILESS_MAIN(TestServerWeb)
#include "tst_server_web.moc"
