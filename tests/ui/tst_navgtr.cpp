/*
 * Drives the main window, the bus window and the login window of the chat client against a
 * scripted chat server, a local HTTP fixture and a temporary resource tree, then checks what is
 * painted, logged, played, notified and sent back. Client builds the whole wiring for each test
 * and records effects a test cannot watch, such as message boxes, opened pages and music calls.
 * serve() sends a block closed by a fresh counter caption and waits until that caption shows and
 * painting has finished, so every check sees the whole block's result. sentSince() returns only
 * the bytes the client sent after a remembered offset, so one test can check several actions in
 * turn. The mouse and key helpers send events the way the desktop delivers them, including
 * double-clicks and held keys, so tests can prove that each control acts once.
 */
#include "artwork.h"
#include "chatinput.h"
#include "chatlog.h"
#include "codepage.h"
#include "command.h"
#include "http.h"
#include "httpfixture.h"
#include "noticeview.h"
#include "streetpainter.h"
#include "streetview.h"
#include "wire.h"
#include "wiredclient.h"
#include "zvbus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

using namespace Qt::StringLiterals;

namespace {

// Four colours far enough apart on some channel that near(), with its default tolerance of 24,
// never confuses one with another; the map blue and black differ by 200 on blue alone.
const QColor kMapColour(30, 60, 200);
const QColor kBodyColour(220, 20, 20);
const QColor kItemColour(20, 200, 40);
const QColor kMagenta(255, 0, 255);

// A resource tree of solid pictures: map 12, body 1 (red on a magenta rim), item 9.
void writeTree(const QString &root)
{
    // The folder names and suffixes are the ones the expectations rely on: map 12 paints in
    // kMapColour, while map 99, which has no file here, paints black.
    QDir(root).mkpath(u"Street/M"_s);
    QDir(root).mkpath(u"Street/C/1"_s);
    QDir(root).mkpath(u"Street/I"_s);
    // 809 by 433 is the street's own geometry, as resizeRules checks, so the fill covers every
    // pixel the tests read.
    QImage map(809, 433, QImage::Format_RGB32);
    map.fill(kMapColour);
    // The format is given explicitly because the .map suffix gives QImage no hint; the .zvs files
    // below are saved the same way.
    map.save(root + u"/Street/M/12.map"_s, "BMP");
    QImage body(40, 40, QImage::Format_RGB32);
    body.fill(kMagenta);
    // Leaves a 2 pixel magenta rim around a 36 by 36 red centre, so the body's colour is only
    // found away from its edges.
    for (int y = 2; y < 38; ++y)
        for (int x = 2; x < 38; ++x)
            body.setPixelColor(x, y, kBodyColour);
    body.save(root + u"/Street/C/1/0.zvs"_s, "BMP");
    QImage item(20, 20, QImage::Format_RGB32);
    item.fill(kMagenta);
    // Same layout as the body with a 1 pixel rim: the green square is 18 by 18.
    for (int y = 1; y < 19; ++y)
        for (int x = 1; x < 19; ++x)
            item.setPixelColor(x, y, kItemColour);
    item.save(root + u"/Street/I/9.zvs"_s, "BMP");
}

// Turns the test shorthand into bytes on the wire: each '|' becomes CRLF, so "|$Bn|7" becomes
// "\r\n$Bn\r\n7" before CodePage::encode converts the text.
QByteArray wire(const QString &text)
{
    // A copy is needed because QString::replace works in place and text is const.
    QString t = text;
    return CodePage::encode(t.replace(u'|', u"\r\n"_s));
}

// Compares red, green and blue separately and ignores alpha; the slack absorbs blending and
// scaling where a picture is drawn onto the street.
bool near(const QColor &a, const QColor &b, int tolerance = 24)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Everything the program wires in main, with the effects a test cannot watch recorded instead.
struct Client : TemporaryTree, WiredClient
{
    // TemporaryTree is the first base, so it is built before WiredClient and tree.path() already
    // names a real folder when WiredClient receives it; the members web, bus and chat follow in
    // the order they are declared.
    Client()
        : WiredClient(tree.path()), web([](const QString &target) {
              // The fixture answers the cast volume query with "70.9" and the cast address query
              // with a stream address on an unreachable port, and answers every other target with
              // status 404.
              HttpFixture::Reply reply;
              if (target.endsWith(u"cast=volum"))
                  reply.body = "70.9";
              else if (target.endsWith(u"cast=url"))
                  reply.body = "http://127.0.0.1:1/cast.mp3\r\n";
              else
                  reply.status = 404;
              return reply;
          }),
          bus(telecom)
    {
        // The resource tree is written after WiredClient is built, so nothing may read the
        // pictures during construction; the first read comes only once a message arrives.
        writeTree(tree.path());
        // Both the site address and the API address point at the fixture, so requests such as the
        // counted "/zelvanew/velko.php?cast=volum" reach it and never leave the machine.
        state.siteUrl = web.baseUrl();
        state.apiUrl = web.baseUrl() + u"zelvanew/"_s;
        // Records the flag the program passes instead of showing a box; recordingBox stays at -1
        // until the first call.
        navgtr.setRecordingBox([this](int off) { recordingBox = off; });
        // Counts each request to open the bus window and still shows it, so tests can both count
        // openings and check c.bus.isVisible().
        navgtr.setOpenBus([this] {
            ++busOpened;
            bus.show();
        });
    }

    // Connects the client to the scripted server; tests check the result with QVERIFY before they
    // serve anything.
    bool connect() { return connectTo(chat); }

    // Sends a block, waits until it has been handled (a counter caption closes it) and the street
    // has been painted after it.
    bool serve(const QString &block)
    {
        // The caption is "#1", "#2" and so on, new on every call, so a caption left over from an
        // earlier block can never end this wait early.
        const QString mark = u"#%1"_s.arg(++served);
        // The $Bn message comes after the block's own messages, so the caption changes only once
        // they have all been read.
        chat.send(wire(block + u"|$Bn|"_s + mark));
        // Also waits for the draw engine to finish, so pixel() reads the repaint; after 3 seconds
        // it returns false and the caller's QVERIFY fails.
        return QTest::qWaitFor([&] { return navgtr.counterLabel()->text() == mark && !drawEngine.isPending(); }, 3000);
    }

    // Reads the street's rendered frame rather than grabbing the screen, so it works even while
    // the window is hidden.
    QColor pixel(int x, int y) const { return navgtr.gameSpace()->frame().pixelColor(x, y); }

    // Each QTextBlock of the log's document is one line; the chat rows show that lone CR and LF
    // inside a text become U+2028 and keep the text in one block.
    QStringList logLines() const
    {
        QStringList lines;
        for (QTextBlock b = navgtr.gameChat()->document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        return lines;
    }

    QByteArray sentSince(qsizetype &mark)
    {
        // Gives the client 50 ms to write, then returns only the bytes past mark and moves mark to
        // the end; with mark 0 and 10 bytes received it returns all 10 and sets mark to 10.
        QTest::qWait(50);
        const QByteArray all = chat.received();
        const QByteArray out = all.mid(mark);
        mark = all.size();
        return out;
    }

    // Serves the volume and cast address queries; the broadcast tests count its requests.
    HttpFixture web;
    ZvBus bus;
    ScriptedServer chat;
    int recordingBox = -1;
    // Counts bus openings requested through setOpenBus; clicksActOnce adds it to the pages opened
    // on the desktop.
    int busOpened = 0;
    // Feeds serve()'s unique captions.
    int served = 0;
};

// The main window in front, as after the login, which the keyboard needs.
bool showActive(Client &c)
{
    // Hides the login and brings the main window forward, as happens after a login; key events
    // only reach the focus widget of the active window. Returns false if activation does not
    // happen in time.
    c.login.hide();
    c.navgtr.show();
    c.navgtr.activateWindow();
    return QTest::qWaitForWindowActive(&c.navgtr);
}

// The mouse as the desktop delivers it to the control under the press (which keeps it until the
// release): a click is down and up; a double-click is down, up, double-click, up, with no second
// press.
void mouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    // A press or double-click holds the button, while a release reports no button held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    // The global position is derived from the target's own, so both positions in the event agree.
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    // Sending straight to target keeps press and release on the same control, as the desktop's
    // mouse grab does: a "drag" is released on the same widget at another point.
    QApplication::sendEvent(target, &event);
}

void gesture(QWidget *target, const QString &kind, QPoint at, QPoint releaseAt)
{
    // "right" uses the right button; every other kind uses the left one, and any kind other than
    // "drag" or "double" is a plain click.
    const Qt::MouseButton button = kind == u"right" ? Qt::RightButton : Qt::LeftButton;
    mouse(target, QEvent::MouseButtonPress, button, at);
    // Only a "drag" is released at releaseAt; every other kind is released where it was pressed.
    mouse(target, QEvent::MouseButtonRelease, button, kind == u"drag" ? releaseAt : at);
    if (kind == u"double") {
        mouse(target, QEvent::MouseButtonDblClick, button, at);
        mouse(target, QEvent::MouseButtonRelease, button, at);
    }
}

// Twelve fields for the avatar in slot 3, standing at 3000/4000 twips; the last field is what
// avatar(3).stand holds. It starts with '|' so it can follow any other message in a block.
const QString kKim = u"|$Avatar|3|kim|3|3000|4000|1|a|b|c|d|e|0"_s;

// The application's focus widget; the key tests dereference it, so they rely on some widget
// holding the focus.
QWidget *focused()
{
    return QApplication::focusWidget();
}

} // namespace

