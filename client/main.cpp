#include "clientstate.h"
#include "config.h"
#include "desktop.h"
#include "dispatcher.h"
#include "zvlogin.h"
#include "zvtelecom.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velko"));

    const Deployment deployment = Deployment::load(QApplication::arguments(), QApplication::applicationDirPath());
    ClientState state;
    state.siteUrl = deployment.siteUrl;
    state.apiUrl = deployment.apiUrl();

    QtDesktop desktop(QStringLiteral("벨코"));
    ZvTelecom telecom(state, desktop);
    Dispatcher dispatcher(telecom);
    telecom.setDispatcher([&dispatcher](const Wire::ScannedBlock &block) { dispatcher.handle(block); });

    ZvLogin login(telecom);
    QObject::connect(&telecom, &ZvTelecom::firstConnected, &login, &ZvLogin::setConnected);

    // Where the chat server is: the web server says.
    const QString host = telecom.inet().get(state.apiUrl + QStringLiteral("velko.php?ip=get")).value_or(QString());
    bool portOk = false;
    const int port = telecom.inet().get(state.apiUrl + QStringLiteral("velko.php?port=get")).value_or(QString()).toInt(&portOk);
    telecom.start(host.trimmed(), portOk ? port : 0);

    return app.exec();
}
