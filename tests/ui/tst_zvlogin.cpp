/*
 * Qt Test cases for the login window's startup and its login form. Fixture serves the startup
 * queries from a WebAnswers through an HttpFixture. It also prepares a temporary installation
 * holding an executable Update file, and points the client state's site, API and update URLs at
 * that server. Startup asks connect, msg and version first, may end there with a box, an exit
 * status and one critical line, or hand over to the updater, and otherwise shows the window, then
 * asks ip and port and connects to a ScriptedServer standing in for the chat server.
 * RecordingDesktop captures boxes, exit codes, started processes and opened URLs, and the cases
 * check these alongside the bytes the chat server receives.
 */
#include "clientstate.h"
#include "codepage.h"
#include "command.h"
#include "deployment.h"
#include "handoverguard.h"
#include "http.h"
#include "httpfixture.h"
#include "localserver.h"
#include "noticeview.h"
#include "recording.h"
#include "vistaform.h"
#include "vistaparts.h"
#include "zvengine.h"
#include "zvlogin.h"
#include "zvtelecom.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The web server's answers to the startup queries; anything not named answers 404.
struct WebAnswers
{
    // "<fails>" makes the connect query answer 404 rather than send a body.
    QByteArray connect = "True";
    QByteArray msg = "";
    QByteArray version = "True";
    QByteArray ip = "127.0.0.1";
    // Left empty unless a case puts the chat server's port here.
    QByteArray port;
    // These two make the msg and version queries answer 404.
    bool msgFails = false;
    bool versionFails = false;
};

struct Fixture
{
    // `programDir`: the installation, with an updater beside the client; a new one by default.
    explicit Fixture(const WebAnswers &answers, const QString &programDir = QString())
        : web([answers](const QString &target) {
              // Starts as a default reply, with its status changed only on failure.
              HttpFixture::Reply reply;
              const auto failing = [&reply] {
                  reply.status = 404;
              };
              // Version queries match by prefix, so anything after "1.91" still matches, while ip
              // and port must match exactly.
              if (target.startsWith(u"/zelvanew/velko.php?connect=1.91"))
                  answers.connect == "<fails>" ? failing() : void(reply.body = answers.connect);
              else if (target.startsWith(u"/zelvanew/velko.php?msg=1.91"))
                  answers.msgFails ? failing() : void(reply.body = answers.msg);
              else if (target.startsWith(u"/zelvanew/velko.php?version=1.91"))
                  answers.versionFails ? failing() : void(reply.body = answers.version);
              else if (target == u"/zelvanew/velko.php?ip=get")
                  reply.body = answers.ip;
              else if (target == u"/zelvanew/velko.php?port=get")
                  reply.body = answers.port;
              else if (target == u"/zelvanew/velko_notice.php")
                  reply.body = "<html><head><meta charset=\"utf-8\"></head><body>공지</body></html>";
              else
                  failing();
              // Any other target, including an unknown path, answers 404.
              return reply;
          }),
          engine(state, desktop, inet, music), telecom(state, desktop), login(state, desktop, telecom, engine)
    {
        // The API lives under zelvanew/ on the fixture server, so queries arrive as
        // /zelvanew/velko.php?....
        state.siteUrl = web.baseUrl();
        state.apiUrl = web.baseUrl() + u"zelvanew/"_s;
        state.updateUrl = web.baseUrl() + u"update/"_s;
        // A fixed value, checked later in the updater's environment.
        state.updatePublicKey = u"c2lnbmluZyBrZXkgb2YgdGhlIHVwZGF0ZSBsaXN0cyE="_s;
        // The login form becomes usable only once telecom reports its first connection.
        QObject::connect(&telecom, &ZvTelecom::firstConnected, &login, &ZvLogin::setConnected);
        // By default the installation is this fixture's own temporary directory, and a caller can
        // pass a shared one instead.
        startup.programDir = programDir.isEmpty() ? installation.path() : programDir;
        // Opening for writing creates an empty Update file, and the permissions make it executable
        // by its owner, so the installation looks as if it has an updater.
        QFile updater(QDir(startup.programDir).filePath(u"Update"_s));
        if (updater.open(QIODevice::WriteOnly))
            updater.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Counts the calls: one after a full startup, none when startup ends before loading
        // options.
        startup.loadOptions = [this] {
            ++optionsLoaded;
        };
    }

    // False means startup ended early.
    bool start() { return login.startup(startup); }

