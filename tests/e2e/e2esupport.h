#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What the end-to-end tests share: a virtual X display of their own (or a Wayland compositor
// nested in one), the local service on free ports, and xdotool to find windows and type.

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
    virtual ~Desk() = default;
    // Why the tools are missing, or empty when Xvfb, xdotool and import are all there.
    virtual QString missingTools() const;
    // Starts the display (on a number it picks) and fills env: DISPLAY, a home of `home`, no
    // off-screen platform. False when the display does not come up.
    virtual bool start(const QString &home);

    // For the programs under test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The last visible window whose name matches the pattern: where its contents begin.
    virtual Geometry windowAt(const QString &pattern) const;
    // How many visible windows have a name that matches the pattern.
    virtual int windowCount(const QString &pattern) const;
    void xdo(const QStringList &arguments) const;
    // A picture of the whole screen.
    QString shoot(const QString &path) const;

protected:
    // For the tools that drive the display.
    QProcessEnvironment m_toolEnv;

private:
    QString m_xvfb;
    QString m_xdotool;
    QString m_import;
    Program m_x;
};

// A Wayland session: Weston with its desktop shell, drawn into a window of the virtual X display.
// Weston's own headless output has no seat, so nothing could press a key or a button there; nested,
// it takes the X server's pointer and keyboard as its seat, and xdotool reaches the programs through
// the compositor as a person's input would, with the serials a window move needs. The programs
// see only the Wayland socket. Windows are found in the compositor's scene graph, which names each
// window's title and where it lies.
class WaylandDesk : public Desk
{
public:
    QString missingTools() const override;
    bool start(const QString &home) override;
    Geometry windowAt(const QString &pattern) const override;
    int windowCount(const QString &pattern) const override;

private:
    struct Window
    {
        QString title;
        Geometry contents;
    };
    // The compositor's description of what it shows, or empty while it does not answer.
    QString sceneGraph() const;
    QList<Window> windows() const;

    QString m_debug;
    Program m_weston;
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

// Types an id and a password into the login window at `login`, each ended with Return.
void typeLogin(const Desk &desk, const Geometry &login, const QString &id, const QString &password);

// Types the demo login into the login window at `login` until the street window shows; gives the
// street window.
Geometry logInToTheStreet(const Desk &desk, const Geometry &login);
