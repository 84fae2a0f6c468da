#include "zvlogin.h"

#include "accessibility.h"
#include "answers.h"
#include "artwork.h"
#include "bgrcolour.h"
#include "clientstate.h"
#include "command.h"
#include "deployment.h"
#include "desktop.h"
#include "handoverguard.h"
#include "noticeview.h"
#include "vistaform.h"
#include "wire.h"
#include "zvengine.h"
#include "zvtelecom.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A server's text on one line of the terminal, and not a screenful.
QString oneLine(const QString &text)
{
    const QString line = text.simplified();
    return line.size() > 200 ? line.left(200) + u'…' : line;
}

// Twips to pixels for the window's design places (15 to the pixel, whole numbers here).
constexpr QRect twips(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

Command *makeButton(QWidget *parent, const char *name, const QRect &rect, const QString &caption)
{
    auto *button = new Command(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(rect);
    return button;
}

// A password box shows "*" for each character, whatever the style's own mask.
QLineEdit *makeInput(QWidget *parent, const char *name, const QRect &rect, bool password = false)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(rect);
    edit->setFrame(false);
    edit->setStyleSheet(QStringLiteral("QLineEdit { color: rgb(64,64,64); background: rgb(205,231,239); border: 0; %1}")
                            .arg(password ? QStringLiteral("lineedit-password-character: 42; "
                                                           "lineedit-password-mask-delay: 0; ")
                                          : QString()));
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QString updaterProgram(const QString &programDir)
{
#ifdef Q_OS_WIN
    return QDir(programDir).filePath(QStringLiteral("Update.exe"));
#else
    return QDir(programDir).filePath(QStringLiteral("Update"));
#endif
}

// Runs `then` once `window` has been painted on screen: on the turn of the event loop after its first
// exposure, when the window system has taken the picture.
void whenOnScreen(QWidget *window, std::function<void()> then)
{
    class Watcher : public QObject
    {
    public:
        Watcher(QWindow *window, std::function<void()> then) : QObject(window), m_then(std::move(then)) {}

        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed() && m_then) {
                // A timer that is not due at once lets the loop wait, which sends the window
                // system what was painted.
                QTimer::singleShot(1, watched, std::exchange(m_then, {}));
                deleteLater();
            }
            return false;
        }

    private:
        std::function<void()> m_then;
    };
    QWindow *handle = window->windowHandle();
    if (handle && handle->isExposed()) {
        QTimer::singleShot(1, window, std::move(then));
        return;
    }
    window->winId(); // makes the handle
    handle = window->windowHandle();
    handle->installEventFilter(new Watcher(handle, std::move(then)));
}

} // namespace

