#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What the end-to-end tests share: a virtual X display of their own, the local service on free
// ports, and xdotool to find windows and type.

// A program started for the test and stopped with it.
class Program
{
public:
    ~Program() { stop(); }
    void stop();
    QProcess process;
};

// Runs a short command to its end and gives what it printed.
QString run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env);

struct Geometry
{
    int x = 0;
    int y = 0;
    bool found = false;
};

class Desk
{
public:
    // Why the tools are missing, or empty when Xvfb, xdotool and import are all there.
    QString missingTools() const;
    // Starts the display (on a number it picks) and fills env: DISPLAY, a home of `home`, no
    // off-screen platform. False when the display does not come up.
    bool start(const QString &home);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The last visible window whose name matches the pattern.
    Geometry windowAt(const QString &pattern) const;
    // How many visible windows have a name that matches the pattern.
    int windowCount(const QString &pattern) const;
    void xdo(const QStringList &arguments) const;
    // A picture of the whole screen.
    QString shoot(const QString &path) const;

private:
    QString m_xvfb;
    QString m_xdotool;
    QString m_import;
    Program m_x;
};

// The local service on free ports, started with `arguments` added.
struct Service
{
    Program program;
    QString site;
    quint16 chatPort = 0;
    QString pubkey; // the key its update list is signed with, base64
    bool start(const QString &serverPath, const QStringList &arguments, const QProcessEnvironment &env);
};

// Types the demo login into the login window at `login` until the street window shows; gives the
// street window.
Geometry logInToTheStreet(const Desk &desk, const Geometry &login);