    // Declared first, so the installation directory is removed last, after everything that uses
    // it.
    QTemporaryDir installation;
    HttpFixture web;
    ClientState state;
    RecordingDesktop desktop;
    Http inet;
    RecordingMediaPlayer music;
    ZvEngine engine;
    ZvTelecom telecom;
    ZvLogin login;
    ZvLogin::Startup startup;
    int optionsLoaded = 0;
};

// Records, each time a widget is shown, what `probe` says then.
class ShowWatcher : public QObject
{
public:
    ShowWatcher(QWidget *widget, std::function<bool()> probe) : m_probe(std::move(probe))
    {
        widget->installEventFilter(this);
    }

    // Returns false, so every event, Show included, still reaches the widget.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            seen << m_probe();
        return false;
    }

    QList<bool> seen;

private:
    std::function<bool()> m_probe;
};

// The window started against a chat server on 127.0.0.1, connected and shown.
struct Connected
{
    // The chat server must listen first, because its port goes into the web answers. The method
    // fails if startup fails, the window never shows or no client connects.
    bool start()
    {
        if (!chat.listen())
            return false;
        WebAnswers answers;
        answers.port = QByteArray::number(chat.port());
        fixture = std::make_unique<Fixture>(answers);
        return fixture->start() && QTest::qWaitFor([this] { return fixture->login.isVisible(); }) &&
               chat.waitForClient();
    }

    // Declared before fixture, so the fixture and its connection are destroyed before the server.
    ScriptedServer chat;
    std::unique_ptr<Fixture> fixture;
};

} // namespace

class TstZvLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void startupEndsEarly_data();
    void startupEndsEarly();
    void oldAgainRightAfterAnUpdateEndsWithABox();
    void noServerSaysWhereToSetIt();
    void packageManagedInstallationNeverHandsOver_data();
    void packageManagedInstallationNeverHandsOver();
    void startupConnectsAndShowsTheWindow_data();
    void startupConnectsAndShowsTheWindow();
    void noticePageWaitsForTheWindowOnScreen();
    void unreadablePortFailsTheConnect();
    void loginKeysAndWaiting();
    void emptyPasswordSendsAnEmptyLastField();
    void linksOpenTheSite();
    void passwordShowsStars();
    void closingTheWindowEndsOnceWithoutABox();
    void fallbackNoticeViewLoadsNoFile();
};

void TstZvLogin::startupEndsEarly_data()
{
    QTest::addColumn<QByteArray>("connect");
    QTest::addColumn<QByteArray>("msg");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("updater");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line"); // what the terminal is told, as a pattern; %1 is the web server
    // Only "True" lets the version run, so lower-case "true" is refused, and the answer is quoted
    // in the line.
    QTest::newRow("connect answers lower case")
        << QByteArray("true") << QByteArray() << QByteArray("True") << u"인터넷과 연결상태를 확인해주세요."_s << false
        << ZvLogin::kExitUnreachable
        << u"^the web server at %1zelvanew/velko\\.php\\?connect=1\\.91 does not let version 1\\.91 run "
           u"\\(it answered \"true\"\\)$"_s;
    QTest::newRow("connect query fails")
        << QByteArray("<fails>") << QByteArray() << QByteArray("True") << u"인터넷과 연결상태를 확인해주세요."_s
        << false << ZvLogin::kExitUnreachable
        << u"^the web server did not answer at %1zelvanew/velko\\.php\\?connect=1\\.91$"_s;
    // The notice is sent in the code page. The box shows its CR LF as it is, while the terminal
    // line joins the two lines with a space.
    QTest::newRow("service has a word")
        << QByteArray("True") << CodePage::encode(u"점검 중입니다.\r\n내일 만나요.") << QByteArray("True")
        << u"점검 중입니다.\r\n내일 만나요."_s << false << ZvLogin::kExitRefused
        << u"^the web server at %1zelvanew/ ended the program with a notice: 점검 중입니다\\. 내일 만나요\\.$"_s;
    // Handing over to the updater is a normal end: the updater goes on.
    QTest::newRow("old version") << QByteArray("True") << QByteArray() << QByteArray("False") << QString() << true << 0
                                 << QString();
}

