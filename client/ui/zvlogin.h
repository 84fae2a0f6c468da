#pragma once

#include "exitstatus.h"

#include <QWidget>
#include <functional>

class Command;
class QAbstractButton;
class QFrame;
class VistaForm;
class QLabel;
class QLineEdit;
class NoticeView;
class ZvEngine;
class ZvSetting;
class ZvTelecom;
class Desktop;
struct ClientState;

// The first window: the startup checks, then id, password and login, with the notice page, the
// version, and the join, board and options buttons.
class ZvLogin : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 398;  // the frame's 5970 twips
    static constexpr int kHeight = 281; // the frame's 4215 twips
    // The program's status when an update did not make the version current.
    static constexpr int kExitUpdateDidNotHelp = ExitStatus::kUpdateDidNotHelp;
    // ... and when a newer version is to come from the package manager.
    static constexpr int kExitUpdateByPackage = ExitStatus::kUpdateByPackage;
    // ... when the web service did not answer, and when its word ended the program.
    static constexpr int kExitUnreachable = ExitStatus::kUnreachable;
    static constexpr int kExitRefused = ExitStatus::kRefused;
    // ... and when no server is configured.
    static constexpr int kExitNoServer = ExitStatus::kNoServer;
    static QString updateByPackageText();
    // Where an installation without a server has it set.
    static QStringList noServerFiles(const QString &programDir);
    static QString noServerText(const QString &programDir);

    ZvLogin(ClientState &state, Desktop &desktop, ZvTelecom &telecom, ZvEngine &engine, QWidget *parent = nullptr);

    // Where the updater lives and what the window asks of its neighbours during startup.
    struct Startup
    {
        QString programDir;
        // A package manager keeps this installation current: an old version never hands over to
        // the updater (a build for the package says so; an installation without the updater is one).
        bool packageManaged = false;
        std::function<void()> loadOptions;    // the options window reads the store
        std::function<void()> prepareChatLog; // the main window's log gets its three empty lines
    };

    // The startup sequence. The checks that decide whether the window shows run first; then the
    // window shows, and the rest (the chat log's lines, the chat server's address, the connect and
    // the notice page) follows once it is on screen. False when the program has ended (no
    // connection to the web, a message from the service, or an old version handed over to the
    // updater).
    bool startup(const Startup &startup);

    QLineEdit *userId() const { return m_userId; }
    QLineEdit *userPw() const { return m_userPw; }
    QAbstractButton *loginButton() const { return m_loginButton; }
    Command *viewLogin() const { return m_viewLogin; }
    Command *viewJoin() const { return m_viewJoin; }
    Command *buttonSetting() const { return m_buttonSetting; }
    VistaForm *frame() const { return m_frame; }
    QWidget *boardLink() const { return m_boardLink; }
    QLabel *versionLabel() const { return m_versionLabel; }
    QFrame *idFrame() const { return m_shape2; }
    QFrame *pwFrame() const { return m_shape1; }
    NoticeView *noticeBrowser() const { return m_notice; }

    // The connection is up: show the window and let the user log in.
    void setConnected();
    // The server refused the login: the inputs accept a correction.
    void enableInputs();

    void setOpenSettings(std::function<void()> open) { m_openSettings = std::move(open); }

    // The focus highlight colours (24-bit, red in the lowest byte).
    static constexpr unsigned kHighlight = 16744576;
    static constexpr unsigned kPlain = 8421504;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finishStartup(const Startup &startup);
    void sendLogin();
    void openBoard();
    void setInputsEnabled(bool on);
    void setFrameColour(QFrame *frame, unsigned colour);

    ClientState &m_state;
    Desktop &m_desktop;
    ZvTelecom &m_telecom;
    ZvEngine &m_engine;
    std::function<void()> m_openSettings;
    bool m_connected = false;
    bool m_boardPressed = false;

    VistaForm *m_frame;
    QLabel *m_body;
    QLabel *m_versionLabel;
    QFrame *m_shape2;
    QLineEdit *m_userId;
    QFrame *m_shape1;
    QLineEdit *m_userPw;
    QAbstractButton *m_loginButton;
    Command *m_viewLogin;
    Command *m_viewJoin;
    Command *m_buttonSetting;
    QWidget *m_boardLink;
    NoticeView *m_notice;
};