// QTest::qExec runs each private slot as one test; a slot with a matching _data slot runs once for
// each row that slot adds.
class TstNavgtr : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void streamShowsOnTheStreet();
    void mapClearsTheStreetAndSetsTheSwitches();
    void music_data();
    void music();
    void sounds_data();
    void sounds();
    void enterButton_data();
    void enterButton();
    void cutAvatarWaitsForItsFields();
    void chat_data();
    void chat();
    void recordingOffKeepsTheLogButShowsBubbles();
    void loginAnswers();
    void whatTheUserSends();
    void broadcastPressedTwice();
    void composingSyllableIsSentWhole();
    void busAreaSendsTheTrip();
    void resizeRules();
    void maximiseRequestKeepsTheSize_data();
    void maximiseRequestKeepsTheSize();
    void logKeepsShowingItsNewestLine_data();
    void logKeepsShowingItsNewestLine();
    void logFindsTextAndKeepsItsNewestLines();
    void clicksActOnce_data();
    void clicksActOnce();
    void serverTextIsPlainText_data();
    void serverTextIsPlainText();
    void logIsBoundedBySize();
    void longPasteIsSentWhole();
    void windowIs800WideFromItsFirstShowing();
    void busMapNamesItsDistricts();
    void tabOrder_data();
    void tabOrder();
    void keys_data();
    void keys();
    void callIsNotified_data();
    void callIsNotified();
    void ownLineTellsWhereTheUserStands();
};

// Serves a map, an avatar, an item and a chat line in one block, checks each on the street and in
// the log, then removes the avatar and the item and checks that the street shows through again.
void TstNavgtr::streamShowsOnTheStreet()
{
    Client c;
    QVERIFY(c.connect());
    // The map fields are number, name, tune, then two switches; the talk comes last, so the avatar
    // it names is already on the street.
    QVERIFY(c.serve(u"|$Map|12|항구 거리|001|True|False"_s + kKim +
                    u"|$Item|5|9|장미|6000|2000|$Talk|255|kim|안녕하세요"_s));
    QCOMPARE(c.world.map_no(), u"12"_s);
    // (700, 30) lies clear of both body and item, so it shows the map picture.
    QVERIFY(near(c.pixel(700, 30), kMapColour));
    // Body 1 at 3000/4000 covers (118, 92) to (283, 323); the item at 6000/2000 covers (375, 108) to (424, 156).
    QVERIFY(near(c.pixel(200, 250), kBodyColour));
    QVERIFY(near(c.pixel(400, 130), kItemColour));
    // The bubble darkens the street above kim's head.
    const QRect box = StreetPainter::bubbleBox(c.world, 3);
    QVERIFY(!box.isEmpty());
    QVERIFY(c.pixel(box.left() + 1, box.top() + 1).blue() < kMapColour.blue() / 2);
    QVERIFY(c.logLines().last().contains(u"kim : 안녕하세요"_s));

    // $cAvatar and $cItem take slot 3 and item 5 away; the same two sample points then show the
    // map again.
    QVERIFY(c.serve(u"|$cAvatar|3|$cItem|5"_s));
    QVERIFY(near(c.pixel(200, 250), kMapColour));
    QVERIFY(near(c.pixel(400, 130), kMapColour));
    // The client never ended the session while handling these messages.
    QCOMPARE(c.desktop.endCalls, 0);
}

void TstNavgtr::mapClearsTheStreetAndSetsTheSwitches()
{
    Client c;
    QVERIFY(c.connect());
    // Two avatars, slots 3 and 40, and item 7 are present before the map message.
    QVERIFY(c.serve(kKim + u"|$Avatar|40|lee|1|5000|5000|1|a|b|c|d|e|0|$Item|7|9|x|1000|1000"_s));
    QVERIFY(c.world.avatar(40).present() && c.world.item(7).present());
    // A map message removes every avatar and item from the street.
    QVERIFY(c.serve(u"|$Map|12|거리|http://127.0.0.1:1/tune|0|yes"_s));
    QVERIFY(!c.world.avatar(3).present() && !c.world.avatar(40).present() && !c.world.item(7).present());
    // The highest avatar and item slots seen so far survive the clearing.
    QCOMPARE(c.world.avatar_last_no(), 40);
    QCOMPARE(c.world.item_last_no(), 7);
    QCOMPARE(c.world.map_name(), u"거리"_s);
    // A fourth field of "0" hides the bus sign, and "1" in the next map shows it.
    QVERIFY(!c.navgtr.gameSpace()->busSignVisible());
    // "yes" does not read as a flag: the exit button shows.
    QVERIFY(c.navgtr.interfaceButton(5)->isVisibleTo(&c.navgtr));
    QVERIFY(near(c.pixel(700, 30), kMapColour));
    // A map whose picture is missing shows black.
    QVERIFY(c.serve(u"|$Map|99|없는 거리|001|1|0"_s));
    QVERIFY(near(c.pixel(700, 30), Qt::black));
    QVERIFY(c.navgtr.gameSpace()->busSignVisible());
    QVERIFY(!c.navgtr.interfaceButton(5)->isVisibleTo(&c.navgtr));
}

// Each row gives a message, the music switch, the address the program should keep and whether the
// player is started.
void TstNavgtr::music_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("musicOn");
    QTest::addColumn<QString>("bgmUrl"); // "<tree>" stands for the program folder
    QTest::addColumn<bool>("plays");
    QTest::newRow("three characters: a local tune")
        << u"|$Bgm|007"_s << true << u"<tree>/Street/W/Bks/b-007.mid"_s << true;
    QTest::newRow("an address as it is") << u"|$Bgm|http://127.0.0.1:1/a.mid"_s << true << u"http://127.0.0.1:1/a.mid"_s
                                         << true;
    // The rows with an empty address still expect the whole call sequence, only with nothing after
    // "url ".
    QTest::newRow("one character: no local file") << u"|$Bgm|7"_s << true << QString() << true;
    QTest::newRow("a file address: no local file") << u"|$Bgm|file:///etc/hosts"_s << true << QString() << true;
    QTest::newRow("an absolute path: no local file") << u"|$Bgm|/etc/hosts"_s << true << QString() << true;
    QTest::newRow("a tune name leaving its folder") << u"|$Bgm|../"_s << true << QString() << true;
    QTest::newRow("music off: kept, not played")
        << u"|$Bgm|007"_s << false << u"<tree>/Street/W/Bks/b-007.mid"_s << false;
    // The map's third field picks the tune as well: "003" gives b-003.mid.
    QTest::newRow("map music") << u"|$Map|12|x|003|1|1"_s << true << u"<tree>/Street/W/Bks/b-003.mid"_s << true;
}

void TstNavgtr::music()
{
    QFETCH(QString, message);
    QFETCH(bool, musicOn);
    QFETCH(QString, bgmUrl);
    QFETCH(bool, plays);
    Client c;
    c.state.musicOn = musicOn;
    QVERIFY(c.connect());
    QVERIFY(c.serve(message));
    // Puts the temporary tree's real path in place of "<tree>".
    const QString expected = QString(bgmUrl).replace(u"<tree>"_s, c.tree.path());
    QCOMPARE(c.state.bgmUrl, expected);
    // A tune that plays always goes through volume 50, close, url, play and loop on, in that
    // order; with music off the address is still kept but the player is never called.
    const QStringList calls =
        plays ? QStringList{u"volume 50"_s, u"close"_s, u"url "_s + expected, u"play"_s, u"loop on"_s} : QStringList{};
    QCOMPARE(c.music.calls, calls);
}

// A sound number becomes a file under Street/W/Eft or Street/W/Chr; a number that reaches outside
// its folder plays nothing.
void TstNavgtr::sounds_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("soundOn");
    QTest::addColumn<QString>("played");
    QTest::newRow("effect") << u"|$Eft|5"_s << 1 << u"/Street/W/Eft/eft5.rms"_s;
    QTest::newRow("effect, sound off") << u"|$Eft|5"_s << 0 << QString();
    QTest::newRow("character sound") << u"|$Sound|2"_s << 1 << u"/Street/W/Chr/chr2.rms"_s;
    QTest::newRow("number leaving its folder") << u"|$Eft|/../x"_s << 1 << QString();
}

void TstNavgtr::sounds()
{
    QFETCH(QString, message);
    QFETCH(int, soundOn);
    QFETCH(QString, played);
    Client c;
    c.state.soundOn = soundOn;
    QVERIFY(c.connect());
    // Closes the block with its own caption and waits only for that caption to appear.
    c.chat.send(wire(message + u"|$Bn|done"_s));
    QTRY_COMPARE(c.navgtr.counterLabel()->text(), u"done"_s);
    // The expected path is the tree path followed by the row's relative path.
    QCOMPARE(c.sounds.played, played.isEmpty() ? QStringList{} : QStringList{c.tree.path() + played});
}

