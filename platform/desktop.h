#pragma once

#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class DesktopNotifications;
class QWidget;

// Where a window of `frame` size (title bar and borders included) goes on a screen whose free area
// is `available`: centred, moved in so that the whole window lies on the area where it fits, and
// with its top-left corner (where the title bar starts) on the area where it does not.
QPoint placeOnScreen(QSize frame, const QRect &available);
// Moves a top-level window there, on the screen it is on (the primary one before it shows).
void placeOnScreen(QWidget &window);

// The one line on the terminal that says why the program ends on a failure, and where; the box
// that says it to the person comes as well.
void sayWhyItEnds(const QString &why);

// The effects of the desktop that a test cannot watch: modal message boxes, ending the program,
// starting another program or the browser, flashing a window, asking which window is active.
class Desktop
{
public:
    enum class Icon
    {
        None,
        Information,
        Exclamation,
        Critical,
        Question
    };

    virtual ~Desktop() = default;

    // Modal; returns when the user has closed it.
    virtual void messageBox(const QString &text, Icon icon = Icon::None) = 0;
    // Modal text input; nothing when cancelled.
    virtual std::optional<QString> inputBox(const QString &prompt, const QString &initial = {}) = 0;
    // Ends the program at once: no further handler runs once the caller has returned.
    virtual void endProgram(int code = 0) = 0;
    // Starts `program` detached in a normal window; `environment` adds to (or replaces in) this
    // program's own environment.
    virtual bool startProcess(const QString &program, const QStringList &arguments = {},
                              const QProcessEnvironment &environment = {}) = 0;
    // A modal box under a title of its own; with `yesNo` it asks, and the result is true for Yes
    // (an OK box always gives true).
    virtual bool titledBox(const QString &text, const QString &title, Icon icon, bool yesNo) = 0;
    // A modal text input under a title of its own; nothing when cancelled.
    virtual std::optional<QString> titledInput(const QString &prompt, const QString &title, const QString &initial) = 0;
    virtual bool openBrowser(const QUrl &url) = 0;
    // Toggles the window's attention state once (title bar and task-bar entry).
    virtual void flashWindow(QWidget *window) = 0;
    // True while one of the program's windows is the active window.
    virtual bool isProgramActive() const = 0;
    // A notification of the desktop, in place of the one shown before; `activated` runs when the
    // user activates it. Where there is no notification service, nothing happens.
    virtual void notify(const QString &title, const QString &body, std::function<void()> activated)
    {
        Q_UNUSED(title);
        Q_UNUSED(body);
        Q_UNUSED(activated);
    }

    bool programEnded() const { return m_ended; }
    // The status the program ends with, once it has.
    int endStatus() const { return m_status; }

protected:
    void markEnded(int status = 0)
    {
        m_ended = true;
        m_status = status;
    }

private:
    bool m_ended = false;
    int m_status = 0;
};

class QtDesktop final : public Desktop
{
public:
    // caption: the title of every message box ("벨코" for the client).
    explicit QtDesktop(QString caption);
    ~QtDesktop() override;

    void messageBox(const QString &text, Icon icon) override;
    std::optional<QString> inputBox(const QString &prompt, const QString &initial) override;
    void endProgram(int code) override;
    bool startProcess(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment) override;
    bool titledBox(const QString &text, const QString &title, Icon icon, bool yesNo) override;
    std::optional<QString> titledInput(const QString &prompt, const QString &title, const QString &initial) override;
    bool openBrowser(const QUrl &url) override;
    void flashWindow(QWidget *window) override;
    bool isProgramActive() const override;
    void notify(const QString &title, const QString &body, std::function<void()> activated) override;

private:
    QString m_caption;
    std::unique_ptr<DesktopNotifications> m_notifications; // made with the first notification
    std::function<void()> m_activated;
};
