#include "deployment.h"
#include "desktop.h"
#include "programstart.h"
#include "updateflow.h"
#include "updatewindow.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// No update server is configured: nothing to fetch from.
constexpr int kExitNoServer = 6;

// A signal that ends the program is handed to the event loop through this pipe, so the transfer is
// given up (and its unfinished file removed) as when the window is closed.
int g_signalPipe[2] = {-1, -1};

void onEndingSignal(int signal)
{
    const char number = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &number, 1);
}

const ProgramStart::Program kProgram{
    QStringLiteral("Update"), QStringLiteral(VELKO_VERSION),
    QStringLiteral("Brings the Velko installation beside it up to date, then starts the client."),
    QStringLiteral("Files (the update server's address from the first that names it, after --update-url and\n"
                   "VELKO_UPDATE_URL; the key from the first that sets it: built in, /etc/velko/velko.ini,\n"
                   "velko.ini beside the program, --update-pubkey, VELKO_UPDATE_PUBKEY):\n"
                   "  ~/.config/Velko/velko.ini   the user's settings (addresses only)\n"
                   "  velko.ini beside the program\n"
                   "  /etc/velko/velko.ini        the system's settings\n"
                   "\n"
                   "Exit status:\n"
                   "  0  the installation is current and the client was started\n"
                   "  1  no display to open a window on\n"
                   "  2  an unknown option or argument\n"
                   "  3  the file list could not be fetched\n"
                   "  4  some files were not brought up to date\n"
                   "  5  the list, its signature, the installation or the version record was refused\n"
                   "  6  no update server is configured\n"
                   "  7  the window was closed before the update ended\n"
                   "  8  the installation is current but the client could not be started\n"
                   "  128+N  ended by signal N (SIGTERM, SIGINT, SIGHUP), no unfinished file left\n")};

} // namespace

// Update: brings the installation beside it up to date, then starts the client and ends.
int main(int argc, char *argv[])
{
    // Started detached by the other program, this one may inherit an output pipe nobody reads any
    // more: a diagnostic line written there must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // A write past a file size limit fails that file instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    bool verbose = false;
    Deployment::Arguments arguments;
    if (const auto status = ProgramStart::check(argc, argv, kProgram, &verbose, &arguments))
        return *status;
    ProgramStart::installMessageRules(kProgram.name, verbose);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velko"));
    // Part of the client's installation: the desktop ties its window to the same menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(VELKO_APP_ID));
    // The client's icon: the updater is part of the same installation.
    QApplication::setWindowIcon(ProgramStart::windowIcon(QStringLiteral(VELKO_APP_ID)));
    QApplication::setQuitOnLastWindowClosed(false);

    const QString programDir = QApplication::applicationDirPath();
    // The same deployment as the client's: "--update-url" / "--update-pubkey", VELKO_UPDATE_URL /
    // VELKO_UPDATE_PUBKEY, velko.ini, the local service.
    const Deployment deployment = Deployment::load(arguments, programDir);
    QtDesktop desktop(QStringLiteral("Velko"));
    if (deployment.updateUrl.isEmpty()) {
        desktop.messageBox(QStringLiteral("No update server is configured: set update_url or site_url under "
                                          "[Deployment] in %1, %2 or %3.")
                               .arg(QString::fromLatin1(Deployment::kSystemIni), Deployment::userIni(),
                                    QDir(programDir).filePath(QStringLiteral("velko.ini"))),
                           Desktop::Icon::Critical);
        return kExitNoServer;
    }
    Update window(desktop, deployment.updateUrl, programDir, QString::fromLatin1(Update::kArtDir));
    if (deployment.updatePublicKeySet)
        window.flow().setUpdatePublicKey(deployment.updatePublicKey);
    window.flow().setKeySourceError(deployment.keySourceError);
    window.flow().setAllowUnsigned(deployment.allowUnsignedUpdates);
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &window, [&window, &desktop] {
            char number = 0;
            if (::read(g_signalPipe[0], &number, 1) != 1 || desktop.programEnded())
                return;
            window.flow().stop();
            desktop.endProgram(128 + number);
        });
        struct sigaction action = {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int ending : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(ending, &action, nullptr);
    }
    placeOnScreen(window);
    window.show();
    window.activateWindow();
    // A desktop without a window manager may never activate the window: start all the same.
    QTimer::singleShot(1500, &window, &Update::updateButtonClick);
    const int status = app.exec();
    return desktop.programEnded() ? desktop.endStatus() : status;
}
