#include "zvtelecom.h"

#include "clientstate.h"
#include "desktop.h"
#include "exitstatus.h"

#include <QWidget>
#include <algorithm>

ZvTelecom::ZvTelecom(ClientState &state, Desktop &desktop, QObject *parent)
    : QObject(parent), m_state(state), m_desktop(desktop), m_calls(desktop, [&state] { return state.notifyOff == 0; })
{
    m_loginCheck.setInterval(kRetryIntervalMs);
    m_flashWindowTimer.setInterval(kFlashIntervalMs);
    connect(&m_loginCheck, &QTimer::timeout, this, &ZvTelecom::loginCheckTick);
    connect(&m_flashWindowTimer, &QTimer::timeout, this, &ZvTelecom::flashTick);
    m_clock.start();
    m_carryWait.setSingleShot(true);
    m_carryWait.setTimerType(Qt::PreciseTimer);
    connect(&m_carryWait, &QTimer::timeout, this, &ZvTelecom::dispatchPending);
    connect(&m_client, &Socket::connected, this, &ZvTelecom::onConnected);
    connect(&m_client, &Socket::dataArrival, this, &ZvTelecom::onDataArrival);
    connect(&m_client, &Socket::closedByPeer, this, &ZvTelecom::connectionLost);
    connect(&m_client, &Socket::error, this, &ZvTelecom::connectionLost);
}

void ZvTelecom::start(const QString &host, int port)
{
    m_state.connectTries = 0;
    m_state.connectedOnce = 0;
    m_client.setRemoteHost(host);
    m_client.setRemotePort(port);
    m_client.connectToServer();
    if (m_state.connectedOnce == 0)
        m_loginCheck.start();
}

bool ZvTelecom::send(const QString &message)
{
    if (m_desktop.programEnded())
        return false;
    return m_client.sendData(message);
}

void ZvTelecom::setDispatcher(std::function<void(const Wire::ScannedBlock &)> dispatcher)
{
    m_dispatcher = std::move(dispatcher);
}

void ZvTelecom::onConnected()
{
    if (m_desktop.programEnded() || m_state.connectedOnce != 0)
        return;
    m_state.connectedOnce = 1;
    m_loginCheck.stop();
    Q_EMIT firstConnected();
}

void ZvTelecom::loginCheckTick()
{
    if (m_desktop.programEnded()) {
        m_loginCheck.stop();
        return;
    }
    if (m_state.connectedOnce != 0) {
        m_loginCheck.stop();
        return;
    }
    if (m_client.state() == Socket::kConnected)
        return; // the connect event is on its way
    if (m_state.connectTries > 1) {
        // Three attempts without an answer: give up without a word in a box.
        m_loginCheck.stop();
        m_client.close();
        sayWhyItEnds(QStringLiteral("the chat server at %1:%2 did not answer")
                         .arg(m_client.remoteHost())
                         .arg(m_client.remotePort()));
        m_desktop.endProgram(ExitStatus::kUnreachable);
        return;
    }
    ++m_state.connectTries;
    m_client.close();
    m_client.connectToServer();
}

void ZvTelecom::onDataArrival()
{
    // Under a message box the data waits unread; its time decides whether it completes what the
    // wire holds.
    if (!m_arrivalWaiting)
        m_arrivedAt = m_clock.elapsed();
    m_arrivalWaiting = true;
    dispatchPending();
}

bool ZvTelecom::carryDue() const
{
    const auto due = m_scanner.dueAt();
    return due && m_clock.elapsed() >= *due;
}

void ZvTelecom::armCarryWait()
{
    if (const auto due = m_scanner.dueAt())
        m_carryWait.start(int(std::clamp<qint64>(*due - m_clock.elapsed(), 0, Wire::Scanner::kCarryWaitMs)));
    else
        m_carryWait.stop();
}

bool ZvTelecom::workWaiting() const
{
    return m_arrivalWaiting || m_client.hasData() || carryDue();
}

void ZvTelecom::dispatchPending()
{
    // While a message box of the block being handled is open, what arrives waits for the block's
    // end; the socket reads no further than its bounded buffer meanwhile, so the server is held
    // back by the connection itself.
    if (m_desktop.programEnded())
        return;
    if (m_dispatching) {
        // The socket does not announce data again while its own announcement is being handled
        // (under a box of the block): what is found waiting as the held text falls due came in time.
        if (!m_arrivalWaiting && m_client.hasData() && m_scanner.dueAt()) {
            m_arrivalWaiting = true;
            m_arrivedAt = std::min(m_clock.elapsed(), *m_scanner.dueAt() - 1);
        }
        return;
    }
    m_dispatching = true;
    // One read per turn of the event loop: a server that keeps the socket full must not keep the
    // timers and the user's input waiting, so what is left is taken up on the next turn.
    if (workWaiting()) {
        Wire::ScannedBlock block;
        if (m_arrivalWaiting || m_client.hasData()) {
            const qint64 arrivedAt = m_arrivalWaiting ? m_arrivedAt : m_clock.elapsed();
            m_arrivalWaiting = false;
            block = m_scanner.feed(m_client.getData(), arrivedAt);
        } else {
            block = m_scanner.flush();
        }
        armCarryWait();
        if (m_dispatcher && !block.messages.empty())
            m_dispatcher(block);
    }
    m_dispatching = false;
    if (m_scanner.dueAt() && !m_carryWait.isActive())
        armCarryWait(); // the timer fired a moment early, or under a box
    // Whatever came or fell due while a message box was open is taken up on the next turn.
    if (!m_desktop.programEnded() && workWaiting())
        QMetaObject::invokeMethod(this, &ZvTelecom::dispatchPending, Qt::QueuedConnection);
}

void ZvTelecom::connectionLost()
{
    if (m_lost || m_desktop.programEnded())
        return;
    m_lost = true;
    m_loginCheck.stop();
    m_flashWindowTimer.stop();
    m_carryWait.stop();
    const QString server = QStringLiteral("%1:%2").arg(m_client.remoteHost()).arg(m_client.remotePort());
    if (m_state.connectedOnce != 0)
        sayWhyItEnds(QStringLiteral("the connection to the chat server at %1 was lost").arg(server));
    else if (m_client.remoteHost().isEmpty() || m_client.remotePort() <= 0)
        sayWhyItEnds(QStringLiteral("the web server at %1 named no chat server to connect to (\"%2\")")
                         .arg(m_state.apiUrl, server));
    else
        sayWhyItEnds(QStringLiteral("the chat server at %1 could not be reached").arg(server));
    m_desktop.messageBox(QStringLiteral("서버와 연결이 끊어졌습니다."), Desktop::Icon::Exclamation);
    m_desktop.endProgram(ExitStatus::kConnectionLost);
}

void ZvTelecom::closeAndEnd()
{
    m_loginCheck.stop();
    m_flashWindowTimer.stop();
    m_carryWait.stop();
    m_client.close();
    m_desktop.endProgram(0);
}

void ZvTelecom::startFlashing()
{
    if (!m_flashWindowTimer.isActive())
        m_flashWindowTimer.start();
}

void ZvTelecom::flashTick()
{
    if (m_state.notifyOff == 0 && !m_desktop.isProgramActive() && !m_desktop.programEnded()) {
        m_desktop.flashWindow(m_mainWindow);
        return;
    }
    m_flashWindowTimer.stop();
}