ZvLogin::ZvLogin(ClientState &state, Desktop &desktop, ZvTelecom &telecom, ZvEngine &engine, QWidget *parent)
    : QWidget(parent), m_state(state), m_desktop(desktop), m_telecom(telecom), m_engine(engine)
{
    setObjectName(QStringLiteral("ZvLogin"));
    setWindowTitle(QStringLiteral("벨코"));
    // Borderless in its own frame, which it takes its size from; never resized by its edges.
    VistaForm::addMoveEnable(this, QStringLiteral("False"));
    m_frame = new VistaForm(this, QSize(kWidth, kHeight));
    setFixedSize(m_frame->size());
    QWidget *const inside = m_frame;

    m_body = new QLabel(inside);
    m_body->setObjectName(QStringLiteral("Image1"));
    m_body->setGeometry(twips(105, 525, 5760, 3570));
    m_body->setPixmap(QPixmap::fromImage(Artwork::loginBody()));
    Accessibility::setDecoration(m_body);

    m_versionLabel = new QLabel(QStringLiteral("Version"), inside);
    m_versionLabel->setObjectName(QStringLiteral("version_label"));
    m_versionLabel->setTextFormat(Qt::PlainText);
    m_versionLabel->setAccessibleDescription(QStringLiteral("버전"));
    m_versionLabel->setGeometry(twips(3360, 1215, 735, 150));
    m_versionLabel->setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; font-size: 9px; }"));

    m_shape2 = new QFrame(inside);
    m_shape2->setObjectName(QStringLiteral("Shape2"));
    m_shape2->setGeometry(twips(360, 2145, 1995, 300));
    m_userId = makeInput(inside, "user_id", twips(495, 2205, 1740, 225));
    m_userId->setAccessibleName(QStringLiteral("아이디"));

    m_shape1 = new QFrame(inside);
    m_shape1->setObjectName(QStringLiteral("Shape1"));
    m_shape1->setGeometry(twips(360, 2520, 1995, 300));
    m_userPw = makeInput(inside, "user_pw", twips(480, 2565, 1815, 240), true);
    m_userPw->setAccessibleName(QStringLiteral("비밀번호"));
    setFrameColour(m_shape2, kHighlight);
    setFrameColour(m_shape1, kPlain);
    // Borders around the boxes; AT-SPI would read a bare frame as a window of its own.
    Accessibility::setDecoration(m_shape2);
    Accessibility::setDecoration(m_shape1);

    m_viewLogin = makeButton(inside, "view_login", twips(360, 2880, 1995, 375), QStringLiteral("로그인"));
    m_viewJoin = makeButton(inside, "view_join", twips(360, 3240, 1995, 375), QStringLiteral("회원가입"));
    m_buttonSetting = makeButton(inside, "button_setting", twips(360, 3600, 1995, 375), QStringLiteral("환경설정"));
    // Lies below the window's bottom edge: pressed through the visible button and Enter.
    auto *loginButton = new QPushButton(QStringLiteral("로그인"), inside);
    loginButton->setObjectName(QStringLiteral("login_button"));
    loginButton->setGeometry(twips(2400, 4440, 1215, 855));
    loginButton->setFocusPolicy(Qt::NoFocus);
    m_loginButton = loginButton;
    // Never seen nor reached by the keyboard: a screen reader would read a second, dead 로그인.
    Accessibility::setHelper(m_loginButton);

    m_boardLink = new QWidget(inside);
    m_boardLink->setObjectName(QStringLiteral("zvh_go"));
    m_boardLink->setGeometry(twips(4920, 2040, 495, 255));
    m_boardLink->setCursor(Qt::PointingHandCursor);
    m_boardLink->installEventFilter(this);
    m_boardLink->setAccessibleName(QStringLiteral("공지 게시판"));
    Accessibility::setPushButton(m_boardLink, [this] { openBoard(); });

    m_notice = new NoticeView(inside);
    m_notice->setObjectName(QStringLiteral("notice_browser"));
    m_notice->setGeometry(twips(2685, 2445, 2925, 1575));
    m_notice->setAccessibleName(QStringLiteral("공지사항"));

    m_userId->installEventFilter(this);
    m_userPw->installEventFilter(this);
    connect(m_loginButton, &QAbstractButton::clicked, this, &ZvLogin::sendLogin);
    connect(m_viewLogin, &Command::clicked, m_loginButton, &QAbstractButton::click);
    connect(m_viewJoin, &Command::clicked, this,
            [this] { m_engine.browser_open(m_state.siteUrl + u"zelvane/register.php"); });
    connect(m_buttonSetting, &Command::clicked, this, [this] {
        if (m_openSettings)
            m_openSettings();
    });

    // Nothing can be sent before the connection is up: the login buttons wait for it.
    m_loginButton->setEnabled(false);
    m_viewLogin->setEnabled(false);
    // The keyboard goes the way the eye does; the frame's buttons stay out of the way.
    setTabOrder(m_userId, m_userPw);
    setTabOrder(m_userPw, m_viewLogin);
    setTabOrder(m_viewLogin, m_viewJoin);
    setTabOrder(m_viewJoin, m_buttonSetting);
}

QString ZvLogin::updateByPackageText()
{
    return QStringLiteral("새 버전이 나왔습니다.\r\n이 설치는 시스템의 패키지 관리자가 관리하므로, 패키지 관리자로 "
                          "업데이트한 뒤 다시 실행해 주세요. (예: sudo apt update && sudo apt upgrade)");
}

QStringList ZvLogin::noServerFiles(const QString &programDir)
{
    QStringList files{QString::fromLatin1(Deployment::kSystemIni), QDir::toNativeSeparators(Deployment::userIni())};
    const QString beside = QDir(programDir).filePath(QStringLiteral("velko.ini"));
    if (!files.contains(QFileInfo(beside).canonicalFilePath()))
        files.insert(1, QDir::toNativeSeparators(beside));
    return files;
}

QString ZvLogin::noServerText(const QString &programDir)
{
    const QStringList files = noServerFiles(programDir);
    return QStringLiteral(
               "접속할 서버가 설정되어 있지 않습니다.\r\n다음 파일 중 하나의 [Deployment] 부분에 서버 주소를 "
               "적어 주세요 (예: site_url=http://chat.example.org/):\r\n") +
           files.join(QStringLiteral("\r\n")) +
           QStringLiteral("\r\n\r\nNo server is configured: set site_url under [Deployment] in one of these "
                          "files, or start with --site-url URL.");
}

