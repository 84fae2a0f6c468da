/*
 * Builds a ZvEngine over a ClientState set by hand, an Http, and a recording desktop and music
 * player, then checks what the engine asked of them. The checks cover the player calls for
 * background music, the login request and the address built from its answer, and the address given
 * to the browser.
 */
#include "clientstate.h"
#include "codepage.h"
#include "http.h"
#include "httpfixture.h"
#include "localserver.h"
#include "recording.h"
#include "zvengine.h"

#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

class TstZvEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bgmPlay_data();
    void bgmPlay();
    void webLoginKeepsEveryValueInItsParameter();
    void webLoginWithoutAnAnswerHasAnEmptyPassCode();
    void browserOpenOpensTheAddress();
};

void TstZvEngine::bgmPlay_data()
{
    QTest::addColumn<bool>("musicOn");
    QTest::addColumn<bool>("castPlaying");
    QTest::addColumn<QStringList>("calls");
    // The player calls when music must start, in this order: set the volume, close, point at the
    // piece, play, set to loop. The comparison is on the whole list, so order matters.
    const QStringList restart{u"volume 50"_s, u"close"_s, u"url /street/W/Bks/b-007.mid"_s, u"play"_s, u"loop on"_s};
    QTest::newRow("music on") << true << false << restart;
    QTest::newRow("music off") << false << false << QStringList{};
    // A broadcast that is playing keeps the background music silent even with music on, just as
    // music off does.
    QTest::newRow("broadcast plays") << true << true << QStringList{};
}

void TstZvEngine::bgmPlay()
{
    QFETCH(bool, musicOn);
    QFETCH(bool, castPlaying);
    QFETCH(QStringList, calls);
    ClientState state;
    state.musicOn = musicOn;
    state.castPlaying = castPlaying;
    state.bgmUrl = u"/street/W/Bks/b-007.mid"_s;
    RecordingDesktop desktop;
    Http inet;
    RecordingMediaPlayer music;
    ZvEngine engine(state, desktop, inet, music);
    engine.bgm_play();
    QCOMPARE(music.calls, calls);
    // The same piece again starts again from the beginning.
    engine.bgm_play();
    QCOMPARE(music.calls, calls + calls);
}

void TstZvEngine::webLoginKeepsEveryValueInItsParameter()
{
    HttpFixture web([](const QString &target) {
        HttpFixture::Reply reply;
        if (target.startsWith(u"/bbs/login_check.php?mb_id="))
            reply.body = "A1&b=2";
        return reply;
    });
    ClientState state;
    state.siteUrl = web.baseUrl();
    state.loginId = u"김 kim"_s;
    // Both values carry characters that would split a query if sent raw: a space and Hangul in the
    // id, and '&', 'url=' and '#' in the password.
    state.loginPw = u"p&url=http://evil/&x=#1"_s;
    RecordingDesktop desktop;
    Http inet;
    RecordingMediaPlayer music;
    ZvEngine engine(state, desktop, inet, music);

    const QString address = engine.weblogin_url(state.siteUrl);

    QCOMPARE(web.requests().size(), 1);
    // Each recorded target starts with '/', and the base URL already ends with one, as the
    // addresses built from state.siteUrl show. mid(1) keeps the slash from doubling.
    const QUrl first(web.baseUrl() + web.requests()[0].mid(1));
    QCOMPARE(first.path(), u"/bbs/login_check.php"_s);
    const QUrlQuery sent(first);
    // The id goes out as the code page's bytes, so its raw percent-encoded form is decoded through
    // CodePage rather than as UTF-8. The password is compared fully decoded.
    QCOMPARE(CodePage::decode(
                 QByteArray::fromPercentEncoding(sent.queryItemValue(u"mb_id"_s, QUrl::FullyEncoded).toLatin1())),
             state.loginId);
    QCOMPARE(sent.queryItemValue(u"mb_password"_s, QUrl::FullyDecoded), state.loginPw);
    QCOMPARE(sent.queryItemValue(u"client"_s), u"passwd"_s);
    QCOMPARE(sent.queryItemValue(u"url"_s, QUrl::FullyDecoded), state.siteUrl);
    // Exactly four parameters: any '&' from the password that leaked through would add more.
    QCOMPARE(sent.queryItems().size(), 4);

    QVERIFY(address.startsWith(state.siteUrl + u"bbs/login_check.php?pcode="_s));
    const QUrlQuery opened{QUrl(address)};
    QCOMPARE(opened.queryItemValue(u"pcode"_s, QUrl::FullyDecoded), u"A1&b=2"_s);
    QCOMPARE(opened.queryItemValue(u"url"_s, QUrl::FullyDecoded), state.siteUrl);
    QCOMPARE(opened.queryItems().size(), 2);
}

void TstZvEngine::webLoginWithoutAnAnswerHasAnEmptyPassCode()
{
    ClientState state;
    // closedPort() gives a port the request can't reach, so no answer arrives and the pass code
    // stays empty. The url parameter is the argument, not the site.
    state.siteUrl = u"http://127.0.0.1:%1/"_s.arg(closedPort());
    RecordingDesktop desktop;
    Http inet;
    RecordingMediaPlayer music;
    ZvEngine engine(state, desktop, inet, music);
    QCOMPARE(engine.weblogin_url(u"x"_s), state.siteUrl + u"bbs/login_check.php?pcode=&url=x"_s);
}

void TstZvEngine::browserOpenOpensTheAddress()
{
    ClientState state;
    RecordingDesktop desktop;
    Http inet;
    RecordingMediaPlayer music;
    ZvEngine engine(state, desktop, inet, music);
    engine.browser_open(u"http://127.0.0.1:1/zelvane/register.php"_s);
    QCOMPARE(desktop.browsed, QList<QUrl>{QUrl(u"http://127.0.0.1:1/zelvane/register.php"_s)});
}

QTEST_MAIN(TstZvEngine)
#include "tst_zvengine.moc"
