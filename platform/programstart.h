#pragma once

#include "deployment.h"

#include <QIcon>
#include <QLocale>
#include <QString>
#include <optional>

// The start of either program, before any window system is touched: what the command line asks,
// whether a display can be opened at all, and how much the program says on the terminal.
namespace ProgramStart {

inline constexpr int kExitNoDisplay = 1;
inline constexpr int kExitUsage = 2;

struct Program
{
    QString name;    // as typed: "velko", "Update"
    QString version; // "1.91"
    QString summary; // the first line of the help
    QString epilog;  // after the options: files and exit statuses
};

// Reads the command line. --help and --version print on stdout and give 0; an unknown option or a
// stray argument print the usage on stderr and give kExitUsage; no display prints one line and
// gives kExitNoDisplay. Nothing: the program runs, verbose when --verbose was given, with what the
// command line says of the deployment in `deployment`.
std::optional<int> check(int argc, char **argv, const Program &program, bool *verbose,
                         Deployment::Arguments *deployment = nullptr);

// Whether the window system Qt would load can be reached: a platform that needs no display, or the
// display the X11 or Wayland platform would connect to. `platformArgument` is "-platform"'s value.
bool displayAvailable(const QString &platformArgument);

// The terminal stays quiet on a normal run: errors on stderr, one line each, named by the program;
// debug, info and warning lines only with `verbose` (or rules the user set in QT_LOGGING_RULES).
// The sound libraries' own lines (ALSA's and OpenAL's, written straight to the terminal) come only
// with `verbose` too.
void installMessageRules(const QString &programName, bool verbose);
// Whether the run is verbose, as installMessageRules decided.
bool verbose();

// Qt's own texts (context menus, standard dialogs) in the user's language, from the system's Qt
// translations. False when there are none for `locale`.
bool loadQtTranslations(const QLocale &locale);

// The program's icon: the desktop's icon theme's, or else the one compiled in under ":/appicon/".
QIcon windowIcon(const QString &appId);

} // namespace ProgramStart
