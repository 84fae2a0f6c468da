#include "programstart.h"

#include "deployment.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dlfcn.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ProgramStart {

namespace {

QString g_programName;
bool g_verbose = false;

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void oneLine(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // A quiet run says only what ends it: the toolkit's and the libraries' warnings (no sound
    // server, no OpenGL for the web view) are details for --verbose.
    if ((type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) && !g_verbose)
        return;
    const char *kind = type == QtDebugMsg     ? "debug"
                       : type == QtInfoMsg    ? "info"
                       : type == QtWarningMsg ? "warning"
                                              : "error";
    // Some libraries name the kind themselves: said once is enough.
    QString text = message.simplified();
    static const QRegularExpression ownKind(u"^(?:warning|error|critical|fatal|info|debug)\\s*:\\s*"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    text.remove(ownKind);
    print(stderr, g_programName + u": " + QLatin1String(kind) + u": " + text + u'\n');
}

void saysNothing(const char *, int, const char *, int, const char *, ...) {}

// ALSA's library reports through a handler of its own that writes to stderr; on a quiet run it
// says nothing. The library is the one every sound backend of the process loads later.
void quietAlsa()
{
    using ErrorHandler = void (*)(const char *, int, const char *, int, const char *, ...);
    void *alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa)
        return;
    const auto setHandler = reinterpret_cast<int (*)(ErrorHandler)>(::dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler)
        setHandler(saysNothing);
}

} // namespace

std::optional<int> check(int argc, char **argv, const Program &program, bool *verbose,
                         Deployment::Arguments *deployment)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(program.summary);
    // Qt's own options keep their single dash ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Show this help and exit."_s);
    const QCommandLineOption version(u"version"_s, u"Show the version and exit."_s);
    const QCommandLineOption verboseOption(u"verbose"_s, u"Print the details of the run on the terminal."_s);
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(verboseOption);
    Deployment::Arguments::addOptions(parser);
    // Qt's own options, read by the application object later: accepted, not shown.
    QCommandLineOption platform(u"platform"_s, QString(), u"name"_s);
    platform.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(platform);
    for (const char *name : {"display", "style", "qwindowgeometry", "qwindowtitle"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), u"value"_s);
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }

    const QString usage = parser.helpText().replace(u"<executable_name>"_s, program.name) +
                          (program.epilog.isEmpty() ? QString() : u'\n' + program.epilog);
    if (!parser.parse(arguments)) {
        print(stderr, program.name + u": " + parser.errorText() + u"\n\n" + usage);
        return kExitUsage;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr,
              program.name + u": unexpected argument '" + parser.positionalArguments().constFirst() + u"'\n\n" + usage);
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        print(stdout, usage);
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, program.name + u' ' + program.version + u'\n');
        return 0;
    }
    if (!displayAvailable(parser.value(platform))) {
        const QString display = qEnvironmentVariable("DISPLAY");
        print(stderr, program.name + u": no display to open a window on ("_s +
                          (display.isEmpty() ? u"neither DISPLAY nor WAYLAND_DISPLAY is set"_s
                                             : u"the X display %1 does not answer"_s.arg(display)) +
                          u")\n"_s);
        return kExitNoDisplay;
    }
    if (verbose)
        *verbose = parser.isSet(verboseOption);
    // The deployment is read from this parser's results, never from the raw words again.
    if (deployment)
        *deployment = Deployment::Arguments::from(parser);
    return std::nullopt;
}

namespace {

// Whether the X server of a local display (":0", ":1.0", "unix:0") takes a connection, on its socket
// in the file system or in Linux's abstract space. Other forms (a host's display, forwarded by
// ssh) are left to the platform to try.
bool xServerAnswers(const QString &display)
{
    static const QRegularExpression local(u"^(?:unix)?:(\\d+)(?:\\.\\d+)?$"_s);
    const auto number = local.match(display);
    if (!number.hasMatch())
        return true;
    const QByteArray path = "/tmp/.X11-unix/X" + number.captured(1).toLatin1();
    for (const std::size_t offset : {std::size_t(0), std::size_t(1)}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (offset + std::size_t(path.size()) >= sizeof address.sun_path)
            return true;
        std::memcpy(address.sun_path + offset, path.constData(), std::size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return true;
        // The abstract name has no closing zero.
        const auto length =
            socklen_t(offsetof(sockaddr_un, sun_path) + offset + std::size_t(path.size()) + (offset ? 0 : 1));
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
        ::close(fd);
        if (connected)
            return true;
    }
    return false;
}

} // namespace

bool displayAvailable(const QString &platformArgument)
{
    QString platforms = platformArgument;
    if (platforms.isEmpty())
        platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString display = qEnvironmentVariable("DISPLAY");
    const bool x11 = !display.isEmpty() && xServerAnswers(display);
    const bool wayland = [] {
        const QString name = qEnvironmentVariable("WAYLAND_DISPLAY", u"wayland-0"_s);
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString socket = QDir::isAbsolutePath(name) || runtime.isEmpty() ? name : QDir(runtime).filePath(name);
        return !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty() || QFileInfo::exists(socket);
    }();
    if (platforms.isEmpty())
        return x11 || wayland;
    // "wayland;xcb": Qt tries each in turn.
    for (const QString &entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0);
        if (name == u"xcb" ? x11 : name.startsWith(u"wayland") ? wayland : true)
            return true;
    }
    return false;
}

void installMessageRules(const QString &programName, bool verbose)
{
    g_programName = programName;
    g_verbose = verbose || qEnvironmentVariableIsSet("QT_LOGGING_RULES");
    if (!g_verbose) {
        QLoggingCategory::setFilterRules(u"*.debug=false\n*.info=false\n*.warning=false"_s);
        quietAlsa();
        // The sound library the media backend brings along reports by itself as well.
        if (!qEnvironmentVariableIsSet("ALSOFT_LOGLEVEL"))
            qputenv("ALSOFT_LOGLEVEL", "0");
    }
    qInstallMessageHandler(oneLine);
}

bool verbose()
{
    return g_verbose;
}

bool loadQtTranslations(const QLocale &locale)
{
    // "qt" gathers the modules' catalogues (qtbase, qtmultimedia ...).
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!translator->load(locale, u"qt"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(translator.release());
}

QIcon windowIcon(const QString &appId)
{
    QIcon compiled;
    for (const int size : {16, 32, 48, 64, 128, 256})
        compiled.addFile(u":/appicon/%1x%1/apps/%2.png"_s.arg(size).arg(appId), QSize(size, size));
    return QIcon::fromTheme(appId, compiled);
}

} // namespace ProgramStart
