/*
 * Exercises the server's web port end to end over loopback and checks status lines, headers and
 * bodies. fetch() reads pages the way an ordinary HTTP client does, through QNetworkAccessManager.
 * rawGet and rawExchange send exact request bytes, which lets tests pipeline requests, ask for
 * ranges, send HEAD or bare blank lines, and drop the sending side. Most tests share m_fixture,
 * which is built once with the test object. The version test and the request-clock test each build
 * their own ServerFixture with a changed Layout, so those settings never reach the shared server.
 */
#include "codepage.h"
#include "serverfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

// What one fetch yields. A fetch that times out returns this with its defaults untouched: status
// 0, empty type and body, and contentLength -1.
struct Fetched
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    qint64 contentLength = -1;
};

// Uses a fresh manager with proxying switched off, so a system proxy cannot capture loopback
// requests. It waits up to 10 seconds while the event loop runs. The reply is declared after the
// manager, so the unique_ptr deletes it before the manager that owns it is destroyed.
Fetched fetch(const QString &url)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return {};
    // readAll takes the whole body because the reply has already finished. A missing status
    // attribute converts to 0, which fails any comparison with a real status.
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll(),
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()};
}

} // namespace

class TestServerWeb : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every test talks to the shared server, so stop at once if it did not start.
    void initTestCase() { QVERIFY(m_fixture.isRunning()); }

    // Each row pairs a path under the site with the expected status and the body expected after
    // decoding from the code page.
    void answersEveryQuery_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body"); // "{chat}" stands for the chat port; a trailing "*" matches any rest

        QTest::newRow("connect") << u"zelvanew/velko.php?connect=1.91"_s << 200 << u"True"_s;
        QTest::newRow("message") << u"zelvanew/velko.php?msg=1.91"_s << 200 << QString();
        QTest::newRow("current version") << u"zelvanew/velko.php?version=1.91"_s << 200 << u"True"_s;
        QTest::newRow("old version") << u"zelvanew/velko.php?version=1.90"_s << 200 << u"False"_s;
        // %2E is the percent-encoded dot, so the server must decode the query before comparing:
        // 1%2E91 reads as 1.91 and gets True.
        QTest::newRow("encoded version") << u"zelvanew/velko.php?version=1%2E91"_s << 200 << u"True"_s;
        QTest::newRow("host") << u"zelvanew/velko.php?ip=get"_s << 200 << u"127.0.0.1"_s;
        QTest::newRow("port") << u"zelvanew/velko.php?port=get"_s << 200 << u"{chat}"_s;
        QTest::newRow("volume") << u"zelvanew/velko.php?cast=volum"_s << 200 << u"60"_s;
        // The stream's port is not fixed, so only the prefix up to the colon is checked.
        QTest::newRow("stream") << u"zelvanew/velko.php?cast=url"_s << 200 << u"http://127.0.0.1:*"_s;
        // An unknown query on a known page is a bad request with an empty body. An unknown page
        // gets 404 with an HTML page.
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

    // These pages are HTML, unlike the query answers above. They must declare UTF-8 both in the
    // Content-Type header and in a meta tag, and must contain the given text.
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
        // The header is compared byte for byte, so its case and spacing matter.
        QCOMPARE(reply.contentType, QByteArray("text/html; charset=utf-8"));
        const QString html = QString::fromUtf8(reply.body);
        QVERIFY(html.contains(u"<meta charset=\"utf-8\">"_s));
        QVERIFY(html.contains(expected));
    }

    // Asks the server for its stream URL, then fetches that URL. A WAVE file starts with "RIFF",
    // then four size bytes, then "WAVEfmt ", which is why bytes 8 to 15 are checked.
    void broadcastStreamIsAWaveWithItsLength()
    {
        const QString url = CodePage::decode(fetch(m_fixture.url(u"zelvanew/velko.php?cast=url"_s)).body);
        const Fetched wave = fetch(url);
        QCOMPARE(wave.status, 200);
        QVERIFY(wave.body.startsWith("RIFF") && wave.body.mid(8, 8) == "WAVEfmt ");
        // The announced Content-Length must equal the bytes received, so the wave's length is
        // known before it is read.
        QCOMPARE(wave.contentLength, wave.body.size());
        QVERIFY(wave.body.size() > 16000 * 2 * 10); // some ten seconds or more of sound
    }

    // The login takes two steps. Id and password, sent with client=passwd, earn a pass code of at
    // least 16 bytes. The pass code, sent with a url, earns the logged-in page. %64 and %31 are
    // the percent codes of 'd' and '1', so the server must decode them to demo and demo1234.
    void webLoginHandsOutOneTimePassCodes()
    {
        // The values arrive percent-encoded, as the client sends them.
        const QString first = u"bbs/login_check.php?mb_id=%64emo&mb_password=demo%31234&client=passwd&url="_s +
                              QString::fromLatin1(QUrl::toPercentEncoding(m_fixture.url(u"bbs/board.php"_s)));
        const Fetched code = fetch(m_fixture.url(first));
        QCOMPARE(code.status, 200);
        // On failure the message shows the body, which is the pass code itself.
        QVERIFY2(code.body.size() >= 16, code.body.constData());

        const QString second = u"bbs/login_check.php?pcode="_s + QString::fromLatin1(code.body) + u"&url="_s +
                               QString::fromLatin1(QUrl::toPercentEncoding(m_fixture.url(u"bbs/board.php"_s)));
        const Fetched page = fetch(m_fixture.url(second));
        QCOMPARE(page.status, 200);
        // The logged-in page carries the account text that the refusal tests check is absent, and
        // it links to the url that was asked for.
        QVERIFY(QString::fromUtf8(page.body).contains(u"데모"_s));
        QVERIFY(page.body.contains(m_fixture.url(u"bbs/board.php"_s).toUtf8()));

        // The same pass code used a second time is refused, which makes each code good for one use
        // only.
        const Fetched reused = fetch(m_fixture.url(second));
        QCOMPARE(reused.status, 403);
        QVERIFY(!QString::fromUtf8(reused.body).contains(u"데모"_s));
    }

    // Five refusals: a wrong password, an unknown id, a request without client=passwd, a code
    // never handed out, and an empty code.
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
        // Refusals at the password step must also have an empty body, so no pass code leaks.
        // Pass-code refusals only need the 403 and the absent account text.
        QVERIFY(!query.startsWith(u"mb_id"_s) || reply.body.isEmpty());
    }

    // A valid guest pass code is sent with an off-site url. The page must not link there and must
    // link to the site's own URL instead.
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

    // Announces a 100,000,000-byte POST body and keeps feeding it. The predicate writes another 64
    // KiB chunk only when less than one chunk is still queued, so the test's own buffer stays
    // small. The test passes once the server drops the connection within 20 seconds.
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
        // A normal query afterwards must still be answered, showing the server kept running.
        QCOMPARE(fetch(m_fixture.url(u"zelvanew/velko.php?connect=1.91"_s)).body, QByteArray("True"));
    }

    // With oldVersionUntilUpdate set, version 1.91 reads False. Asking twice shows that asking
    // does not change the answer. Only a fetch of the update list with mode=install turns it to
    // True.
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

    // A request's clock starts at its first byte; blank lines before it do not wind it back.
    void blankLinesDoNotResetTheRequestClock()
    {
        // The server allows 800 ms for a request. The client sends a bare CR LF about every 100 ms
        // for up to 4 seconds. If blank lines restarted the clock the connection would never
        // close, so the close must come in under 2000 ms, which is 800 ms plus slack.
        ServerFixture fixture(ServerFixture::Layout{.requestWithin = std::chrono::milliseconds(800)});
        QVERIFY(fixture.isRunning());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, fixture.server().webPort());
        QVERIFY(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (socket.state() == QAbstractSocket::ConnectedState) {
                    socket.write("\r\n");
                    socket.flush();
                }
                // The wait inside the predicate paces the writes. Without it qWaitFor would poll
                // and write far more often.
                QTest::qWait(100);
                return socket.state() != QAbstractSocket::ConnectedState;
            },
            4000));
        QVERIFY2(clock.elapsed() < 2000, QByteArray::number(clock.elapsed()).constData());
    }

    // A HEAD gets the headers a GET would, and nothing after them: a kept-alive client reads the
    // next answer where it begins.
    void headIsAnsweredWithHeadersOnly_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("query") << QByteArray("/zelvanew/velko.php?connect=1.91");
        QTest::newRow("wave") << QByteArray("/zelvanew/radio.wav");
        QTest::newRow("update list") << QByteArray("/update/update.php?mode=install");
        QTest::newRow("missing page") << QByteArray("/nothing.php");
    }

    // Sends a HEAD and then a GET on one connection. The HEAD's head ends at the first blank line.
    // If any body followed it, the bytes after that line would not begin with the GET's status
    // line. The HEAD must still announce a length or chunking, just as a GET would.
    void headIsAnsweredWithHeadersOnly()
    {
        QFETCH(QByteArray, target);
        const QByteArray bytes =
            rawExchange(m_fixture.server().webPort(), "HEAD " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" +
                                                          "GET /zelvanew/velko.php?connect=1.91 HTTP/1.1\r\nHost: "
                                                          "127.0.0.1\r\nConnection: close\r\n\r\n");
        const qsizetype split = bytes.indexOf("\r\n\r\n");
        QVERIFY(split > 0);
        const QByteArray head = bytes.left(split).toLower();
        QVERIFY2(head.contains("content-length: ") || head.contains("transfer-encoding: chunked"), head.constData());
        QVERIFY2(bytes.mid(split + 4).startsWith("HTTP/1.1 200 OK\r\n"), bytes.mid(split + 4, 40).constData());
        QVERIFY(bytes.endsWith("\r\n\r\nTrue"));
    }

    // first and last give the byte span expected in the answer. A negative first on a 206 row
    // counts from the end, and last -2 means the final byte. For a 100000-byte file, "bytes=-10"
    // expects 99990 to 99999. Rows with 416 leave both unused.
    void rangesAreAnswered_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("first"); // of the part sent; -1: the whole
        QTest::addColumn<qint64>("last");
        const qint64 file = 100000;
        for (const QString &path : {u"update/big.bin"_s, u"zelvanew/radio.wav"_s}) {
            // The name is the part after the first slash, so the rows read "big.bin: first bytes",
            // "radio.wav: first bytes" and so on.
            const QByteArray name = path.section(u'/', 1).toLatin1() + ": ";
            QTest::addRow("%s%s", name.constData(), "first bytes")
                << path << QByteArray("bytes=0-3") << 206 << qint64(0) << qint64(3);
            QTest::addRow("%s%s", name.constData(), "from an offset")
                << path << QByteArray("bytes=1000-") << 206 << qint64(1000) << qint64(-2);
            QTest::addRow("%s%s", name.constData(), "last bytes")
                << path << QByteArray("bytes=-10") << 206 << qint64(-10) << qint64(-2);
            QTest::addRow("%s%s", name.constData(), "past the end")
                << path << QByteArray("bytes=999999999-") << 416 << qint64(0) << qint64(0);
            // A backwards range and a multi-range request are both answered with the whole file
            // and 200, not with a part.
            QTest::addRow("%s%s", name.constData(), "backwards, ignored")
                << path << QByteArray("bytes=9-2") << 200 << qint64(-1) << qint64(-1);
            QTest::addRow("%s%s", name.constData(), "two ranges, whole")
                << path << QByteArray("bytes=0-1,5-6") << 200 << qint64(-1) << qint64(-1);
        }
        // An end past the file is cut to the last byte: 99990-200000 on 100000 bytes sends 99990
        // to 99999.
        QTest::newRow("file: end beyond the length")
            << u"update/big.bin"_s << QByteArray("bytes=99990-200000") << 206 << qint64(99990) << qint64(file - 1);
    }

    void rangesAreAnswered()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        // The byte pattern shifts every 256 bytes, so a part taken from the wrong offset differs
        // from the expected one. The file is written into the fixture's updates folder, and the
        // update rows ask for it as update/big.bin.
        QByteArray content(100000, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 + i / 256);
        QFile file(m_fixture.dir(u"updates/big.bin"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // For the wave there is no local copy, so a plain GET without a range supplies the whole
        // as the reference.
        const QByteArray whole =
            path.startsWith(u"update/") ? content : rawGet(m_fixture.server().webPort(), "/" + path.toLatin1()).body;
        QVERIFY(whole.size() > 1000);
        // Turns the row's markers into real offsets, using the whole's size.
        if (first < 0 && status == 206)
            first += whole.size();
        if (last == -2)
            last = whole.size() - 1;

        const QByteArray bytes =
            rawExchange(m_fixture.server().webPort(), "GET /" + path.toLatin1() +
                                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + range +
                                                          "\r\nConnection: close\r\n\r\n");
        const qsizetype split = bytes.indexOf("\r\n\r\n");
        QVERIFY(split > 0);
        const QByteArray head = bytes.left(split);
        QVERIFY2(head.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status) + ' ')), head.constData());
        const QByteArray body = bytes.mid(split + 4);
        const QByteArray total = QByteArray::number(whole.size());
        if (status == 206) {
            // A part names its span and the full size, as in "bytes 0-3/100000".
            QVERIFY2(head.contains(QByteArray("\r\nContent-Range: bytes " + QByteArray::number(first) + '-' +
                                              QByteArray::number(last) + '/' + total)),
                     head.constData());
            QCOMPARE(body, whole.mid(first, last - first + 1));
        } else if (status == 416) {
            QVERIFY2(head.contains(QByteArray("\r\nContent-Range: bytes */" + total)), head.constData());
        } else {
            // When the range is ignored, the answer still advertises range support and carries the
            // whole body.
            QVERIFY(head.contains("\r\nAccept-Ranges: bytes"));
            QCOMPARE(body, whole);
        }
    }

    // The list comes in chunks, as from a page made on the fly; clients of HTTP/1.0 get its length.
    void updateListIsSentInChunks()
    {
        // Over HTTP/1.1 the list must be chunked and carry no Content-Length.
        const RawReply chunked = rawGet(m_fixture.server().webPort(), "/update/update.php?mode=install");
        QCOMPARE(chunked.status, 200);
        QVERIFY2(chunked.headers.contains("\r\nTransfer-Encoding: chunked"), chunked.headers.constData());
        QVERIFY(!chunked.headers.toLower().contains("content-length"));
        // Each signing writes its own expiry (to the second), so two fetches agree up to the trailer.
        const auto entries = [](const QByteArray &list) {
            // Keeps everything before the line that the comment above calls the trailer, so two
            // separately signed copies can be compared.
            return list.left(list.indexOf("velko-list 2\n"));
        };
        // The list fetched through QNetworkAccessManager must match the raw one before the
        // trailer, and it must contain a signature line.
        const Fetched fetched = fetch(m_fixture.url(u"update/update.php?mode=install"_s));
        QCOMPARE(fetched.status, 200);
        QCOMPARE(entries(fetched.body), entries(chunked.body));
        QVERIFY(fetched.body.contains("\ned25519:"));

        // HTTP/1.0 has no chunked encoding, so the server must send a Content-Length equal to the
        // body that follows the first blank line.
        const QByteArray old =
            rawExchange(m_fixture.server().webPort(), "GET /update/update.php?mode=install HTTP/1.0\r\n\r\n");
        const QByteArray oldBody = old.mid(old.indexOf("\r\n\r\n") + 4);
        QVERIFY2(old.contains(QByteArray("\r\nContent-Length: " + QByteArray::number(oldBody.size()) + "\r\n")),
                 old.left(300).constData());
        QCOMPARE(entries(oldBody), entries(chunked.body));
    }

    void oldUpdateFolderLeadsToTheNewOne_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("list") << QByteArray("/old-update/update.php?mode=install")
                              << QByteArray("/update/update.php?mode=install");
        QTest::newRow("file") << QByteArray("/old-update/Street/a%20b.zvs") << QByteArray("/update/Street/a%20b.zvs");
    }

    // The old folder answers 301. The Location header may be followed by CR LF or may be the last
    // header line, and both cases are accepted.
    void oldUpdateFolderLeadsToTheNewOne()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, location);
        const RawReply moved = rawGet(m_fixture.server().webPort(), target);
        QCOMPARE(moved.status, 301);
        QVERIFY2(moved.headers.contains(QByteArray("\r\nLocation: " + location + "\r\n")) ||
                     moved.headers.endsWith(QByteArray("\r\nLocation: " + location)),
                 moved.headers.constData());
        // Only the list row is followed. The file row names a file the fixture does not write.
        if (target.contains("update.php")) {
            // A client that follows redirects ends at the list.
            const Fetched followed = fetch(m_fixture.url(QString::fromLatin1(target.mid(1))));
            QCOMPARE(followed.status, 200);
            QCOMPARE(followed.body, rawGet(m_fixture.server().webPort(), location).body);
        }
    }

    // An absolute target is served whatever host or port it names, here port 1 and another host,
    // because only its path is used. HTTP/1.1 without Host is a bad request, while HTTP/1.0
    // without it is served. A scheme other than http gets 400, and POST gets 405.
    void requestFormsAndHosts_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray close = "Connection: close\r\n\r\n";
        QTest::newRow("absolute target") << "GET http://127.0.0.1:1/zelvanew/velko.php?connect=1.91 HTTP/1.1\r\nHost: "
                                            "127.0.0.1\r\n" +
                                                close
                                         << 200;
        QTest::newRow("absolute target, other host")
            << "GET http://zelvane.example/zelvanew/velko.php?connect=1.91 HTTP/1.1\r\nHost: x\r\n" + close << 200;
        QTest::newRow("no host") << "GET /zelvanew/velko.php?connect=1.91 HTTP/1.1\r\n" + close << 400;
        QTest::newRow("no host, HTTP/1.0")
            << QByteArray("GET /zelvanew/velko.php?connect=1.91 HTTP/1.0\r\n\r\n") << 200;
        QTest::newRow("other scheme") << "GET ftp://127.0.0.1/x HTTP/1.1\r\nHost: 127.0.0.1\r\n" + close << 400;
        QTest::newRow("post") << "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + close << 405;
    }

    // Each row is one raw request whose status line must match. Served rows must end with the
    // query's True answer, and 405 must list the allowed methods.
    void requestFormsAndHosts()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        const QByteArray bytes = rawExchange(m_fixture.server().webPort(), request);
        QVERIFY2(bytes.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status) + ' ')),
                 bytes.left(200).constData());
        if (status == 200)
            QVERIFY(bytes.endsWith("\r\n\r\nTrue"));
        if (status == 405)
            QVERIFY(bytes.contains("\r\nAllow: GET, HEAD\r\n"));
    }

    // A client that shuts its sending side after the request still gets the whole answer.
    void halfClosedClientGetsItsWholeAnswer_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<qint64>("size"); // of the file the target names; 0: the update list
        QTest::newRow("update list") << QByteArray("/update/update.php?mode=install") << qint64(0);
        QTest::newRow("file of 20 MB") << QByteArray("/update/half.bin") << qint64(20 * 1024 * 1024);
    }

    // The 20 MiB file of 'h' bytes is written into the updates folder. The list has no file, so a
    // separate GET fetches it first as the reference.
    void halfClosedClientGetsItsWholeAnswer()
    {
        QFETCH(QByteArray, target);
        QFETCH(qint64, size);
        QByteArray expected;
        if (size > 0) {
            expected = QByteArray(size, 'h');
            QFile file(m_fixture.dir(u"updates/half.bin"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(expected);
        } else {
            expected = rawGet(m_fixture.server().webPort(), target).body;
            QVERIFY(!expected.isEmpty());
        }
        const QByteArray bytes =
            rawExchange(m_fixture.server().webPort(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true);
        const qsizetype split = bytes.indexOf("\r\n\r\n");
        QVERIFY(split > 0);
        // httpBody reads the body according to the framing the head declares. An empty result
        // fails and reports how many bytes arrived.
        const std::optional<QByteArray> body = httpBody(bytes.left(split), bytes.mid(split + 4));
        QVERIFY2(body, QByteArray::number(bytes.size()).constData());
        // Sizes are compared first, so a short answer gives a readable failure before the 20 MiB
        // comparison.
        QCOMPARE(body->size(), expected.size());
        if (size > 0) {
            QVERIFY(*body == expected);
        } else {
            // The list is signed afresh with each answer, its expiry counted from that moment: two
            // answers a second apart differ in that line and the signature, and in nothing else.
            const auto unsignedPart = [](const QByteArray &list) {
                // Drops the expiry and signature lines, leaving the lines that must be identical
                // between the two answers.
                QList<QByteArray> lines = list.split('\n');
                lines.removeIf(
                    [](const QByteArray &line) { return line.startsWith("expires ") || line.startsWith("ed25519:"); });
                return lines;
            };
            QCOMPARE(unsignedPart(*body), unsignedPart(expected));
        }
    }

private:
    // The server that all test functions share, started with the test object and torn down with
    // it.
    ServerFixture m_fixture;
};

QTEST_GUILESS_MAIN(TestServerWeb)
#include "tst_server_web.moc"