// "False" and "0" hide the enter button, while "1" and "true" show it.
void TstNavgtr::enterButton_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("shown");
    QTest::newRow("False") << u"False"_s << false;
    QTest::newRow("1") << u"1"_s << true;
    QTest::newRow("true") << u"true"_s << true;
    QTest::newRow("0") << u"0"_s << false;
}

void TstNavgtr::enterButton()
{
    QFETCH(QString, flag);
    QFETCH(bool, shown);
    Client c;
    QVERIFY(c.connect());
    // The enter button starts out hidden once the client is connected.
    QVERIFY(!c.navgtr.interfaceButton(4)->isVisibleTo(&c.navgtr));
    // Setting it to the opposite of the expected state first proves that the message changed it,
    // rather than merely leaving it as it was.
    c.navgtr.setInterfaceButtonVisible(4, !shown);
    c.chat.send(wire(u"|$Enter|"_s + flag + u"|$Bn|7"_s));
    QTRY_COMPARE(c.navgtr.counterLabel()->text(), u"7"_s);
    QCOMPARE(c.navgtr.interfaceButton(4)->isVisibleTo(&c.navgtr), shown);
}

void TstNavgtr::cutAvatarWaitsForItsFields()
{
    Client c;
    QVERIFY(c.connect());
    // Eleven fields, then the block ends: nothing is drawn yet.
    c.chat.send(wire(u"|$Bn|1|$Avatar|3|kim|3|3000|4000|1|a|b|c|d|e"_s));
    QTRY_COMPARE(c.navgtr.counterLabel()->text(), u"1"_s);
    // Gives a late draw 50 ms to happen, so the absence check is meaningful.
    QTest::qWait(50);
    QVERIFY(!c.world.avatar(3).present());
    // The twelfth arrives with the next block, and the scan goes on after it.
    c.chat.send(wire(u"|0|$Bn|2"_s));
    QTRY_COMPARE(c.navgtr.counterLabel()->text(), u"2"_s);
    QCOMPARE(c.world.avatar(3).name, u"kim"_s);
    QCOMPARE(c.world.avatar(3).stand, u"0"_s);
}

// The rows show how the colour number is read: 255 gives red and 16711680 blue, while a speaker of
// "[]" marks an alert that shows the banner and logs no name.
void TstNavgtr::chat_data()
{
    QTest::addColumn<QString>("talk");
    QTest::addColumn<QString>("logLine"); // "" = nothing added
    QTest::addColumn<QColor>("colour");   // of the whole line; the line before is in green (65280)
    QTest::addColumn<bool>("banner");
    QTest::addColumn<int>("bubbleSlot"); // -1 = none
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    const QColor green(0, 255, 0);
    QTest::newRow("alert") << u"|$Talk|16711680|[]|점검 안내"_s << u"점검 안내"_s << blue << true << -1;
    QTest::newRow("empty alert") << u"|$Talk|65280|[]|"_s << QString() << QColor() << false << -1;
    QTest::newRow("no speaker") << u"|$Talk|255||공지"_s << u"공지"_s << red << false << -1;
    QTest::newRow("speaker elsewhere") << u"|$Talk|255|park|hi"_s << u"park : hi"_s << red << false << -1;
    QTest::newRow("speaker on the street") << u"|$Talk|16711680|kim|hi"_s << u"kim : hi"_s << blue << false << 3;
    // Slots 9 and 4 both hold an avatar of this name, and only slot 4 gets the bubble.
    QTest::newRow("two of one name: the lower slot") << u"|$Talk|255|twin|hi"_s << u"twin : hi"_s << red << false << 4;
    QTest::newRow("unreadable colour keeps the previous one")
        << u"|$Talk|blue|kim|hi"_s << u"kim : hi"_s << green << false << 3;
    QTest::newRow("markup is text") << u"|$Talk|255|<b>kim</b>|<img src=\"x.png\"><i>hi</i>"_s
                                    << u"<b>kim</b> : <img src=\"x.png\"><i>hi</i>"_s << red << false << -1;
    // Each lone line break turns into U+2028, so the text still fills a single block of the log.
    QTest::newRow("lone CR and LF break no line of the log")
        << u"|$Talk|255|kim|a\nb\rc"_s << u"kim : a\u2028b\u2028c"_s << red << false << 3;
}

void TstNavgtr::chat()
{
    QFETCH(QString, talk);
    QFETCH(QString, logLine);
    QFETCH(QColor, colour);
    QFETCH(bool, banner);
    QFETCH(int, bubbleSlot);
    Client c;
    QVERIFY(c.connect());
    // Puts avatars in slots 3, 9 and 4 on the street and writes one green line first, so the
    // colour rows can tell a kept colour from a new one.
    QVERIFY(c.serve(kKim + u"|$Avatar|9|twin|1|5000|5000|1|a|b|c|d|e|0|$Avatar|4|twin|1|6000|5000|1|a|b|c|d|e|0"
                           u"|$Talk|65280||before"_s));
    // The count is taken after serve(), so it includes every line that setup produced.
    const int linesBefore = int(c.logLines().size());
    c.chat.send(wire(talk + u"|$Bn|x"_s));
    QTRY_COMPARE(c.navgtr.counterLabel()->text(), u"x"_s);
    const QStringList lines = c.logLines();
    if (logLine.isEmpty()) {
        QCOMPARE(lines.size(), linesBefore);
    } else {
        QCOMPARE(lines.size(), linesBefore + 1);
        QCOMPARE(lines.last(), logLine);
        // The whole line in its colour; the name and its separator bold, the text not.
        const qsizetype nameEnd = logLine.indexOf(u" : "_s) < 0 ? 0 : logLine.indexOf(u" : "_s) + 3;
        const QTextBlock last = c.navgtr.gameChat()->document()->lastBlock();
        for (auto it = last.begin(); !it.atEnd(); ++it) {
            const QTextFragment piece = it.fragment();
            QCOMPARE(piece.charFormat().foreground().color(), colour);
            // A fragment's position counts from the document's start, so the block's start is
            // subtracted.
            const bool inName = piece.position() - last.position() < nameEnd;
            QCOMPARE(piece.charFormat().fontWeight() == QFont::Bold, inName);
        }
    }
    QCOMPARE(c.world.banner().visible, banner);
    QCOMPARE(c.navgtr.gameSpace()->alertBar()->isVisibleTo(&c.navgtr), banner);
    // Of the three occupied slots, only the row's bubbleSlot may have a bubble; -1 means none of
    // them.
    for (int slot : {3, 4, 9})
        QCOMPARE(!c.world.avatar(slot).bubbleLine1.isEmpty(), slot == bubbleSlot);
}