// With no site URL and only a relative API path, startup names the three places where a server can
// be set. It ends with kExitNoServer, never shows the window and never loads options.
void TstZvLogin::noServerSaysWhereToSetIt()
{
    Fixture f(WebAnswers{});
    f.state.siteUrl.clear();
    f.state.apiUrl = u"zelvanew/"_s;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^no server is configured: set site_url under "
                                                           u"\\[Deployment\\] in one of /etc/velko/velko\\.ini, .*"
                                                           u", or start with --site-url URL$"_s));
    QVERIFY(!f.start());
    QCOMPARE(f.desktop.endCalls, 1);
    QCOMPARE(f.desktop.exitCode, ZvLogin::kExitNoServer);
    QCOMPARE(f.desktop.boxes.size(), 1);
    const QString text = f.desktop.boxes[0].text;
    for (const QString &place :
         {u"/etc/velko/velko.ini"_s, Deployment::userIni(), QDir(f.startup.programDir).filePath(u"velko.ini"_s)})
        QVERIFY2(text.contains(QDir::toNativeSeparators(place)), qPrintable(text));
    QVERIFY(!f.login.isVisible());
    QCOMPARE(f.optionsLoaded, 0);
}

void TstZvLogin::oldAgainRightAfterAnUpdateEndsWithABox()
{
    ScriptedServer chat;
    QVERIFY(chat.listen());
    WebAnswers answers;
    answers.version = "False";
    answers.port = QByteArray::number(chat.port());
    QTemporaryDir installation;
    {
        Fixture first(answers, installation.path());
        QVERIFY(!first.start());
        QCOMPARE(first.desktop.processes.size(), 1);
    }
    // The updater came back with the same version: old again, and no second hand-over.
    Fixture again(answers, installation.path());
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(u"^version 1\\.91 is still old right after an update from "_s +
                                            QRegularExpression::escape(again.state.updateUrl)));
    QVERIFY(!again.start());
    QVERIFY(again.desktop.processes.isEmpty());
    QCOMPARE(again.desktop.boxes.size(), 1);
    QCOMPARE(again.desktop.boxes[0].text, HandOverGuard::didNotHelpText());
    QCOMPARE(again.desktop.exitCode, ZvLogin::kExitUpdateDidNotHelp);
    // After a while, or once a start found the version current, the next "old" hands over again.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(11 * 60);
    QVERIFY(HandOverGuard(installation.path()).mayHandOver(later));
    answers.version = "True";
    {
        Fixture current(answers, installation.path());
        QVERIFY(current.start());
    }
    QVERIFY(HandOverGuard(installation.path()).mayHandOver());
}

void TstZvLogin::packageManagedInstallationNeverHandsOver_data()
{
    QTest::addColumn<bool>("builtForThePackage");
    QTest::newRow("built for the package") << true;
    QTest::newRow("no updater beside the client") << false;
}

void TstZvLogin::packageManagedInstallationNeverHandsOver()
{
    QFETCH(bool, builtForThePackage);
    ScriptedServer chat;
    QVERIFY(chat.listen());
    WebAnswers answers;
    answers.version = "False";
    answers.port = QByteArray::number(chat.port());
    // Used only by the second row. The fixture still writes an Update file there, so it is removed
    // to leave no updater.
    QTemporaryDir bare;
    Fixture f(answers, builtForThePackage ? QString() : bare.path());
    if (!builtForThePackage)
        QVERIFY(QFile::remove(QDir(bare.path()).filePath(u"Update"_s)));
    f.startup.packageManaged = builtForThePackage;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^version 1\\.91 is old, .*package manager$"_s));
    QVERIFY(!f.start());
    QVERIFY(f.desktop.processes.isEmpty());
    QCOMPARE(f.desktop.boxes.size(), 1);
    QCOMPARE(f.desktop.boxes[0].text, ZvLogin::updateByPackageText());
    QCOMPARE(f.desktop.exitCode, ZvLogin::kExitUpdateByPackage);
}

