#include "chatlog.h"
#include "clientstate.h"
#include "config.h"
#include "desktop.h"
#include "dispatcher.h"
#include "drawengine.h"
#include "mediaplayer.h"
#include "pictureloader.h"
#include "settingsstore.h"
#include "soundplayer.h"
#include "world.h"
#include "zvbus.h"
#include "zvengine.h"
#include "zvlogin.h"
#include "zvnavgtr.h"
#include "zvsetting.h"
#include "translucency.h"
#include "zvtelecom.h"

#include <QApplication>
#include <QCheckBox>

namespace {

void showSideWindow(QWidget &window, const ClientState &state)
{
    followTranslucency(window, state);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velko"));
    QApplication::setQuitOnLastWindowClosed(false);

    const QString programDir = QApplication::applicationDirPath();
    const Deployment deployment = Deployment::load(QApplication::arguments(), programDir);
    ClientState state;
    state.siteUrl = deployment.siteUrl;
    state.apiUrl = deployment.apiUrl();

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
    ZvSetting setting(state, store, engine);
    setting.setClearChat([&navgtr] { navgtr.gameChat()->clearLog(); });
    ZvBus bus(telecom);
    ZvLogin login(state, desktop, telecom, engine);

    const auto openSettings = [&setting, &state] { showSideWindow(setting, state); };
    login.setOpenSettings(openSettings);
    navgtr.setOpenSettings(openSettings);
    navgtr.setOpenBus([&bus, &state] { showSideWindow(bus, state); });
    QObject::connect(&setting, &ZvSetting::applied, &setting, [&] {
        for (QWidget *side : {static_cast<QWidget *>(&login), static_cast<QWidget *>(&setting), static_cast<QWidget *>(&bus)})
            followTranslucency(*side, state);
    });
    navgtr.setRecordingBox([&setting](int off) { setting.check(4)->setChecked(off != 0); });

    Dispatcher dispatcher({state, desktop, telecom, navgtr, login, engine, sounds});
    telecom.setDispatcher([&dispatcher](const Wire::ScannedBlock &block) { dispatcher.handle(block); });
    QObject::connect(&telecom, &ZvTelecom::firstConnected, &login, &ZvLogin::setConnected);

    ZvLogin::Startup startup;
    startup.programDir = programDir;
    startup.loadOptions = [&setting] { setting.loadOptions(); };
    startup.prepareChatLog = [&navgtr] { navgtr.gameChat()->insert(QStringLiteral("\r\n\r\n\r\n")); };
    if (!login.startup(startup))
        return 0;
    followTranslucency(login, state);
    login.show();
    return app.exec();
}