void TstNavgtr::recordingOffKeepsTheLogButShowsBubbles()
{
    Client c;
    c.navgtr.show();
    QVERIFY(c.connect());
    QVERIFY(c.serve(kKim));
    // Ctrl+1 on the input turns recording off and passes 1 to the recording box.
    QTest::keyClick(c.navgtr.chatInput(), Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(c.state.chatRecordOff, 1);
    QCOMPARE(c.recordingBox, 1);
    const int lines = int(c.logLines().size());
    // With recording off the log stays the same length, while the speaker's bubble still shows the
    // text.
    QVERIFY(c.serve(u"|$Talk|255|kim|들리나요"_s));
    QCOMPARE(c.logLines().size(), lines);
    QCOMPARE(c.world.avatar(3).bubbleLine1, u"들리나요"_s);
}

void TstNavgtr::loginAnswers()
{
    Client c;
    QVERIFY(c.connect());
    c.login.userId()->setText(u"kim"_s);
    c.login.userPw()->setText(u"pw&1"_s);
    // Pressing login disables the id field while the answer is awaited.
    QTest::mouseClick(c.login.viewLogin(), Qt::LeftButton);
    QVERIFY(!c.login.userId()->isEnabled());
    // A refusal shows exactly one message box with this text and no icon, and enables the id,
    // password and login controls again.
    c.chat.send(wire(u"|$LoginFail|$Bn|a"_s));
    QTRY_COMPARE(c.navgtr.counterLabel()->text(), u"a"_s);
    QCOMPARE(c.desktop.boxes.size(), 1);
    QCOMPARE(c.desktop.boxes[0].text, u"아이디 또는 비밀번호가 잘못되었습니다."_s);
    QCOMPARE(c.desktop.boxes[0].icon, Desktop::Icon::None);
    QVERIFY(c.login.userId()->isEnabled() && c.login.userPw()->isEnabled() && c.login.viewLogin()->isEnabled());

    // The login window is shown again, and its notice browser is held until the login succeeds.
    c.login.show();
    QVERIFY(!c.login.noticeBrowser()->isReleased());
    // A successful login hides the login window, shows the main one, releases the notice browser
    // and keeps the id and password in the shared state.
    c.chat.send(wire(u"|$Login"_s));
    QTRY_VERIFY(c.navgtr.isVisible());
    QVERIFY(!c.login.isVisible());
    QVERIFY(c.login.noticeBrowser()->isReleased());
    QCOMPARE(c.state.loginId, u"kim"_s);
    QCOMPARE(c.state.loginPw, u"pw&1"_s);
}

void TstNavgtr::whatTheUserSends()
{
    Client c;
    c.navgtr.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.navgtr));
    QVERIFY(c.connect());
    // Map 12 with its exit shown, the enter button shown, and item 7 at 300/225 twips.
    QVERIFY(c.serve(u"|$Map|12|x|001|1|1|$Enter|1|$Item|7|9|장미|300|225"_s));
    qsizetype mark = 0;
    ChatInput *input = c.navgtr.chatInput();

    // Return in an empty input sends nothing.
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(c.sentSince(mark), QByteArray());
    QTest::keyClicks(input, u"hi"_s);
    QTest::keyClick(input, Qt::Key_Return);
    // Every outgoing message starts with CRLF and separates its fields with CRLF.
    QCOMPARE(c.sentSince(mark), QByteArray("\r\n$Talk\r\nhi"));
    QVERIFY(input->text().isEmpty());
    // Nothing is written into the log until the server echoes the line.
    QVERIFY(!c.logLines().join(u'\n').contains(u"hi"_s));

    // Ctrl+1 toggles recording and writes its notices; it sends nothing and leaves the typing alone.
    QTest::keyClicks(input, u"abc"_s);
    QTest::keyClick(input, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(c.state.chatRecordOff, 1);
    QTest::keyClick(input, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(c.state.chatRecordOff, 0);
    QCOMPARE(c.recordingBox, 0);
    QCOMPARE(input->text(), u"abc"_s);
    const qsizetype notices = c.logLines().size();
    // Ctrl+1 with Shift, Alt or the keypad modifier changes nothing and writes no notice.
    for (auto modifiers : {Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier,
                           Qt::ControlModifier | Qt::KeypadModifier})
        QTest::keyClick(input, Qt::Key_1, modifiers);
    QCOMPARE(c.state.chatRecordOff, 0);
    QCOMPARE(c.logLines().size(), notices);
    const QStringList lines = c.logLines();
    // The last two log lines are the off and on notices, in the order they were toggled.
    QCOMPARE(
        lines.mid(lines.size() - 2),
        (QStringList{u"[기능설정] 대화 기록을 멈추었습니다. 지금부터의 대화는 기록되지 않습니다."_s,
                     u"[기능설정] 다시 대화를 기록합니다. 지금부터의 대화는 기록되고, 다시 확인할 수 있습니다."_s}));
    QTextCursor last(c.navgtr.gameChat()->document()->lastBlock());
    last.movePosition(QTextCursor::EndOfBlock);
    // The notice is written in its own colour, read at the end of its line.
    QCOMPARE(last.charFormat().foreground().color(), QColor(148, 255, 0));
    QCOMPARE(c.sentSince(mark), QByteArray());
    input->clear();

    // Walking: twips from the street's corner, any button; the typing focus goes back to the input.
    StreetView *street = c.navgtr.gameSpace();
    // Puts the walk surface on top, so a click on the street walks instead of holding.
    street->bringWalkToFront();
    QTest::mouseClick(street, Qt::LeftButton, {}, QPoint(100, 50));
    // The street counts 15 twips to a pixel: (100, 50) px becomes 1500/750 twips.
    QCOMPARE(c.sentSince(mark), QByteArray("\r\n$Avatar\r\n1500\r\n750"));
    QTest::mouseClick(street, Qt::RightButton, {}, QPoint(101, 50));
    // One pixel further right is 15 twips more: 101 px gives 1515.
    QCOMPARE(c.sentSince(mark), QByteArray("\r\n$Avatar\r\n1515\r\n750"));

    // The item at 300/225: its area reaches from (-240, -15) to (210, 435) twips, that is (0..13, 0..28) px.
    QVERIFY(c.serve(u"|$cAvatar|999"_s)); // a repaint puts the item areas on top again
    QTest::mouseClick(street, Qt::LeftButton, {}, QPoint(10, 10));
    // A click on the item sends a hold with its slot and its position as served.
    QCOMPARE(c.sentSince(mark), QByteArray("\r\n$Hold\r\n7\r\n300\r\n225"));

    // Buttons 3, 4 and 5 send sale, enter and exit, in that order, with nothing in between.
    for (int i : {3, 4, 5})
        QTest::mouseClick(c.navgtr.interfaceButton(i), Qt::LeftButton);
    QCOMPARE(c.sentSince(mark), QByteArray("\r\n$Sale\r\n$Enter\r\n$Exit"));

    // The bus sign opens the bus window.
    QTest::mouseClick(street, Qt::LeftButton, {}, QPoint(700, 260));
    QVERIFY(c.bus.isVisible());
    QCOMPARE(c.sentSince(mark), QByteArray());
}

void TstNavgtr::broadcastPressedTwice()
{
    Client c;
    // A street tune is already set, so switching the broadcast off has something to return to.
    c.state.bgmUrl = u"b.mid"_s;
    QVERIFY(c.connect());
    qsizetype mark = 0;
    // Switching on sends Cast_On, stops the street music and plays the cast at the volume the
    // fixture answered: "70.9" becomes volume 70.
    QTest::mouseClick(c.navgtr.interfaceButton(2), Qt::LeftButton);
    QCOMPARE(c.sentSince(mark), QByteArray("\r\n$Cast_On"));
    QVERIFY(c.state.castPlaying);
    QCOMPARE(c.music.calls, (QStringList{u"close"_s, u"volume 70"_s, u"url http://127.0.0.1:1/cast.mp3"_s, u"play"_s}));
    // While it plays, the street's music does not start.
    c.music.calls.clear();
    // A new street tune arriving during the broadcast is kept but not played.
    QVERIFY(c.serve(u"|$Bgm|007"_s));
    QVERIFY(c.music.calls.isEmpty());

    // Switching off sends Cast_Off and starts the street tune again with the same five calls the
    // music test expects, volume 50 first.
    QTest::mouseClick(c.navgtr.interfaceButton(2), Qt::LeftButton);
    QCOMPARE(c.sentSince(mark), QByteArray("\r\n$Cast_Off"));
    QVERIFY(!c.state.castPlaying);
    QCOMPARE(c.music.calls.first(), u"volume 50"_s);
    QCOMPARE(c.music.calls.size(), 5);

    // With music off, an on press followed by an off press ends with the player closed; the two
    // volume requests come from the two presses that switched the broadcast on.
    c.state.musicOn = false;
    c.music.calls.clear();
    QTest::mouseClick(c.navgtr.interfaceButton(2), Qt::LeftButton);
    QTest::mouseClick(c.navgtr.interfaceButton(2), Qt::LeftButton);
    QCOMPARE(c.music.calls.last(), u"close"_s);
    QCOMPARE(c.web.requests().count(u"/zelvanew/velko.php?cast=volum"_s), 2);
}

void TstNavgtr::composingSyllableIsSentWhole()
{
    Client c;
    c.navgtr.show();
    QVERIFY(c.connect());
    ChatInput *input = c.navgtr.chatInput();
    input->setFocus();
    // "안녕" is committed, then "하" is left in composition.
    QInputMethodEvent commit;
    commit.setCommitString(u"안녕"_s);
    QApplication::sendEvent(input, &commit);
    QInputMethodEvent composing(u"하"_s, {});
    QApplication::sendEvent(input, &composing);
    QCOMPARE(input->composition(), u"하"_s);
    // Return sends the committed text and the open syllable together as "안녕하", and empties both
    // text and composition.
    QTest::keyClick(input, Qt::Key_Return);
    const QByteArray sent = "\r\n$Talk\r\n" + CodePage::encode(u"안녕하");
    QVERIFY(c.chat.waitForReceived(sent.size()));
    QCOMPARE(c.chat.received(), sent);
    QVERIFY(input->text().isEmpty());
    QVERIFY(input->composition().isEmpty());
    // Nothing of it comes back later.
    QInputMethodEvent nothing;
    QApplication::sendEvent(input, &nothing);
    QVERIFY(input->text().isEmpty());
}

void TstNavgtr::busAreaSendsTheTrip()
{
    Client c;
    // Not connected yet: the trip is dropped and the window stays open.
    c.bus.show();
    // Before the connection, a click on area 17 is dropped and the window stays open.
    QTest::mouseClick(c.bus.picture(), Qt::LeftButton, {}, QPoint(420, 340));
    QVERIFY(c.bus.isVisible());
    QVERIFY(c.connect());
    // Between the areas nothing happens.
    QTest::mouseClick(c.bus.picture(), Qt::LeftButton, {}, QPoint(300, 10));
    QVERIFY(c.bus.isVisible());
    // Area 17 sends "\r\n$Map\r\nBus\r\n17\r\n", which is 2 + 4 + 2 + 3 + 2 + 2 + 2 = 17 bytes,
    // the count awaited.
    QTest::mouseClick(c.bus.picture(), Qt::LeftButton, {}, QPoint(420, 340));
    QVERIFY(c.chat.waitForReceived(17));
    QCOMPARE(c.chat.received(), QByteArray("\r\n$Map\r\nBus\r\n17\r\n"));
    // A trip sent closes the bus window without ending the session.
    QVERIFY(!c.bus.isVisible());
    QCOMPARE(c.desktop.endCalls, 0);
    // The centre of every area in the table finds that same area.
    for (const auto &area : ZvBus::kAreas)
        QCOMPARE(ZvBus::areaAt(area.rect.center()), std::optional<int>(area.number));
}

void TstNavgtr::resizeRules()
{
    Client c;
    c.navgtr.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.navgtr));
    // The width of the window frame: its outer width minus the inner width.
    const int frame = c.navgtr.frameGeometry().width() - c.navgtr.width();
    // Asking for 600 by 400 is overruled: the outer width returns to kOuterWidth and the height to
    // kMinInnerHeight.
    c.navgtr.resize(600, 400);
    QTRY_COMPARE(c.navgtr.width() + frame, ZvNavgtr::kOuterWidth);
    QCOMPARE(c.navgtr.height(), ZvNavgtr::kMinInnerHeight);
    // At the minimum: panel 2295 twips, strip at 1920, log 1095 high, input at 2025.
    QCOMPARE(c.navgtr.interfaceBox()->height() * 15, 2295);
    QCOMPARE(c.navgtr.chatStrip()->y() * 15, 1920);
    QCOMPARE(c.navgtr.gameChat()->height() * 15, 1095);
    QCOMPARE(c.navgtr.chatInput()->y() * 15, 2025);
    const QPoint buttonAt = c.navgtr.interfaceButton(0)->pos();
    // Growing the window by 150 px lengthens only the log and moves the strip and the input down
    // by 150; the panel buttons and the 809 by 433 street stay where they are.
    c.navgtr.resize(c.navgtr.width(), ZvNavgtr::kMinInnerHeight + 150);
    QTRY_COMPARE(c.navgtr.height(), ZvNavgtr::kMinInnerHeight + 150);
    QCOMPARE(c.navgtr.gameChat()->height(), 73 + 150);
    QCOMPARE(c.navgtr.chatStrip()->y(), 128 + 150);
    QCOMPARE(c.navgtr.chatInput()->y(), 135 + 150);
    QCOMPARE(c.navgtr.interfaceButton(0)->pos(), buttonAt);
    QCOMPARE(c.navgtr.gameSpace()->geometry(), QRect(0, 0, 809, 433));
}