void TstZvLogin::startupEndsEarly()
{
    QFETCH(QByteArray, connect);
    QFETCH(QByteArray, msg);
    QFETCH(QByteArray, version);
    QFETCH(QString, box);
    QFETCH(bool, updater);
    QFETCH(int, status);
    QFETCH(QString, line);
    ScriptedServer chat;
    QVERIFY(chat.listen());
    WebAnswers answers;
    answers.connect = connect;
    answers.msg = msg;
    answers.version = version;
    answers.port = QByteArray::number(chat.port());
    Fixture f(answers);
    // One line on the terminal says why the program ends, and where.
    if (!line.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(line.arg(QRegularExpression::escape(f.state.siteUrl))));

    QVERIFY(!f.start());
    QCOMPARE(f.desktop.endCalls, 1);
    QCOMPARE(f.desktop.exitCode, status);
    QCOMPARE(f.desktop.boxes.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) {
        QCOMPARE(f.desktop.boxes[0].text, box);
        QCOMPARE(f.desktop.boxes[0].icon, Desktop::Icon::None);
    }
    // An updater row expects exactly one started process, listed as the Update path alone.
    const QList<QStringList> started =
        updater ? QList<QStringList>{{QDir(f.startup.programDir).filePath(u"Update"_s)}} : QList<QStringList>{};
    QCOMPARE(f.desktop.processes, started);
    if (updater) {
        // The updater is pointed at this client's own deployment.
        QCOMPARE(f.desktop.environments[0].value(u"VELKO_SITE_URL"_s), f.state.siteUrl);
        QCOMPARE(f.desktop.environments[0].value(u"VELKO_UPDATE_URL"_s), f.state.updateUrl);
        QCOMPARE(f.desktop.environments[0].value(u"VELKO_UPDATE_PUBKEY"_s), f.state.updatePublicKey);
    }
    // The chat server is never contacted and the window never shown.
    QTest::qWait(200);
    QCOMPARE(chat.connections(), 0);
    QVERIFY(!f.login.isVisible());
    QVERIFY(!f.web.requests().contains(u"/zelvanew/velko.php?ip=get"_s));
}

void TstZvLogin::startupConnectsAndShowsTheWindow_data()
{
    QTest::addColumn<bool>("msgFails");
    QTest::addColumn<bool>("versionFails");
    // Each pattern is filled with the chat server's port before it is served.
    QTest::addColumn<QString>("portAnswer"); // %1 is the chat server's port
    QTest::newRow("every query answers") << false << false << u"%1"_s;
    // A failed message or version query is taken as the usual answer.
    QTest::newRow("message query fails") << true << false << u"%1"_s;
    QTest::newRow("version query fails") << false << true << u"%1"_s;
    // The port is read as every number: a whole value with a fraction of zero, a line break after it.
    QTest::newRow("port with a zero fraction") << false << false << u"%1.0"_s;
    QTest::newRow("port with a line break") << false << false << u"%1\r\n"_s;
}

