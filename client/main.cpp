#include "chatlog.h"
#include "clientstate.h"
#include "deployment.h"
#include "desktop.h"
#include "dispatcher.h"
#include "drawengine.h"
#include "mediaplayer.h"
#include "pictureloader.h"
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
#include <QScreen>
#include <csignal>

int main(int argc, char *argv[])
{
    // Started detached by the other program, this one may inherit an output pipe nobody reads any
    // more: a diagnostic line written there must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velko"));
    // The desktop's menu entry and icon carry this name; an installed client finds both by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zelvane.Velko"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.zelvane.Velko")));
    QApplication::setQuitOnLastWindowClosed(false);

    const QString programDir = QApplication::applicationDirPath();
    const Deployment deployment = Deployment::load(QApplication::arguments(), programDir);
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

    World world(programDir, pictures);
    DrawEngine drawEngine(world);
    ZvNavgtr navgtr(state, desktop, telecom, engine, world, drawEngine);
    telecom.setMainWindow(&navgtr);
    ZvLogin login(state, desktop, telecom, engine);
    SideWindows sides(state, store, engine, telecom);
    sides.setLogin(&login);
    sides.setDistrictNames(ZvBus::districtNames(programDir));
    sides.setClearChat([&navgtr] { navgtr.gameChat()->clearLog(); });

    const auto openSettings = [&sides] {
        sides.showSetting();
    };
    login.setOpenSettings(openSettings);
    navgtr.setOpenSettings(openSettings);
    navgtr.setOpenBus([&sides] { sides.showBus(); });
    navgtr.setRecordingBox([&sides](int off) { sides.setting().check(4)->setChecked(off != 0); });

    Dispatcher dispatcher({state, desktop, telecom, navgtr, login, engine, sounds});
    telecom.setDispatcher([&dispatcher](const Wire::ScannedBlock &block) { dispatcher.handle(block); });
    QObject::connect(&telecom, &ZvTelecom::firstConnected, &login, &ZvLogin::setConnected);

    ZvLogin::Startup startup;
    startup.programDir = programDir;
#ifdef VELKO_PACKAGE_MANAGED
    startup.packageManaged = true;
#endif
    startup.loadOptions = [&sides] {
        sides.setting().loadOptions();
    };
    startup.prepareChatLog = [&navgtr] {
        navgtr.gameChat()->insert(QStringLiteral("\r\n\r\n\r\n"));
    };
    if (!login.startup(startup))
        return 0;
    sides.followTranslucency();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        login.move(screen->availableGeometry().center() - login.rect().center());
    login.show();
    return app.exec();
}