bool ZvLogin::startup(const Startup &startup)
{
    Http &inet = m_telecom.inet();
    const QString &api = m_state.apiUrl;
    const QString &version = m_state.clientVersion;

    // An installation nobody has pointed at a server says where to do so.
    if (m_state.siteUrl.isEmpty()) {
        sayWhyItEnds(u"no server is configured: set site_url under [Deployment] in one of "_s +
                     noServerFiles(startup.programDir).join(u", "_s) + u", or start with --site-url URL"_s);
        m_desktop.messageBox(noServerText(startup.programDir), Desktop::Icon::Exclamation);
        m_desktop.endProgram(kExitNoServer);
        return false;
    }

    // 1, 2. Counters and configuration (the configuration came with the state).
    m_state.connectTries = 0;

    // 3. May the client run at all?
    const QString connectQuery = api + u"velko.php?connect=" + version;
    const std::optional<QString> mayRun = inet.get(connectQuery);
    if (!Answers::mayRun(mayRun)) {
        sayWhyItEnds(mayRun ? u"the web server at %1 does not let version %2 run (it answered \"%3\")"_s.arg(
                                  connectQuery, version, oneLine(*mayRun))
                            : u"the web server did not answer at %1"_s.arg(connectQuery));
        m_desktop.messageBox(QStringLiteral("인터넷과 연결상태를 확인해주세요."), Desktop::Icon::None);
        m_desktop.endProgram(kExitUnreachable);
        return false;
    }
    // 4. A word from the service ends the program. A failed query counts as no word.
    if (const auto message = Answers::serviceWord(inet.get(api + u"velko.php?msg=" + version))) {
        sayWhyItEnds(u"the web server at %1 ended the program with a notice: %2"_s.arg(api, oneLine(*message)));
        m_desktop.messageBox(*message, Desktop::Icon::None);
        m_desktop.endProgram(kExitRefused);
        return false;
    }
    // 5, 6. The window's size is the frame's; avatar cell sizes are the painter's constants.
    setFixedSize(m_frame->size());
    // 7. Options.
    if (startup.loadOptions)
        startup.loadOptions();
    // 8. An old version hands over to the updater, once: old again right after an update means the
    // update cannot help, and handing over again would loop. A failed query counts as current.
    HandOverGuard handOver(startup.programDir);
    if (Answers::versionIsOld(inet.get(api + u"velko.php?version=" + version))) {
        if (startup.packageManaged || !QFileInfo(updaterProgram(startup.programDir)).isExecutable()) {
            sayWhyItEnds(
                u"version %1 is old, says the web server at %2: upgrade the package with the package manager"_s.arg(
                    version, api));
            m_desktop.messageBox(updateByPackageText(), Desktop::Icon::Information);
            m_desktop.endProgram(kExitUpdateByPackage);
            return false;
        }
        // A hand-over happens only once it is recorded: nothing else stops the next one.
        if (const HandOverGuard::Verdict verdict = handOver.take(); verdict != HandOverGuard::Verdict::HandOver) {
            const bool tooSoon = verdict == HandOverGuard::Verdict::TooSoon;
            const QString folder = QDir::toNativeSeparators(handOver.folder());
            sayWhyItEnds(
                tooSoon ? u"version %1 is still old right after an update from %2, says the web server at %3"_s.arg(
                              version, m_state.updateUrl, api)
                        : u"version %1 is old, but the hand-over to the updater cannot be recorded in %2"_s.arg(
                              version, folder));
            m_desktop.messageBox(tooSoon ? HandOverGuard::didNotHelpText() : HandOverGuard::cannotRecordText(folder),
                                 Desktop::Icon::Exclamation);
            m_desktop.endProgram(kExitUpdateDidNotHelp);
            return false;
        }
        // The updater reads the same deployment as this client, even one given on the command line.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VELKO_SITE_URL"), m_state.siteUrl);
        environment.insert(QStringLiteral("VELKO_UPDATE_URL"), m_state.updateUrl);
        if (m_state.updatePublicKeySet || !m_state.updatePublicKey.isEmpty())
            environment.insert(QStringLiteral("VELKO_UPDATE_PUBKEY"), m_state.updatePublicKey);
        if (m_state.allowUnsignedUpdates)
            environment.insert(QStringLiteral("VELKO_ALLOW_UNSIGNED_UPDATES"), QStringLiteral("1"));
        m_desktop.startProcess(updaterProgram(startup.programDir), {}, environment);
        m_desktop.endProgram(0);
        return false;
    }
    handOver.clear();
    // 9. The version on the window.
    m_versionLabel->setText(version);
    // The window shows now; what it does not need to show comes once it is on screen.
    placeOnScreen(*this);
    show();
    whenOnScreen(this, [this, startup] { finishStartup(startup); });
    return !m_desktop.programEnded();
}

