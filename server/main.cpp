/*
 * Starts the local service: it parses the command line, starts the server, prints the server's
 * ready line on standard output and runs the event loop until a signal ends it. Exit code 2 means
 * bad arguments and 1 a failed start.
 */
#include "localserver.h"
#include "options.h"
#include "signalquit.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTextStream>
#include <variant>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velko-localserver"));

    QTextStream err(stderr);
    const auto parsed = parseCommandLine(QCoreApplication::arguments(), QCoreApplication::applicationDirPath(),
                                         QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (const auto *error = std::get_if<QString>(&parsed)) {
        err << "velko-localserver: " << *error << Qt::endl;
        return 2;
    }

    const auto &options = std::get<ServerOptions>(parsed);
    // Made before the server, so it is destroyed after it, and a SIGTERM or SIGINT from here on
    // returns from app.exec() through the event loop.
    SignalQuit signalQuit;
    LocalServer server(options);
    QString error;
    if (!server.start(&error)) {
        err << "velko-localserver: " << error << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << server.readyLine() << Qt::endl;
    return app.exec();
}
