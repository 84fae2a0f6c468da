#include "e2esupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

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
    const QString ids = run(m_xdotool, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, pattern}, env).trimmed();
    if (ids.isEmpty())
        return g;
    const QString shell = run(m_xdotool, {u"getwindowgeometry"_s, u"--shell"_s, ids.split(u'\n').last()}, env);
    const auto x = QRegularExpression(u"X=(-?\\d+)"_s).match(shell);
    const auto y = QRegularExpression(u"Y=(-?\\d+)"_s).match(shell);
    if (x.hasMatch() && y.hasMatch())
        g = {x.captured(1).toInt(), y.captured(1).toInt(), true};
    return g;
}

int Desk::windowCount(const QString &pattern) const
{
    const QString ids = run(m_xdotool, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, pattern}, env).trimmed();
    return ids.isEmpty() ? 0 : int(ids.split(u'\n').size());
}

void Desk::xdo(const QStringList &arguments) const
{
    run(m_xdotool, arguments, env);
}

QString Desk::shoot(const QString &path) const
{
    run(m_import, {u"-window"_s, u"root"_s, path}, env);
    return path;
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

Geometry logInToTheStreet(const Desk &desk, const Geometry &login)
{
    // The connection comes up and the inputs open; on a busy machine the first keys may come early,
    // so the login is typed again until the street shows.
    Geometry street;
    for (int attempt = 0; attempt < 4 && !street.found; ++attempt) {
        QTest::qWait(1000);
        desk.xdo({u"mousemove"_s, QString::number(login.x + 90), QString::number(login.y + 154), u"click"_s, u"1"_s});
        QTest::qWait(300);
        desk.xdo({u"key"_s, u"ctrl+a"_s});
        desk.xdo({u"type"_s, u"--delay"_s, u"30"_s, u"demo"_s});
        desk.xdo({u"key"_s, u"Return"_s});
        desk.xdo({u"key"_s, u"ctrl+a"_s});
        desk.xdo({u"type"_s, u"--delay"_s, u"30"_s, u"demo1234"_s});
        desk.xdo({u"key"_s, u"Return"_s});
        street.found = QTest::qWaitFor([&] { return (street = desk.windowAt(u"^Velko$"_s)).found; }, 10000);
    }
    return street;
}