void ZvLogin::finishStartup(const Startup &startup)
{
    if (m_desktop.programEnded())
        return;
    Http &inet = m_telecom.inet();
    const QString &api = m_state.apiUrl;
    // 10. The chat log starts with three empty lines.
    if (startup.prepareChatLog)
        startup.prepareChatLog();
    // 11 - 13. Where the chat server is.
    m_state.connectedOnce = 0;
    const QString host = Answers::chatHost(inet.get(api + u"velko.php?ip=get"));
    const std::optional<int> port = Answers::chatPort(inet.get(api + u"velko.php?port=get"));
    // 14. Let the window system catch up once.
    QCoreApplication::processEvents();
    // 15 - 17. Connect; the retry tick runs until the connect event.
    m_telecom.start(host, port.value_or(0));
    // 18. The notice page.
    m_notice->load(QUrl(api + u"velko_notice.php"));
}

void ZvLogin::setConnected()
{
    m_connected = true;
    m_loginButton->setEnabled(true);
    m_viewLogin->setEnabled(true);
    show();
    raise();
    activateWindow();
    m_userId->setFocus();
}

void ZvLogin::enableInputs()
{
    setInputsEnabled(true);
    // The person corrects what was refused: the password, typed over at once, and Enter tries again.
    m_userPw->setFocus(Qt::OtherFocusReason);
    m_userPw->selectAll();
}

void ZvLogin::sendLogin()
{
    if (!m_connected || !m_loginButton->isEnabled())
        return;
    // 1. The request, exactly as typed.
    m_telecom.send(Wire::login(m_userId->text(), m_userPw->text()));
    // 2. No second request while the server answers. The focus waits on the window itself: taken
    // from a box being disabled it would move on to the next control, and Enter would press 회원가입.
    setFocus(Qt::OtherFocusReason);
    setInputsEnabled(false);
}

void ZvLogin::setInputsEnabled(bool on)
{
    m_userId->setEnabled(on);
    m_userPw->setEnabled(on);
    m_loginButton->setEnabled(on);
    m_viewLogin->setEnabled(on);
}

void ZvLogin::setFrameColour(QFrame *frame, unsigned colour)
{
    frame->setStyleSheet(
        QStringLiteral("QFrame { border: 1px solid %1; background: rgb(205,231,239); }").arg(bgrColour(colour).name()));
    frame->setProperty("borderColour", colour);
}

bool ZvLogin::eventFilter(QObject *watched, QEvent *event)
{
    // The board opens on a click: the left button down and up on the link, once.
    if (const auto *mouse = dynamic_cast<const QMouseEvent *>(event); mouse && watched == m_boardLink) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_boardPressed = mouse->button() == Qt::LeftButton;
            return true;
        case QEvent::MouseButtonDblClick:
            m_boardPressed = false;
            return true;
        case QEvent::MouseButtonRelease:
            if (mouse->button() == Qt::LeftButton && std::exchange(m_boardPressed, false) &&
                m_boardLink->rect().contains(mouse->position().toPoint()))
                openBoard();
            return true;
        default:
            break;
        }
    }
    if (watched == m_userId || watched == m_userPw) {
        QFrame *frame = watched == m_userId ? m_shape2 : m_shape1;
        if (event->type() == QEvent::FocusIn)
            setFrameColour(frame, kHighlight);
        else if (event->type() == QEvent::FocusOut)
            setFrameColour(frame, kPlain);
        else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Enter moves on from the id and sends from the password; it never beeps or inserts.
                if (watched == m_userId)
                    m_userPw->setFocus();
                else
                    m_loginButton->click();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ZvLogin::openBoard()
{
    m_engine.browser_open(m_state.siteUrl + u"bbs/board.php?bo_table=zv_notice");
}

void ZvLogin::closeEvent(QCloseEvent *event)
{
    event->accept();
    m_telecom.closeAndEnd();
}