void TstNavgtr::maximiseRequestKeepsTheSize_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("maximised") << int(Qt::WindowMaximized);
    QTest::newRow("full screen") << int(Qt::WindowFullScreen);
}

void TstNavgtr::maximiseRequestKeepsTheSize()
{
    QFETCH(int, state);
    Client c;
    c.navgtr.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.navgtr));
    c.navgtr.resize(c.navgtr.width(), ZvNavgtr::kMinInnerHeight + 40);
    QTRY_COMPARE(c.navgtr.height(), ZvNavgtr::kMinInnerHeight + 40);
    // Moves the window off its first place, so the comparison can show that the position is kept
    // too.
    c.navgtr.move(c.navgtr.pos() + QPoint(7, 5));
    QTRY_VERIFY(c.navgtr.x() > 0);
    const QRect before = c.navgtr.geometry();
    c.navgtr.setWindowState(Qt::WindowStates(state));
    // The maximise or full screen request is dropped, and the geometry returns to what it was
    // before.
    QTRY_VERIFY(!(c.navgtr.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
    // Where it was and as large as it was.
    QTRY_COMPARE(c.navgtr.geometry(), before);
    // The window offers no maximise button.
    QVERIFY(!c.navgtr.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

void TstNavgtr::logKeepsShowingItsNewestLine_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change :
         {"taller", "shorter", "maximise request", "minimise and restore", "find bar opens", "find bar closes"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

void TstNavgtr::logKeepsShowingItsNewestLine()
{
    QFETCH(QString, change);
    Client c;
    ChatLog *log = c.navgtr.gameChat();
    c.navgtr.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.navgtr));
    c.navgtr.resize(c.navgtr.width(), ZvNavgtr::kMinInnerHeight + 100);
    QTRY_COMPARE(c.navgtr.height(), ZvNavgtr::kMinInnerHeight + 100);
    // For the closing row, the find bar must be open before the lines are written.
    if (change == u"find bar closes")
        log->openFind();
    // Sixty lines are more than the log shows, so it must scroll to reach the newest.
    for (int i = 0; i < 60; ++i)
        log->writeLine(Qt::white, u"n"_s, u"line %1"_s.arg(i));
    QScrollBar *scroll = log->verticalScrollBar();
    // Writing keeps the view at the bottom.
    QTRY_COMPARE(scroll->value(), scroll->maximum());

    if (change == u"taller" || change == u"shorter")
        c.navgtr.resize(c.navgtr.width(), c.navgtr.height() + (change == u"taller" ? 120 : -100));
    else if (change == u"maximise request")
        c.navgtr.setWindowState(Qt::WindowMaximized);
    else if (change == u"minimise and restore") {
        c.navgtr.showMinimized();
        QTest::qWait(50);
        c.navgtr.showNormal();
        // After a restore the height is set back to the minimum, a change of its own.
        c.navgtr.resize(c.navgtr.width(), ZvNavgtr::kMinInnerHeight);
    } else if (change == u"find bar opens")
        log->openFind();
    else
        QTest::keyClick(log->findInput(), Qt::Key_Escape);
    // Gives the layout time to settle before the line's place is measured.
    QTest::qWait(50);

    // The newest line lies whole in the view, below the find bar if it is open.
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    // cursorRect is in viewport coordinates; shifting it by the viewport's position lets it be
    // compared with the viewport's geometry in the log's coordinates.
    const QRect last = log->cursorRect(end).translated(log->viewport()->pos());
    QTRY_VERIFY2(log->viewport()->geometry().contains(last),
                 qPrintable(u"line at %1, view %2"_s.arg(last.y()).arg(log->viewport()->height())));
    QCOMPARE(scroll->value(), scroll->maximum());
    if (log->findBar()->isVisible())
        QVERIFY(!log->findBar()->geometry().intersects(last));
}

void TstNavgtr::logFindsTextAndKeepsItsNewestLines()
{
    Client c;
    ChatLog *log = c.navgtr.gameChat();
    c.navgtr.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.navgtr));
    const auto write = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            log->writeLine(Qt::white, u"n"_s, u"line %1"_s.arg(i));
    };
    // Twenty lines past the bound, so at least one drop has happened.
    write(0, ChatLog::kMaxLines + 20);
    // Full, the log drops its oldest lines a batch at a time and never holds more than its bound.
    const auto bounded = [&] {
        const int lines = log->document()->blockCount();
        // After drops of kTrimLines lines at a time, the count lies above kMaxLines - kTrimLines
        // and at most kMaxLines.
        return lines <= ChatLog::kMaxLines && lines > ChatLog::kMaxLines - ChatLog::kTrimLines;
    };
    QVERIFY2(bounded(), qPrintable(QString::number(log->document()->blockCount())));
    QCOMPARE(c.logLines().last(), u"n : line %1"_s.arg(ChatLog::kMaxLines + 19));
    log->openFind();
    QVERIFY(log->findBar()->isVisibleTo(&c.navgtr));
    QVERIFY(log->findNext(u"line 4242"_s));
    QCOMPARE(log->textCursor().selectedText(), u"line 4242"_s);
    // A number with twenty nines was never written, so the search fails.
    QVERIFY(!log->findNext(u"line 3"_s + QString(20, u'9')));

    // Past the next drop: still bounded, the newest line kept, found where it is.
    write(ChatLog::kMaxLines + 20, ChatLog::kMaxLines + 20 + ChatLog::kTrimLines);
    QVERIFY2(bounded(), qPrintable(QString::number(log->document()->blockCount())));
    QCOMPARE(c.logLines().last(), u"n : line %1"_s.arg(ChatLog::kMaxLines + 19 + ChatLog::kTrimLines));
    QVERIFY(log->findNext(u"line 4243"_s));
    // The match is scrolled into the view.
    QTRY_VERIFY(log->viewport()->rect().contains(log->cursorRect()));
}

