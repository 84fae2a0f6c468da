#include "audiothread.h"
#include "chatlog.h"
#include "clientstate.h"
#include "deployment.h"
#include "desktop.h"
#include "dispatcher.h"
#include "drawengine.h"
#include "mediaplayer.h"
#include "noticeview.h"
#include "pictureloader.h"
#include "programstart.h"
#include "resourcetree.h"
#include "settingsstore.h"
#include "sidewindows.h"
#include "soundplayer.h"
#include "translucency.h"
#include "world.h"
#include "zvbus.h"
#include "zvengine.h"
#include "zvlogin.h"
#include "zvnavgtr.h"
#include "zvsetting.h"
#include "zvtelecom.h"

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <csignal>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>

namespace {

// The street and the windows that show it: made when first needed, once the login window is on
// screen (the chat log's first lines) or when the server first speaks.
struct Street
{
    Street(ClientState &state, QtDesktop &desktop, ZvTelecom &telecom, ZvEngine &engine, SoundPlayer &sounds,
           ZvLogin &login, const QString &streetRoot, PictureLoader &pictures)
        : world(streetRoot, pictures), drawEngine(world), navgtr(state, desktop, telecom, engine, world, drawEngine),
          dispatcher({state, desktop, telecom, navgtr, login, engine, sounds})
    {
        telecom.setMainWindow(&navgtr);
    }

    World world;
    DrawEngine drawEngine;
    ZvNavgtr navgtr;
    Dispatcher dispatcher;
};

const ProgramStart::Program kProgram{
    QStringLiteral("velko"), QStringLiteral(VELKO_VERSION),
    QStringLiteral("Velko, the chat client of the Zelvane community."),
    QStringLiteral("Files (the server's address from the first that names it, after --site-url and VELKO_SITE_URL):\n"
                   "  ~/.config/Velko/velko.ini   the user's settings\n"
                   "  velko.ini beside the program\n"
                   "  /etc/velko/velko.ini        the system's settings\n"
                   "\n"
                   "Exit status:\n"
                   "  0  the user closed the client, or it handed over to the updater\n"
                   "  1  no display to open a window on\n"
                   "  2  an unknown option or argument\n"
                   "  3  the server did not answer\n"
                   "  4  the version is still old right after an update, or the hand-over could\n"
                   "     not be recorded\n"
                   "  5  a newer version is to be installed with the package manager\n"
                   "  6  the web server's notice ended the program\n"
                   "  7  the connection to the chat server was lost\n"
                   "  8  no server is configured\n")};

} // namespace

static int run(int argc, char *argv[])
{
    // Started detached by the other program, this one may inherit an output pipe nobody reads any
    // more: a diagnostic line written there must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
#ifdef __GLIBC__
    // One heap for every thread: the music's streaming threads would each keep a heap of their own,
    // several megabytes that nobody gives back while the street plays.
    mallopt(M_ARENA_MAX, 1);
#endif
    bool verbose = false;
    Deployment::Arguments arguments;
    if (const auto status = ProgramStart::check(argc, argv, kProgram, &verbose, &arguments))
        return *status;
    ProgramStart::installMessageRules(kProgram.name, verbose);
    NoticeView::prepareEngine(verbose);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velko"));
    // The desktop's menu entry and icon carry this name; an installed client finds both by it.
    QGuiApplication::setDesktopFileName(QStringLiteral(VELKO_APP_ID));
    QApplication::setWindowIcon(ProgramStart::windowIcon(QStringLiteral(VELKO_APP_ID)));
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's menus and dialogs speak the user's language; the program's own texts are Korean anyway.
    ProgramStart::loadQtTranslations(QLocale());

    const QString programDir = QApplication::applicationDirPath();
    const QString streetRoot = ResourceTree::rootFor(programDir);
    const Deployment deployment = Deployment::load(arguments, programDir);
    ClientState state;
    state.siteUrl = deployment.siteUrl;
    state.apiUrl = deployment.apiUrl();
    state.updateUrl = deployment.updateUrl;
    state.updatePublicKey = deployment.updatePublicKey;
    state.updatePublicKeySet = deployment.updatePublicKeySet;
    state.allowUnsignedUpdates = deployment.allowUnsignedUpdates;

    QtDesktop desktop(QStringLiteral("벨코"));
    SettingsStore store;
    QtMediaPlayer music;
    QtSoundPlayer sounds;
    PictureLoader pictures;
    ZvTelecom telecom(state, desktop);
    ZvEngine engine(state, desktop, telecom.inet(), music);
    ZvLogin login(state, desktop, telecom, engine);
    SideWindows sides(state, store, engine, telecom);

    std::unique_ptr<Street> made;
    const auto street = [&]() -> Street & {
        if (!made) {
            made = std::make_unique<Street>(state, desktop, telecom, engine, sounds, login, streetRoot, pictures);
            ZvNavgtr *navgtr = &made->navgtr;
            made->navgtr.setOpenSettings([&sides, navgtr] { sides.showSetting(navgtr); });
            made->navgtr.setOpenBus([&sides, navgtr] { sides.showBus(navgtr); });
            made->navgtr.setRecordingBox([&sides](int off) { sides.setting().check(4)->setChecked(off != 0); });
        }
        return *made;
    };
    sides.setLogin(&login);
    sides.setDistrictNames(ZvBus::districtNames(streetRoot));
    sides.setClearChat([&street] { street().navgtr.gameChat()->clearLog(); });
    login.setOpenSettings([&sides, &login] { sides.showSetting(&login); });

    telecom.setDispatcher([&street](const Wire::ScannedBlock &block) { street().dispatcher.handle(block); });
    QObject::connect(&telecom, &ZvTelecom::firstConnected, &login, &ZvLogin::setConnected);

    ZvLogin::Startup startup;
    startup.programDir = programDir;
#ifdef VELKO_PACKAGE_MANAGED
    startup.packageManaged = true;
#endif
    startup.loadOptions = [&sides] {
        sides.setting().loadOptions();
        sides.followTranslucency();
    };
    startup.prepareChatLog = [&street] {
        street().navgtr.gameChat()->insert(QStringLiteral("\r\n\r\n\r\n"));
    };
    if (!login.startup(startup))
        return desktop.endStatus();
    return app.exec();
}

int main(int argc, char *argv[])
{
    const int status = run(argc, argv);
    if (AudioThread::leftBehind())
        AudioThread::endProcess(status);
    return status;
}
