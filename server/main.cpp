#include "localserver.h"
#include "options.h"
#include "signalquit.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTextStream>
#include <algorithm>
#include <variant>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// Every connection is an open file; some systems start programs with a limit below what the two
// ports may hold together.
void allowOpenFiles(int connections)
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    const auto wanted = rlim_t(2 * connections + 256);
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
#else
    Q_UNUSED(connections);
#endif
}

} // namespace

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
    allowOpenFiles(options.maxConnections);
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
