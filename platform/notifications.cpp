/*
 * Sends desktop notifications over the session bus and gathers street calls into them.
 * DesktopNotifications asks the service once whether it reads body markup, holding the newest
 * title and body until the answer comes. It then sends Notify with the id of its previous
 * notification so the service replaces it, and keeps the returned id to match ActionInvoked.
 * CallNotifier counts calls while no window is active and flushes at once if the interval has
 * passed, otherwise when a single-shot timer fires. A flush hands the text to Desktop with a
 * callback that raises the window.
 */
#include "notifications.h"

#include "desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QWidget>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

QDBusMessage callOf(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// At most `size` characters, never half of one.
QString cut(const QString &text, qsizetype size)
{
    if (text.size() <= size)
        return text;
    qsizetype keep = size;
    // Cutting after a high surrogate would leave half a character, so it goes too: size 200 with
    // index 199 a high surrogate keeps 199 units.
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep);
}

} // namespace

DesktopNotifications::DesktopNotifications(QObject *parent) : QObject(parent) {}

void DesktopNotifications::show(const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // m_listening stays false when connecting fails, so the next show tries again.
    if (!m_listening) {
        m_listening = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                  SLOT(actionInvoked(uint, QString)));
    }
    if (m_markup) {
        send(title, body);
        return;
    }
    // Whether a body is read as markup decides how it is written: asked once, the notification
    // waiting for the answer.
    m_waiting = {title, body};
    // Only the newest notification waits; a show during the question replaces it and asks nothing
    // more.
    if (m_asking)
        return;
    m_asking = true;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(callOf(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QStringList> reply = *call;
        if (reply.isError())
            return; // no service: the notification is dropped, and the question asked again next time
        // Once set, later shows skip the question and send at once.
        m_markup = reply.value().contains(QStringLiteral("body-markup"));
        if (const auto waiting = std::exchange(m_waiting, std::nullopt))
            send(waiting->first, waiting->second);
    });
}

void DesktopNotifications::send(const QString &title, const QString &body)
{
    // m_shown is the id to replace, 0 asking for a new one; the closing -1 leaves the timeout to
    // the service.
    QDBusMessage notify = callOf(QStringLiteral("Notify"));
    // A summary is never markup; a body is, for a service that says it reads markup.
    notify << QStringLiteral("Velko") << m_shown << QString() << title
           << (m_markup.value_or(false) ? body.toHtmlEscaped() : body)
           << QStringList{kDefaultAction, QStringLiteral("열기")}
           << QVariantMap{{QStringLiteral("category"), QStringLiteral("im.received")},
                          {QStringLiteral("desktop-entry"), QStringLiteral("velko")}}
           << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        if (!reply.isError())
            m_shown = reply.value();
    });
}

void DesktopNotifications::actionInvoked(uint id, const QString &action)
{
    // The id check keeps actions on older or other programs' notifications from counting; 0 means
    // none was shown.
    if (id != 0 && id == m_shown && action == kDefaultAction)
        Q_EMIT activated();
}

CallNotifier::CallNotifier(Desktop &desktop, std::function<bool()> wanted, QObject *parent)
    : QObject(parent), m_desktop(desktop), m_wanted(std::move(wanted))
{
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &CallNotifier::flush);
}

void CallNotifier::setWindow(QWidget *window)
{
    m_window = window;
}

bool CallNotifier::shouldNotify() const
{
    return !m_desktop.programEnded() && !m_desktop.isProgramActive() && (!m_wanted || m_wanted());
}

void CallNotifier::call(const QString &street, const QString &line)
{
    if (!shouldNotify())
        return;
    ++m_calls;
    m_street = street;
    m_line = line;
    // With nothing shown yet, the full interval counts as passed. Shown 3000 ms ago with a 10000
    // ms interval, the timer waits 7000 ms and later calls only raise the count and take the
    // newest text.
    const qint64 since = m_lastShown.isValid() ? m_lastShown.elapsed() : m_interval;
    if (since >= m_interval)
        flush();
    else if (!m_next.isActive())
        m_next.start(int(m_interval - since));
}

void CallNotifier::flush()
{
    // The count is reset even when nothing is shown, so calls that gathered while the user
    // returned are dropped.
    const int calls = std::exchange(m_calls, 0);
    // The user may have come to the window meanwhile, or turned the calls off.
    if (calls == 0 || !shouldNotify())
        return;
    QString body = m_line.isEmpty() ? m_street : cut(m_line, kMaxBody);
    if (calls > 1)
        body += QStringLiteral("\n(부름 %1번)").arg(calls);
    // The pointer is cleared if the window is destroyed before activation.
    m_desktop.notify(m_street, body, [window = m_window] {
        if (!window)
            return;
        if (window->isMinimized())
            window->showNormal();
        window->show();
        window->raise();
        window->activateWindow();
    });
    m_lastShown.start();
}
