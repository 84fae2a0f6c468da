#pragma once

#include "http.h"
#include "notifications.h"
#include "socket.h"
#include "wire.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

struct ClientState;
class Desktop;

// The chat connection for the program's whole life: one socket, the connect retries, the handling
// of what arrives, the end when the server goes away, and the window flashing the server can ask
// for. It also carries the blocking web fetch the client's windows use.
class ZvTelecom : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRetryIntervalMs = 500;
    static constexpr int kFlashIntervalMs = 1000;
    ZvTelecom(ClientState &state, Desktop &desktop, QObject *parent = nullptr);

    Socket &client() { return m_client; }
    Http &inet() { return m_inet; }
    QTimer &loginCheck() { return m_loginCheck; }
    QTimer &flashWindowTimer() { return m_flashWindowTimer; }
    // Runs while the wire holds the end of an arrival for the rest of it.
    QTimer &carryWait() { return m_carryWait; }

    // Sets the address and makes the first attempt; the retry tick takes over until connected.
    void start(const QString &host, int port);

    // Sends one message; while the connection is not open the message is dropped and false returned.
    bool send(const QString &message);

    // Called with every block that arrives, messages in order. A message box shown by the handler
    // waits for the user; data arriving meanwhile is handled after the block.
    void setDispatcher(std::function<void(const Wire::ScannedBlock &)> dispatcher);

    // The window that flashes on the server's request, and comes to the front from a notification.
    void setMainWindow(QWidget *window)
    {
        m_mainWindow = window;
        m_calls.setWindow(window);
    }

    // A window of the program was closed: close the socket and end the program, no message.
    void closeAndEnd();

    // The retry tick of login_check.
    void loginCheckTick();
    // One tick of FlashWindowTimer.
    void flashTick();
    // The server's "$Flash".
    void startFlashing();
    // A call, told by a desktop notification to a user who is not looking: the street's name and
    // the line that came with the call.
    void announceCall(const QString &street, const QString &line) { m_calls.call(street, line); }
    CallNotifier &callNotifier() { return m_calls; }

Q_SIGNALS:
    // The first successful connect: time to show the login window.
    void firstConnected();

private:
    void onConnected();
    void onDataArrival();
    // Handles arrivals (and held text whose wait is over) until nothing is waiting. A message box of
    // a handler holds the rest until it is closed.
    void dispatchPending();
    bool carryDue() const;
    void armCarryWait();
    bool workWaiting() const;
    void connectionLost();

    ClientState &m_state;
    Desktop &m_desktop;
    Socket m_client;
    Http m_inet;
    QTimer m_loginCheck;
    QTimer m_flashWindowTimer;
    QTimer m_carryWait;
    QElapsedTimer m_clock;
    Wire::Scanner m_scanner;
    std::function<void(const Wire::ScannedBlock &)> m_dispatcher;
    QPointer<QWidget> m_mainWindow;
    CallNotifier m_calls;
    bool m_dispatching = false;
    bool m_arrivalWaiting = false;
    qint64 m_arrivedAt = 0; // when the oldest unread data came
    bool m_lost = false;
};