void TstNavgtr::clicksActOnce_data()
{
    // What is pressed, how ("click", "double", "right", or "drag": released at the second point),
    // and what goes to the server and how many windows or pages open.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("opened");

    // The item at 300/225 twips covers pixels 4 to 33 across and -1 to 28 down.
    const QByteArray hold = "\r\n$Hold\r\n7\r\n300\r\n225";
    QTest::newRow("street, click") << u"street"_s << u"click"_s << QPoint(100, 50) << QPoint()
                                   << QByteArray("\r\n$Avatar\r\n1500\r\n750") << 0;
    QTest::newRow("street, double-click walks once")
        << u"street"_s << u"double"_s << QPoint(100, 50) << QPoint() << QByteArray("\r\n$Avatar\r\n1500\r\n750") << 0;
    QTest::newRow("street, right button walks")
        << u"street"_s << u"right"_s << QPoint(100, 50) << QPoint() << QByteArray("\r\n$Avatar\r\n1500\r\n750") << 0;
    QTest::newRow("item, click") << u"street"_s << u"click"_s << QPoint(10, 10) << QPoint() << hold << 0;
    QTest::newRow("item, double-click holds once")
        << u"street"_s << u"double"_s << QPoint(10, 10) << QPoint() << hold << 0;
    QTest::newRow("item, right button") << u"street"_s << u"right"_s << QPoint(10, 10) << QPoint() << QByteArray() << 0;
    QTest::newRow("item, released off it")
        << u"street"_s << u"drag"_s << QPoint(10, 10) << QPoint(100, 50) << QByteArray() << 0;
    QTest::newRow("item, its last column and row")
        << u"street"_s << u"click"_s << QPoint(33, 28) << QPoint() << hold << 0;
    // The first column past the item walks: 34 px gives 510 twips and 10 px gives 150.
    QTest::newRow("item, the column past it walks")
        << u"street"_s << u"click"_s << QPoint(34, 10) << QPoint() << QByteArray("\r\n$Avatar\r\n510\r\n150") << 0;
    // The first row below it walks too: 29 px gives 435 twips.
    QTest::newRow("item, the row past it walks")
        << u"street"_s << u"click"_s << QPoint(10, 29) << QPoint() << QByteArray("\r\n$Avatar\r\n150\r\n435") << 0;
    // The walk surface comes up after the press, and the release still holds the item pressed.
    QTest::newRow("item, the walk surface comes up between press and release")
        << u"street, walk on top after the press"_s << u"click"_s << QPoint(10, 10) << QPoint() << hold << 0;
    QTest::newRow("bus sign, double-click opens once")
        << u"street"_s << u"double"_s << QPoint(700, 260) << QPoint() << QByteArray() << 1;
    QTest::newRow("bus sign, released on the street")
        << u"street"_s << u"drag"_s << QPoint(700, 260) << QPoint(300, 260) << QByteArray() << 0;
    QTest::newRow("sale, click") << u"button 3"_s << u"click"_s << QPoint(30, 10) << QPoint() << QByteArray("\r\n$Sale")
                                 << 0;
    QTest::newRow("sale, double-click sends once")
        << u"button 3"_s << u"double"_s << QPoint(30, 10) << QPoint() << QByteArray("\r\n$Sale") << 0;
    QTest::newRow("sale, right button") << u"button 3"_s << u"right"_s << QPoint(30, 10) << QPoint() << QByteArray()
                                        << 0;
    QTest::newRow("sale, released off it")
        << u"button 3"_s << u"drag"_s << QPoint(30, 10) << QPoint(100, 10) << QByteArray() << 0;
    QTest::newRow("exit, double-click sends once")
        << u"button 5"_s << u"double"_s << QPoint(30, 10) << QPoint() << QByteArray("\r\n$Exit") << 0;
    // The double-click's second event does not count as another press, so the broadcast is
    // switched on and not off again.
    QTest::newRow("broadcast, double-click switches on only")
        << u"button 2"_s << u"double"_s << QPoint(30, 10) << QPoint() << QByteArray("\r\n$Cast_On") << 0;
    QTest::newRow("bus area, double-click travels once")
        << u"bus"_s << u"double"_s << QPoint(420, 340) << QPoint() << QByteArray("\r\n$Map\r\nBus\r\n17\r\n") << 0;
    // Released on another bus area, the trip goes nowhere.
    QTest::newRow("bus area, released on another area")
        << u"bus"_s << u"drag"_s << QPoint(420, 340) << QPoint(400, 265) << QByteArray() << 0;
    QTest::newRow("bus area, right button")
        << u"bus"_s << u"right"_s << QPoint(420, 340) << QPoint() << QByteArray() << 0;
    // The board link opens one page, counted in desktop.browsed.
    QTest::newRow("board link, double-click opens once")
        << u"board"_s << u"double"_s << QPoint(5, 5) << QPoint() << QByteArray() << 1;
    QTest::newRow("board link, right button")
        << u"board"_s << u"right"_s << QPoint(5, 5) << QPoint() << QByteArray() << 0;
    QTest::newRow("board link, released off it")
        << u"board"_s << u"drag"_s << QPoint(5, 5) << QPoint(60, 5) << QByteArray() << 0;
    QTest::newRow("join button, double-click opens once")
        << u"join"_s << u"double"_s << QPoint(20, 10) << QPoint() << QByteArray() << 1;
}

void TstNavgtr::clicksActOnce()
{
    QFETCH(QString, control);
    QFETCH(QString, kind);
    QFETCH(QPoint, at);
    QFETCH(QPoint, releaseAt);
    QFETCH(QByteArray, sent);
    QFETCH(int, opened);

    Client c;
    c.navgtr.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.navgtr));
    QVERIFY(c.connect());
    // The same street as whatTheUserSends, with item 7 at 300/225 twips.
    QVERIFY(c.serve(u"|$Map|12|x|001|1|1|$Enter|1|$Item|7|9|장미|300|225"_s));
    // Bytes sent while logging in and connecting are skipped.
    qsizetype mark = c.chat.received().size();

    QWidget *target = nullptr;
    if (control.startsWith(u"street"))
        target = c.navgtr.gameSpace();
    else if (control.startsWith(u"button "))
        target = c.navgtr.interfaceButton(control.mid(7).toInt());
    else if (control == u"bus") {
        c.bus.show();
        target = c.bus.picture();
    } else if (control == u"board") {
        c.login.show();
        target = c.login.boardLink();
    } else if (control == u"join") {
        c.login.show();
        target = c.login.viewJoin();
    }
    QVERIFY(target);

    // The walk surface is raised between the press and the release.
    if (control == u"street, walk on top after the press") {
        // An avatar message lays the walk surface over the item while the button is down.
        mouse(target, QEvent::MouseButtonPress, Qt::LeftButton, at);
        c.navgtr.gameSpace()->bringWalkToFront();
        mouse(target, QEvent::MouseButtonRelease, Qt::LeftButton, at);
    } else {
        gesture(target, kind, at, releaseAt);
    }
    QCOMPARE(c.sentSince(mark), sent);
    // Bus window openings and opened pages are counted together, so a row expects 1 for either.
    QCOMPARE(c.busOpened + c.desktop.browsed.size(), opened);
    // One press of the broadcast button asks for the volume exactly once.
    if (control == u"button 2")
        QCOMPARE(c.web.requests().count(u"/zelvanew/velko.php?cast=volum"_s), 1);
}

void TstNavgtr::serverTextIsPlainText_data()
{
    // A server text naming a local picture: shown as the text, the picture never read.
    QTest::addColumn<QString>("message"); // %1 is the picture's address
    QTest::addColumn<QString>("where");
    QTest::newRow("counter") << u"|$Bn|<img src=\"%1\"><b>7</b>"_s << u"counter"_s;
    QTest::newRow("alert bar") << u"|$Talk|65280|[]|<img src=\"%1\"><b>7</b>"_s << u"alert"_s;
}

void TstNavgtr::serverTextIsPlainText()
{
    QFETCH(QString, message);
    QFETCH(QString, where);
    QTemporaryDir dir;
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    const QString path = dir.filePath(u"big.png"_s);
    QVERIFY(picture.save(path));
    // The expected text is the message's last field with the picture's file URL filled in, shown
    // as the raw markup.
    const QString text = message.section(u'|', -1).arg(QUrl::fromLocalFile(path).toString());

    Client c;
    c.navgtr.show();
    QVERIFY(c.connect());
    c.chat.send(wire(message.arg(QUrl::fromLocalFile(path).toString())));
    QLabel *label = where == u"counter" ? c.navgtr.counterLabel() : c.navgtr.gameSpace()->alertLabel();
    // The label shows the markup as characters, with no image and no bold.
    QTRY_COMPARE(label->text(), text);
    // One line of text, not a 300 pixel picture.
    QVERIFY2(label->sizeHint().height() < 60, qPrintable(QString::number(label->sizeHint().height())));
    const QImage shot = label->grab().toImage();
    // No magenta pixel means the picture was never drawn.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            QVERIFY(shot.pixelColor(x, y) != QColor(Qt::magenta));
}

