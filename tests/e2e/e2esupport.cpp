#include "e2esupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

void Program::stop()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
}

QString run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString Desk::missingTools() const
{
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty() || QStandardPaths::findExecutable(u"xdotool"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"import"_s).isEmpty())
        return u"needs Xvfb, xdotool and ImageMagick's import (packages xvfb, xdotool, imagemagick)"_s;
    return QString();
}

bool Desk::start(const QString &home)
{
    m_xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    m_xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    m_import = QStandardPaths::findExecutable(u"import"_s);
    // A display of our own: the server picks a free number and tells it on a pipe. It must never
    // reset: by default it does so whenever its last client leaves, and a program connecting in
    // that moment (the updater while xdotool polls) is dropped with "could not connect to display".
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    m_x.process.setChildProcessModifier([writeEnd = pipeFds[1]] { ::dup2(writeEnd, 3); });
    m_x.process.start(m_xvfb, {u"-displayfd"_s, u"3"_s, u"-screen"_s, u"0"_s, u"1280x900x24"_s, u"-nolisten"_s,
                               u"tcp"_s, u"-noreset"_s});
    ::close(pipeFds[1]);
    QByteArray told;
    pollfd readable{pipeFds[0], POLLIN, 0};
    while (!told.contains('\n') && ::poll(&readable, 1, 15000) > 0) {
        char chunk[16];
        const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        told.append(chunk, qsizetype(n));
    }
    ::close(pipeFds[0]);
    bool numbered = false;
    const int display = told.trimmed().toInt(&numbered);
    if (!numbered)
        return false;
    env.insert(u"DISPLAY"_s, u":%1"_s.arg(display));
    m_toolEnv = env;
    if (!QTest::qWaitFor([&] { return !run(m_xdotool, {u"getdisplaygeometry"_s}, env).trimmed().isEmpty(); }, 15000))
        return false;
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, QDir(home).filePath(u"config"_s));
    env.insert(u"XDG_DATA_HOME"_s, QDir(home).filePath(u"data"_s));
    env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
    env.remove(u"QT_QPA_PLATFORM"_s);
    return true;
}

Geometry Desk::windowAt(const QString &pattern) const
{
    Geometry g;
    const QString ids = run(m_xdotool, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, pattern}, m_toolEnv).trimmed();
    if (ids.isEmpty())
        return g;
    const QString shell = run(m_xdotool, {u"getwindowgeometry"_s, u"--shell"_s, ids.split(u'\n').last()}, m_toolEnv);
    const auto x = QRegularExpression(u"X=(-?\\d+)"_s).match(shell);
    const auto y = QRegularExpression(u"Y=(-?\\d+)"_s).match(shell);
    if (x.hasMatch() && y.hasMatch())
        g = {x.captured(1).toInt(), y.captured(1).toInt(), true};
    return g;
}

int Desk::windowCount(const QString &pattern) const
{
    const QString ids = run(m_xdotool, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, pattern}, m_toolEnv).trimmed();
    return ids.isEmpty() ? 0 : int(ids.split(u'\n').size());
}

void Desk::xdo(const QStringList &arguments) const
{
    run(m_xdotool, arguments, m_toolEnv);
}

QString Desk::shoot(const QString &path) const
{
    run(m_import, {u"-window"_s, u"root"_s, path}, m_toolEnv);
    return path;
}

QString WaylandDesk::missingTools() const
{
    const QString x = Desk::missingTools();
    if (!x.isEmpty())
        return x;
    if (QStandardPaths::findExecutable(u"weston"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"weston-debug"_s).isEmpty())
        return u"needs Weston (package weston)"_s;
    const QStringList plugins =
        QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms"_s).entryList({u"libqwayland-*.so"_s});
    if (plugins.isEmpty())
        return u"needs Qt's Wayland platform (package qt6-wayland)"_s;
    return QString();
}

