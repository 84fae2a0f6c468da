#include "deployment.h"
#include "desktop.h"
#include "updateflow.h"
#include "updatewindow.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <csignal>

// Update: brings the installation beside it up to date, then starts the client and ends.
int main(int argc, char *argv[])
{
    // Started detached by the other program, this one may inherit an output pipe nobody reads any
    // more: a diagnostic line written there must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // A write past a file size limit fails that file instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velko"));
    // The client's icon: the updater is part of the same installation.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.zelvane.Velko")));
    QApplication::setQuitOnLastWindowClosed(false);

    const QString programDir = QApplication::applicationDirPath();
    // The same deployment as the client's: "--update-url" / "--update-pubkey", VELKO_UPDATE_URL /
    // VELKO_UPDATE_PUBKEY, velko.ini, the local service.
    const Deployment deployment = Deployment::load(QApplication::arguments(), programDir);
    QtDesktop desktop(QStringLiteral("Velko"));
    Update window(desktop, deployment.updateUrl, programDir, QString::fromLatin1(Update::kArtDir));
    if (deployment.updatePublicKeySet)
        window.flow().setUpdatePublicKey(deployment.updatePublicKey);
    window.flow().setAllowUnsigned(deployment.allowUnsignedUpdates);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    window.activateWindow();
    // A desktop without a window manager may never activate the window: start all the same.
    QTimer::singleShot(1500, &window, &Update::updateButtonClick);
    return app.exec();
}
