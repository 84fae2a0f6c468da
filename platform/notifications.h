#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class Desktop;
class QWidget;

// Notifications of the desktop, through the freedesktop notification service on the session bus.
// Each one replaces the one this program showed before. Without a bus or a service nothing happens
// and nothing is said. The calls are asynchronous: the program never waits for the service.
class DesktopNotifications : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifications(QObject *parent = nullptr);

    // `body` is plain text; for a service that reads markup in bodies it is escaped first.
    void show(const QString &title, const QString &body);

Q_SIGNALS:
    // The user activated the notification shown last.
    void activated();

private Q_SLOTS:
    void actionInvoked(uint id, const QString &action);

private:
    void send(const QString &title, const QString &body);

    bool m_listening = false;
    std::optional<bool> m_markup; // whether the service reads markup; asked once
    bool m_asking = false;
    std::optional<std::pair<QString, QString>> m_waiting; // title and body, while asking
    uint m_shown = 0;                                     // the service's number of ours, 0 for none
};

// The calls of someone on the street who wants the user: a desktop notification while none of the
// program's windows is active and `wanted` says so, at most one every interval; calls that come
// sooner are summed into the next one. Activating it brings the main window to the front.
class CallNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 10000;
    static constexpr int kMaxBody = 200;

    CallNotifier(Desktop &desktop, std::function<bool()> wanted, QObject *parent = nullptr);

    void setWindow(QWidget *window);
    void setInterval(int ms) { m_interval = ms; }

    // A call on the street `street`, with the line that came with it (empty when none did).
    void call(const QString &street, const QString &line);

private:
    void flush();
    bool shouldNotify() const;

    Desktop &m_desktop;
    std::function<bool()> m_wanted;
    QPointer<QWidget> m_window;
    int m_interval = kIntervalMs;
    QElapsedTimer m_lastShown;
    QTimer m_next;
    int m_calls = 0; // waiting to be shown
    QString m_street;
    QString m_line;
};