void TstZvLogin::startupConnectsAndShowsTheWindow()
{
    QFETCH(bool, msgFails);
    QFETCH(bool, versionFails);
    QFETCH(QString, portAnswer);
    ScriptedServer chat;
    QVERIFY(chat.listen());
    WebAnswers answers;
    answers.port = portAnswer.arg(chat.port()).toUtf8();
    answers.msgFails = msgFails;
    answers.versionFails = versionFails;
    Fixture f(answers);

    // start returns true once the window is up, while the chat connection may still be on its way.
    QVERIFY(f.start());
    QCOMPARE(f.optionsLoaded, 1);
    QCOMPARE(f.login.versionLabel()->text(), u"1.91"_s);
    QVERIFY(chat.waitForClient());
    QTRY_VERIFY(f.login.isVisible());
    QVERIFY(f.login.viewLogin()->isEnabled());
    QCOMPARE(f.state.connectedOnce, 1);
    QVERIFY(f.desktop.boxes.isEmpty());
    QCOMPARE(f.desktop.endCalls, 0);
    // The first three queries come in this order: connect, msg, then version.
    QCOMPARE(f.web.requests().mid(0, 3),
             (QStringList{u"/zelvanew/velko.php?connect=1.91"_s, u"/zelvanew/velko.php?msg=1.91"_s,
                          u"/zelvanew/velko.php?version=1.91"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(f.web.requests().contains(u"/zelvanew/velko_notice.php"_s), 15000);
}

void TstZvLogin::noticePageWaitsForTheWindowOnScreen()
{
    ScriptedServer chat;
    QVERIFY(chat.listen());
    WebAnswers answers;
    answers.port = QByteArray::number(chat.port());
    Fixture f(answers);
    // Records, at each Show of the window, whether the notice browser has a page yet.
    ShowWatcher shown(&f.login, [&f] { return f.login.noticeBrowser()->hasPage(); });

    QVERIFY(f.start());
    // The window shows first, with neither the page view nor the queries it does not need.
    QVERIFY(f.login.isVisible());
    QCOMPARE(shown.seen, (QList<bool>{false}));
    QVERIFY(!f.login.noticeBrowser()->hasPage());
    // When start returns only connect, msg and version have been asked.
    QCOMPARE(f.web.requests().size(), 3);
    // Then the rest of the startup, in its order, and the page.
    QTRY_VERIFY_WITH_TIMEOUT(f.web.requests().contains(u"/zelvanew/velko_notice.php"_s), 15000);
    QVERIFY(f.login.noticeBrowser()->hasPage());
    // ip and port are asked right after the first three queries, ip first.
    QCOMPARE(f.web.requests().mid(3, 2),
             (QStringList{u"/zelvanew/velko.php?ip=get"_s, u"/zelvanew/velko.php?port=get"_s}));
    QVERIFY(chat.waitForClient());
}

void TstZvLogin::unreadablePortFailsTheConnect()
{
    WebAnswers answers;
    answers.port = "chat";
    Fixture f(answers);
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(u"^the web server at http://127\\.0\\.0\\.1:[0-9]+/zelvanew/ "
                                            u"named no chat server to connect to \\(\"127\\.0\\.0\\.1:0\"\\)$"_s));
    f.start();
    QTRY_COMPARE(f.desktop.endCalls, 1);
    QCOMPARE(f.desktop.exitCode, ExitStatus::kConnectionLost);
    QCOMPARE(f.desktop.boxes.size(), 1);
    QCOMPARE(f.desktop.boxes[0].text, u"서버와 연결이 끊어졌습니다."_s);
    QVERIFY(!f.login.viewLogin()->isEnabled());
}

void TstZvLogin::loginKeysAndWaiting()
{
    Connected connected;
    QVERIFY(connected.start());
    Fixture &f = *connected.fixture;
    ScriptedServer &chat = connected.chat;
    f.login.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.login));

    f.login.userId()->setFocus();
    QTRY_VERIFY(f.login.userId()->hasFocus());
    // The focused field's frame takes the highlight colour, and it moves to the password frame on
    // Return.
    QCOMPARE(f.login.idFrame()->property("borderColour").toUInt(), ZvLogin::kHighlight);
    QTest::keyClicks(f.login.userId(), u"kim"_s);
    QTest::keyClick(f.login.userId(), Qt::Key_Return);
    QVERIFY(f.login.userPw()->hasFocus());
    QCOMPARE(f.login.userId()->text(), u"kim"_s);
    QCOMPARE(f.login.idFrame()->property("borderColour").toUInt(), ZvLogin::kPlain);
    QCOMPARE(f.login.pwFrame()->property("borderColour").toUInt(), ZvLogin::kHighlight);
    f.login.userPw()->insert(u"비밀"_s);
    QTest::keyClicks(f.login.userPw(), u" 1"_s);
    QTest::keyClick(f.login.userPw(), Qt::Key_Enter);

    // The ID goes out as it is typed, while the password is encoded in the code page, after CR
    // LF-separated fields.
    const QByteArray sent = "\r\n$Login\r\nkim\r\n" + CodePage::encode(u"비밀 1");
    QVERIFY(chat.waitForReceived(sent.size()));
    QCOMPARE(chat.received(), sent);
    QCOMPARE(f.login.userPw()->text(), u"비밀 1"_s);
    for (QWidget *w : {static_cast<QWidget *>(f.login.userId()), static_cast<QWidget *>(f.login.userPw()),
                       static_cast<QWidget *>(f.login.loginButton()), static_cast<QWidget *>(f.login.viewLogin())})
        QVERIFY(!w->isEnabled());
    // A second press while waiting sends nothing more; Enter meanwhile presses no button the person
    // did not move to.
    QTest::mouseClick(f.login.viewLogin(), Qt::LeftButton);
    // While waiting, focus sits on something that is not a Command, so Return presses no button
    // and opens no link.
    QVERIFY(QApplication::focusWidget() && !qobject_cast<Command *>(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::qWait(100);
    QCOMPARE(chat.received(), sent);
    QVERIFY(f.desktop.browsed.isEmpty());

    // Refused: the password is ready to be typed over, and Enter there tries again.
    f.login.enableInputs();
    QVERIFY(f.login.userId()->isEnabled() && f.login.viewLogin()->isEnabled());
    QTRY_VERIFY(f.login.userPw()->hasFocus());
    QCOMPARE(f.login.userPw()->selectedText(), u"비밀 1"_s);
    QTest::keyClicks(f.login.userPw(), u"x"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const QByteArray again = "\r\n$Login\r\nkim\r\nx";
    // The count is cumulative, covering both messages.
    QVERIFY(chat.waitForReceived(sent.size() + again.size()));
    QCOMPARE(chat.received(), sent + again);
    QVERIFY(f.desktop.browsed.isEmpty());
}

void TstZvLogin::emptyPasswordSendsAnEmptyLastField()
{
    ScriptedServer chat;
    QVERIFY(chat.listen());
    WebAnswers answers;
    answers.port = QByteArray::number(chat.port());
    Fixture f(answers);
    QVERIFY(f.start());
    QTRY_VERIFY(f.login.viewLogin()->isEnabled());
    QVERIFY(chat.waitForClient());
    f.login.userId()->setText(u"kim"_s);
    QTest::mouseClick(f.login.viewLogin(), Qt::LeftButton);
    // "\r\n$Login\r\nkim\r\n" is 2+6+2+3+2 = 15 bytes, with nothing after the last CR LF for an
    // empty password.
    QVERIFY(chat.waitForReceived(15));
    QCOMPARE(chat.received(), QByteArray("\r\n$Login\r\nkim\r\n"));
}

void TstZvLogin::linksOpenTheSite()
{
    WebAnswers answers;
    Fixture f(answers);
    f.login.show();
    QTest::mouseClick(f.login.viewJoin(), Qt::LeftButton);
    QTest::mouseClick(f.login.boardLink(), Qt::LeftButton);
    // The join button opens the register page and the board link opens the notice board, both
    // under siteUrl.
    QCOMPARE(f.desktop.browsed, (QList<QUrl>{QUrl(f.state.siteUrl + u"zelvane/register.php"_s),
                                             QUrl(f.state.siteUrl + u"bbs/board.php?bo_table=zv_notice"_s)}));
}

void TstZvLogin::passwordShowsStars()
{
    WebAnswers answers;
    Fixture f(answers);
    f.login.show();
    f.login.userPw()->insert(u"비밀 1"_s);
    // "비밀 1" is four characters (two syllables, a space and a digit), so four stars are shown
    // while text() keeps the real value.
    QCOMPARE(f.login.userPw()->displayText(), u"****"_s);
    QCOMPARE(f.login.userPw()->text(), u"비밀 1"_s);
}

void TstZvLogin::closingTheWindowEndsOnceWithoutABox()
{
    Connected connected;
    QVERIFY(connected.start());
    Fixture &f = *connected.fixture;
    QSignalSpy gone(connected.chat.client(), &QTcpSocket::disconnected);

    // The frame's close button, as the user closes the window.
    QTest::mouseClick(f.login.frame()->closeButton(), Qt::LeftButton);
    // The end is counted at once. The later disconnect must not add a second end or a box.
    QCOMPARE(f.desktop.endCalls, 1);
    QVERIFY(gone.wait(3000));
    // The closed connection brings no box and no second end.
    QTest::qWait(200);
    QCOMPARE(f.desktop.endCalls, 1);
    QVERIFY(f.desktop.boxes.isEmpty());
}

void TstZvLogin::fallbackNoticeViewLoadsNoFile()
{
    // A page may name local files for images and style sheets: none is read.
    QTemporaryDir dir;
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = dir.filePath(u"secret.png"_s);
    QVERIFY(picture.save(path));
    SealedBrowser view;
    view.setHtml(
        u"<p><img src=\"%1\"><link rel=\"stylesheet\" href=\"%1\"></p>"_s.arg(QUrl::fromLocalFile(path).toString()));
    view.resize(200, 200);
    view.document()->adjustSize();
    for (const int type : {int(QTextDocument::ImageResource), int(QTextDocument::StyleSheetResource)}) {
        // Both the absolute file URL and a bare relative name are tried for each resource type.
        for (const QUrl &url : {QUrl::fromLocalFile(path), QUrl(u"secret.png"_s)}) {
            const QVariant data = view.document()->resource(type, url);
            QVERIFY(data.value<QImage>().isNull());
            QVERIFY(data.toByteArray().isEmpty());
        }
    }
    // A loaded 64-pixel picture would make the document at least that tall, so a height under 60
    // shows nothing was drawn.
    QVERIFY(view.document()->size().height() < 60);
}

int main(int argc, char *argv[])
{
    // Set before QApplication is constructed, as Qt requires for this attribute.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TstZvLogin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_zvlogin.moc"