bool WaylandDesk::start(const QString &home)
{
    if (!Desk::start(home))
        return false;
    m_debug = QStandardPaths::findExecutable(u"weston-debug"_s);
    // The compositor's socket and its settings live in the test's home: no panel, one plain colour
    // behind the windows, no screen lock or animations to wait for.
    const QString runtime = QDir(home).filePath(u"runtime"_s);
    if (!QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    const QString config = QDir(home).filePath(u"weston.ini"_s);
    QFile ini(config);
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[core]\nidle-time=0\n[shell]\npanel-position=none\nbackground-color=0xff204060\nlocking=false\n"
              "animation=none\nclose-animation=none\nstartup-animation=none\nfocus-animation=none\n");
    ini.close();
    m_toolEnv.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    m_toolEnv.insert(u"WAYLAND_DISPLAY"_s, u"velko-test"_s);
    m_weston.process.setProcessEnvironment(m_toolEnv);
    // It warns on every start that the debug protocol is on; its log file has the rest.
    m_weston.process.setStandardErrorFile(QProcess::nullDevice());
    // The debug protocol lets the test read the scene graph; the output fills the X screen's top
    // left, so the X pointer's coordinates are the compositor's.
    m_weston.process.start(QStandardPaths::findExecutable(u"weston"_s),
                           {u"--backend=x11-backend.so"_s, u"--use-pixman"_s, u"--width=1200"_s, u"--height=860"_s,
                            u"--socket=velko-test"_s, u"--config="_s + config, u"--debug"_s,
                            u"--log="_s + QDir(home).filePath(u"weston.log"_s)});
    if (!QTest::qWaitFor([&] { return !sceneGraph().isEmpty() || m_weston.process.state() == QProcess::NotRunning; },
                         15000) ||
        m_weston.process.state() == QProcess::NotRunning)
        return false;
    // The pointer enters the compositor's window from outside, so that it knows where the pointer
    // is from the start; one that was already inside when the window appeared may never hear of it.
    xdo({u"mousemove"_s, u"1250"_s, u"890"_s});
    xdo({u"mousemove"_s, u"600"_s, u"430"_s});
    env.remove(u"DISPLAY"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    env.insert(u"WAYLAND_DISPLAY"_s, u"velko-test"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
    return true;
}

QString WaylandDesk::sceneGraph() const
{
    QProcess dump;
    dump.setProcessEnvironment(m_toolEnv);
    dump.start(m_debug, {u"scene-graph"_s});
    if (!dump.waitForFinished(5000)) {
        dump.kill();
        dump.waitForFinished(1000);
        return QString();
    }
    const QString text = QString::fromUtf8(dump.readAllStandardOutput());
    return text.contains(u"Output 0"_s) ? text : QString();
}

QList<WaylandDesk::Window> WaylandDesk::windows() const
{
    // "View 0 (role xdg_toplevel, …, top-level window '벨코' of org.zelvane.Velko, 0x…):" followed
    // by "position: (x, y) -> (x2, y2)" and, for a window whose frame is drawn around opaque
    // contents, "[opaque: (x, y) -> (x2, y2)]".
    static const QRegularExpression toplevel(u"^\\s*View \\d+ .*top-level window '(.*)' of "_s);
    static const QRegularExpression corner(u"^\\s*\\[?(position|opaque): \\((-?\\d+), (-?\\d+)\\)"_s);
    QList<Window> found;
    bool inWindow = false;
    for (const QString &line : sceneGraph().split(u'\n')) {
        if (line.trimmed().startsWith(u"View "_s)) {
            const auto title = toplevel.match(line);
            inWindow = title.hasMatch();
            if (inWindow)
                found.append({title.captured(1), {}});
            continue;
        }
        const auto at = corner.match(line);
        if (inWindow && at.hasMatch())
            found.last().contents = {at.captured(2).toInt(), at.captured(3).toInt(), true};
    }
    // The shell lists its windows topmost first.
    std::reverse(found.begin(), found.end());
    return found;
}

Geometry WaylandDesk::windowAt(const QString &pattern) const
{
    const QRegularExpression name(pattern);
    Geometry g;
    for (const Window &w : windows()) {
        if (name.match(w.title).hasMatch())
            g = w.contents;
    }
    return g;
}

int WaylandDesk::windowCount(const QString &pattern) const
{
    const QRegularExpression name(pattern);
    int count = 0;
    for (const Window &w : windows())
        count += name.match(w.title).hasMatch() ? 1 : 0;
    return count;
}

bool Service::start(const QString &serverPath, const QStringList &arguments, const QProcessEnvironment &env)
{
    program.process.setProcessEnvironment(env);
    program.process.start(serverPath, QStringList{u"--web-port"_s, u"0"_s, u"--chat-port"_s, u"0"_s} + arguments);
    QString ready;
    if (!QTest::qWaitFor(
            [&] {
                ready += QString::fromUtf8(program.process.readAllStandardOutput());
                return ready.contains(u"site="_s) && ready.contains(u'\n');
            },
            15000))
        return false;
    const auto match = QRegularExpression(u"chat=(\\d+) site=(\\S+)"_s).match(ready);
    if (!match.hasMatch())
        return false;
    chatPort = quint16(match.captured(1).toUInt());
    site = match.captured(2);
    pubkey = QRegularExpression(u"pubkey=(\\S+)"_s).match(ready).captured(1);
    return true;
}

void typeLogin(const Desk &desk, const Geometry &login, const QString &id, const QString &password)
{
    desk.xdo({u"mousemove"_s, QString::number(login.x + 90), QString::number(login.y + 154), u"click"_s, u"1"_s});
    QTest::qWait(300);
    desk.xdo({u"key"_s, u"ctrl+a"_s});
    desk.xdo({u"type"_s, u"--delay"_s, u"30"_s, id});
    desk.xdo({u"key"_s, u"Return"_s});
    desk.xdo({u"key"_s, u"ctrl+a"_s});
    desk.xdo({u"type"_s, u"--delay"_s, u"30"_s, password});
    desk.xdo({u"key"_s, u"Return"_s});
}

Geometry logInToTheStreet(const Desk &desk, const Geometry &login)
{
    // The connection comes up and the inputs open; on a busy machine the first keys may come early,
    // so the login is typed again until the street shows.
    Geometry street;
    for (int attempt = 0; attempt < 4 && !street.found; ++attempt) {
        QTest::qWait(1000);
        typeLogin(desk, login, u"demo"_s, u"demo1234"_s);
        street.found = QTest::qWaitFor([&] { return (street = desk.windowAt(u"^Velko$"_s)).found; }, 10000);
    }
    return street;
}