void TstNavgtr::logIsBoundedBySize()
{
    Client c;
    ChatLog *log = c.navgtr.gameChat();
    for (int i = 0; i < 10; ++i)
        log->writeLine(Qt::white, u"n"_s, u"history %1"_s.arg(i));
    // One text full of lone line breaks is one line: it pushes no history out.
    log->writeLine(Qt::white, u"n"_s, QString(3 * ChatLog::kMaxLines, u'\n') + QString(3 * ChatLog::kMaxLines, u'\r'));
    // The document's first block comes before "history 0", as at(1) shows, so ten lines plus the
    // break-filled one make twelve blocks.
    QCOMPARE(c.logLines().size(), 12);
    QCOMPARE(c.logLines().at(1), u"n : history 0"_s);
    // A huge line shows its start and a mark where it was cut; the next line is whole again.
    const QString huge(ChatLog::kMaxCharacters / 5, u'x');
    log->writeLine(Qt::white, u"n"_s, huge);
    // "n : " takes 4 characters, so the text keeps kMaxLineCharacters - 5 and the "…" makes the
    // line exactly kMaxLineCharacters long.
    QCOMPARE(c.logLines().last(), u"n : "_s + huge.left(ChatLog::kMaxLineCharacters - 5) + u"…"_s);
    // A huge name leaves no room for the text.
    log->writeLine(Qt::white, huge, u"text"_s);
    // The name alone takes every place but the last, which holds the mark.
    QCOMPARE(c.logLines().last(), huge.left(ChatLog::kMaxLineCharacters - 1) + u"…"_s);
    // Never half of a character outside the basic plane.
    log->writeLine(Qt::white, u"nn"_s,
                   QString(ChatLog::kMaxLineCharacters, u'x').replace(ChatLog::kMaxLineCharacters - 7, 2, u"😀"_s));
    QCOMPARE(c.logLines().last(), u"nn : "_s + QString(ChatLog::kMaxLineCharacters - 7, u'x') + u"…"_s);
    log->writeLine(Qt::white, u"n"_s, u"short"_s);
    QCOMPARE(c.logLines().last(), u"n : short"_s);
    // A name and " : " that fill the line exactly, or leave room for one character: the mark still
    // shows that the text was left out, in the line's last place.
    const QString filling(ChatLog::kMaxLineCharacters - 3, u'n');
    log->writeLine(Qt::white, filling, u"text"_s);
    // The name of L - 3 characters and " :" take L - 1 places, and the mark takes the last place
    // in the separator's trailing space.
    QCOMPARE(c.logLines().last(), filling + u" :…"_s);
    log->writeLine(Qt::white, filling.left(filling.size() - 1), u"text"_s);
    // One character shorter, " : " fits whole and the mark fills the last place.
    QCOMPARE(c.logLines().last(), filling.left(filling.size() - 1) + u" : …"_s);
    log->writeLine(Qt::white, filling.left(filling.size() - 1), u"t"_s);
    // With room for exactly one character, "t" fits and no mark is added.
    QCOMPARE(c.logLines().last(), filling.left(filling.size() - 1) + u" : t"_s);
    log->writeLine(Qt::white, u"n"_s, u"short"_s);
    QCOMPARE(c.logLines().last(), u"n : short"_s);
    // Full lines: the oldest whole lines go once the log holds more characters than it keeps.
    const auto full = [](int i) -> QString {
        // Each line has L - 8 x's and a 4-digit number, which with "n : " makes exactly
        // kMaxLineCharacters.
        return QString(ChatLog::kMaxLineCharacters - 8, u'x') + QString::number(i).rightJustified(4, u'0');
    };
    // Twenty more full lines than the character bound can hold.
    const int lines = ChatLog::kMaxCharacters / ChatLog::kMaxLineCharacters + 20;
    for (int i = 0; i < lines; ++i)
        log->writeLine(Qt::white, u"n"_s, full(i));
    QVERIFY(log->document()->characterCount() <= ChatLog::kMaxCharacters);
    QCOMPARE(c.logLines().last(), u"n : "_s + full(lines - 1));
    // Whole lines are dropped, but no more than 40 beyond what was written.
    QVERIFY(c.logLines().size() >= lines - 40);
}

void TstNavgtr::longPasteIsSentWhole()
{
    Client c;
    c.navgtr.show();
    QVERIFY(c.connect());
    // 40 001 characters, ending in a different one, so a cut anywhere would show.
    const QString line = QString(40000, u'가') + u"끝"_s;
    c.navgtr.chatInput()->insert(line);
    QCOMPARE(c.navgtr.chatInput()->text(), line);
    QTest::keyClick(c.navgtr.chatInput(), Qt::Key_Return);
    const QByteArray expected = "\r\n$Talk\r\n" + CodePage::encode(line);
    QVERIFY(c.chat.waitForReceived(expected.size()));
    QCOMPARE(c.chat.received(), expected);
}

// The frame is kOuterWidth wide from the first showing, without any resize.
void TstNavgtr::windowIs800WideFromItsFirstShowing()
{
    Client c;
    c.navgtr.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.navgtr));
    QTRY_COMPARE(c.navgtr.frameGeometry().width(), ZvNavgtr::kOuterWidth);
    // The counter's text starts at its left edge.
    c.navgtr.setCounter(u"7"_s);
    const QImage counter = c.navgtr.counterLabel()->grab().toImage();
    // firstInk starts at the width, meaning no ink yet; the scan goes column by column from the
    // left and stops after the first column holding a pixel darker than gray 100.
    int firstInk = counter.width();
    for (int x = 0; x < counter.width() && firstInk == counter.width(); ++x)
        for (int y = 0; y < counter.height(); ++y)
            if (qGray(counter.pixel(x, y)) < 100)
                firstInk = x;
    QVERIFY2(firstInk < 6, qPrintable(QString::number(firstInk)));
}

void TstNavgtr::busMapNamesItsDistricts()
{
    QTemporaryDir program;
    QVERIFY(QDir(program.path()).mkpath(u"Street/M"_s));
    QFile list(program.filePath(u"Street/M/bus.txt"_s));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // Lines hold a number, a tab and a name; the line for 14 and the line without a tab are left
    // out of the result, as the comparison shows.
    list.write(u"0\t햇살광장\n17\t고래섬\n14\tno such area\nnonsense\n10\t바람섬\n"_s.toUtf8());
    list.close();
    const std::map<int, QString> names = ZvBus::districtNames(program.path());
    QCOMPARE(names, (std::map<int, QString>{{0, u"햇살광장"_s}, {10, u"바람섬"_s}, {17, u"고래섬"_s}}));
    // A folder with no list gives no names.
    QVERIFY(ZvBus::districtNames(program.filePath(u"nowhere"_s)).empty());

    // Each name is written inside its own area and nowhere else.
    const QImage bare = Artwork::busMap();
    // Comparing the bare picture with the named one shows exactly which pixels the names changed.
    const QImage named = Artwork::busMap(names);
    std::map<int, int> changed;
    for (int y = 0; y < bare.height(); ++y) {
        for (int x = 0; x < bare.width(); ++x) {
            if (bare.pixel(x, y) == named.pixel(x, y))
                continue;
            bool inNamedArea = false;
            for (const auto &[area, name] : names) {
                // A changed pixel counts for every named area that contains it, and one that lies
                // outside all of them fails the test.
                if (ZvBus::areaRect(area).contains(x, y)) {
                    inNamedArea = true;
                    ++changed[area];
                }
            }
            QVERIFY2(inNamedArea, qPrintable(u"%1, %2"_s.arg(x).arg(y)));
        }
    }
    for (const auto &[area, name] : names)
        QVERIFY2(changed[area] > 20, qPrintable(name));
}

void TstNavgtr::tabOrder_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QStringList>("stops");
    // Left to right as they stand: options, home page, sale, broadcast.
    const QStringList panel{u"interface_button_0"_s, u"interface_button_1"_s, u"interface_button_3"_s,
                            u"interface_button_2"_s};
    // Tab from the input starts at the log, goes through the street, the panel and the bus sign,
    // and returns to the input.
    const QStringList forward =
        QStringList{u"GameChat"_s, u"GameSpace"_s} + panel + QStringList{u"city_move"_s, u"ChatInput"_s};
    QStringList backward = forward;
    std::reverse(backward.begin(), backward.end());
    // Reversed, the list starts with the input, where the focus already is; dropping that stop and
    // appending the input again gives the backward route.
    backward = backward.mid(1) << u"ChatInput"_s;
    // With these switches the bus sign shows and the exit does not, and the enter button stays
    // hidden.
    QTest::newRow("forward") << u"|$Map|12|x|001|1|0"_s << false << forward;
    QTest::newRow("backward") << u"|$Map|12|x|001|1|0"_s << true << backward;
    // With the switches swapped and enter shown, enter and exit take the bus sign's place.
    QTest::newRow("enter and exit as they show, the bus sign while it shows")
        << u"|$Map|12|x|001|0|1|$Enter|1"_s << false
        << QStringList{u"GameChat"_s, u"GameSpace"_s} + panel +
               QStringList{u"interface_button_4"_s, u"interface_button_5"_s, u"ChatInput"_s};
}

void TstNavgtr::tabOrder()
{
    QFETCH(QString, block);
    QFETCH(bool, backwards);
    QFETCH(QStringList, stops);
    Client c;
    QVERIFY(c.connect());
    QVERIFY(c.serve(block));
    QVERIFY(showActive(c));
    // The focus starts in the input after showActive().
    QCOMPARE(focused(), c.navgtr.chatInput());
    QStringList visited;
    for (qsizetype i = 0; i < stops.size(); ++i) {
        // Exactly one key press for each expected stop.
        QTest::keyClick(focused(), backwards ? Qt::Key_Backtab : Qt::Key_Tab);
        visited << focused()->objectName();
    }
    QCOMPARE(visited, stops);
}

