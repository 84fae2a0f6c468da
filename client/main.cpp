#include "clientstate.h"
#include "config.h"
#include "desktop.h"
#include "dispatcher.h"
#include "mediaplayer.h"
#include "settingsstore.h"
#include "zvengine.h"
#include "zvlogin.h"
#include "zvsetting.h"
#include "zvtelecom.h"

#include <QApplication>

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
    ZvTelecom telecom(state, desktop);
    ZvEngine engine(state, desktop, telecom.inet(), music);
    Dispatcher dispatcher(telecom);
    telecom.setDispatcher([&dispatcher](const Wire::ScannedBlock &block) { dispatcher.handle(block); });

    ZvSetting setting(state, store, engine);
    ZvLogin login(state, desktop, telecom, engine);
    login.setOpenSettings([&setting] {
        setting.show();
        setting.raise();
    });
    QObject::connect(&telecom, &ZvTelecom::firstConnected, &login, &ZvLogin::setConnected);

    ZvLogin::Startup startup;
    startup.programDir = programDir;
    startup.loadOptions = [&setting] { setting.loadOptions(); };
    if (!login.startup(startup))
        return 0;
    login.show();
    return app.exec();
}