void TstNavgtr::keys_data()
{
    QTest::addColumn<QString>("block");      // what the street holds
    QTest::addColumn<QString>("focus");      // who has the focus first
    QTest::addColumn<QString>("keys");       // keys as written on them; "held Space" for a key held
                                             // down, "serve <block>" for the server's word between keys
    QTest::addColumn<QStringList>("sent");   // the messages, in order
    QTest::addColumn<QString>("focusAfter"); // who has the focus then
    const QString street = u"|$Map|12|x|001|1|1"_s;
    // Seen from the middle of the street (396, 208 px), where the user stands until a walk is
    // answered: the rose's area is centred at (5985, 3285) twips, the stone's at (1185, 5685).
    const QString items = street + u"|$Item|5|9|장미|6300|3300|$Item|6|9|돌|1500|5700"_s;
    // The expected walks are given in pixels and sent in twips, at 15 to a pixel.
    const auto walk = [](int x, int y) {
        return Wire::walk(float(x * 15), float(y * 15));
    };
    const QString rose = Wire::hold(5, u"6300", u"3300");
    const QString stone = Wire::hold(6, u"1500", u"5700");

    QTest::newRow("space presses the focused button")
        << street << u"interface_button_3"_s << u"Space"_s << QStringList{Wire::sale()} << u"interface_button_3"_s;
    QTest::newRow("held, once") << street << u"interface_button_3"_s << u"held Space"_s << QStringList{Wire::sale()}
                                << u"interface_button_3"_s;
    QTest::newRow("enter presses it") << street << u"interface_button_5"_s << u"Return"_s << QStringList{Wire::exit()}
                                      << u"interface_button_5"_s;
    QTest::newRow("escape from a button")
        << street << u"interface_button_3"_s << u"Escape"_s << QStringList{} << u"ChatInput"_s;
    QTest::newRow("escape from the log") << street << u"GameChat"_s << u"Escape"_s << QStringList{} << u"ChatInput"_s;
    QTest::newRow("escape from the street")
        << items << u"GameSpace"_s << u"Tab, Escape"_s << QStringList{} << u"ChatInput"_s;
    // The street is 433 px high and one step is 43 px: 396 + 43 = 439.
    QTest::newRow("an arrow walks a tenth of the street's height")
        << street << u"GameSpace"_s << u"Right"_s << QStringList{walk(439, 208)} << u"GameSpace"_s;
    // Shift moves 130 px: 208 - 130 = 78.
    QTest::newRow("shift, a larger step")
        << street << u"GameSpace"_s << u"Shift+Up"_s << QStringList{walk(396, 78)} << u"GameSpace"_s;
    // The second step starts where the first ended, not where the server put the avatar.
    QTest::newRow("steps go on from the last one")
        << street << u"GameSpace"_s << u"Down, Left"_s << QStringList{walk(396, 251), walk(353, 251)} << u"GameSpace"_s;
    // Three steps of 130 px from 396 reach 6, and the fourth stops at the edge, at 0.
    QTest::newRow("held at the street's edge")
        << street << u"GameSpace"_s << u"Shift+Left, Shift+Left, Shift+Left, Shift+Left"_s
        << QStringList{walk(266, 208), walk(136, 208), walk(6, 208), walk(0, 208)} << u"GameSpace"_s;
    // The served avatar stands at 6585/3300 twips, that is (439, 220) px, so Down goes to 220 + 43
    // = 263.
    QTest::newRow("from where the server put the avatar")
        << street + kKim << u"GameSpace"_s << u"Right, serve |$Avatar|3|kim|3|6585|3300|1|a|b|c|d|e|0, Down"_s
        << QStringList{walk(439, 208), walk(439, 263)} << u"GameSpace"_s;
    // The rose's centre, (399, 219) px, lies nearer the middle than the stone's, (79, 379) px, so
    // the first Tab reaches the rose.
    QTest::newRow("tab reaches the nearest item")
        << items << u"GameSpace"_s << u"Tab, Return"_s << QStringList{rose} << u"GameSpace"_s;
    QTest::newRow("then the next nearest")
        << items << u"GameSpace"_s << u"Tab, Tab, Space"_s << QStringList{stone} << u"GameSpace"_s;
    QTest::newRow("shift+tab goes back") << items << u"GameSpace"_s << u"Tab, Tab, Shift+Tab, Return"_s
                                         << QStringList{rose} << u"GameSpace"_s;
    // A third Tab goes past both items and leaves the street for the first panel button.
    QTest::newRow("past the last item the street is left")
        << items << u"GameSpace"_s << u"Tab, Tab, Tab"_s << QStringList{} << u"interface_button_0"_s;
    QTest::newRow("no item reached, nothing picked up")
        << items << u"GameSpace"_s << u"Return"_s << QStringList{} << u"GameSpace"_s;
    // Item 5 is taken away between Tab and Return, so Return picks up nothing.
    QTest::newRow("an item picked up by another is gone from the keyboard")
        << items << u"GameSpace"_s << u"Tab, serve |$cItem|5, Return"_s << QStringList{} << u"GameSpace"_s;
}

void TstNavgtr::keys()
{
    QFETCH(QString, block);
    QFETCH(QString, focus);
    QFETCH(QString, keys);
    QFETCH(QStringList, sent);
    QFETCH(QString, focusAfter);
    Client c;
    QVERIFY(c.connect());
    QVERIFY(c.serve(block));
    QVERIFY(showActive(c));
    // Focus names are object names looked up among the main window's children.
    auto *first = c.navgtr.findChild<QWidget *>(focus);
    QVERIFY(first);
    // TabFocusReason makes it look as though the focus arrived by keyboard.
    first->setFocus(Qt::TabFocusReason);
    qsizetype mark = c.chat.received().size();
    for (const QString &key : keys.split(u", "_s)) {
        if (key.startsWith(u"serve "_s)) {
            // A "serve" step waits for the block to be handled before the next key.
            QVERIFY(c.serve(key.mid(6)));
        } else if (key.startsWith(u"held "_s)) {
            const Qt::Key code = QKeySequence::fromString(key.mid(5))[0].key();
            // Three presses, the last two marked as auto-repeat, then one release: a key held
            // down, which must act only once.
            for (bool repeat : {false, true, true}) {
                QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(), repeat);
                QApplication::sendEvent(focused(), &press);
            }
            QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
            QApplication::sendEvent(focused(), &release);
        } else {
            // QKeySequence parses "Shift+Up" into the key and its modifiers.
            const QKeyCombination combination = QKeySequence::fromString(key)[0];
            QTest::keyClick(focused(), combination.key(), combination.keyboardModifiers());
        }
    }
    // The expected messages are joined in order and encoded like the real output.
    QCOMPARE(c.sentSince(mark), CodePage::encode(sent.join(QString())));
    QCOMPARE(focused()->objectName(), focusAfter);
}

void TstNavgtr::callIsNotified_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("notifyOff");
    QTest::addColumn<QStringList>("notifications"); // "title|body"
    // The title is the street's name; with a speaker, the body is "name : text".
    QTest::newRow("called with a line") << u"|$Talk|255|kim|데모야 안녕|$Flash"_s << false << 0
                                        << QStringList{u"항구 거리|kim : 데모야 안녕"_s};
    // Without a speaker, the street's name serves as the body as well.
    QTest::newRow("called without a line")
        << u"|$Talk|255|[]|알림|$Flash"_s << false << 0 << QStringList{u"항구 거리|항구 거리"_s};
    QTest::newRow("while looking") << u"|$Talk|255|kim|데모야 안녕|$Flash"_s << true << 0 << QStringList{};
    QTest::newRow("flashing turned off") << u"|$Talk|255|kim|데모야 안녕|$Flash"_s << false << 1 << QStringList{};
}

void TstNavgtr::callIsNotified()
{
    QFETCH(QString, block);
    QFETCH(bool, active);
    QFETCH(int, notifyOff);
    QFETCH(QStringList, notifications);
    Client c;
    // desktop.active set to true stands for the user looking at the window, where no notification
    // is made.
    c.desktop.active = active;
    c.state.notifyOff = notifyOff;
    QVERIFY(c.connect());
    QVERIFY(c.serve(u"|$Map|12|항구 거리|001|1|0"_s + block));
    QCOMPARE(c.desktop.notifications, notifications);
    // The task-bar flashing goes on beside it.
    QVERIFY(c.telecom.flashWindowTimer().isActive());
    if (!notifications.isEmpty()) {
        // Activating the notification brings the main window up.
        c.desktop.notificationActivated();
        QVERIFY(c.navgtr.isVisible());
    }
}

void TstNavgtr::ownLineTellsWhereTheUserStands()
{
    Client c;
    QVERIFY(c.connect());
    QVERIFY(c.serve(u"|$Map|12|x|001|1|1"_s + kKim + u"|$Avatar|4|lee|3|9000|5000|1|a|b|c|d|e|0"_s));
    QVERIFY(showActive(c));
    // The user sends "안녕"; the echo below then shows which avatar the user is.
    c.navgtr.chatInput()->setText(u"안녕"_s);
    QTest::keyClick(c.navgtr.chatInput(), Qt::Key_Return);
    // The echoed line with the text just sent names the user's avatar, even after another avatar's
    // line.
    QVERIFY(c.serve(u"|$Talk|255|lee|안녕하세요|$Talk|255|kim|안녕"_s));
    c.navgtr.gameSpace()->setFocus(Qt::TabFocusReason);
    qsizetype mark = c.chat.received().size();
    // kim at 3000/4000 is the user: (200, 267) px.
    QTest::keyClick(focused(), Qt::Key_Right);
    // The user's avatar at 3000/4000 twips stands at (200, 267) px, so Right walks to 200 + 43 =
    // 243.
    QCOMPARE(c.sentSince(mark), CodePage::encode(Wire::walk(243 * 15, 267 * 15)));
    // On the next street too, under another slot.
    QVERIFY(c.serve(u"|$Map|13|y|001|1|1|$Avatar|9|kim|3|6000|6000|1|a|b|c|d|e|0"_s));
    QTest::keyClick(focused(), Qt::Key_Up);
    QCOMPARE(c.sentSince(mark), CodePage::encode(Wire::walk(400 * 15, 357 * 15)));
}

int main(int argc, char *argv[])
{
    // Qt requires this attribute to be set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TstNavgtr test;
    // Runs every test slot and passes the command line on, so single tests and rows can be picked
    // from it.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_navgtr.moc"
