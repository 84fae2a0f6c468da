/*
 * Makes the options and bus windows on first request and shows each over the window it was opened
 * from. Both are made with delete-on-close and held by QPointer, so closing one nulls its pointer
 * and the next setting() or bus() builds it again. The destructor deletes whichever still exists.
 * Every show applies the translucency option from the shared client state before the window
 * appears.
 */
#include "sidewindows.h"

#include "translucency.h"
#include "zvbus.h"
#include "zvlogin.h"
#include "zvsetting.h"

#include "desktop.h"
#include "vistaform.h"
#include "vistaparts.h"

#include <QShortcut>
#include <QWindow>

namespace {

// A side window is a dialog of the window it was opened from: the window manager keeps it above
// that window and leaves it out of the task bar. Escape closes it as its frame's close button does.
void belongTo(QWidget &window, VistaForm *frame)
{
    window.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    // Escape clicks the close button, so it takes the same delete-on-close path rather than a
    // plain hide.
    QObject::connect(escape, &QShortcut::activated, frame->closeButton(), &FaceButton::click);
}

void showOver(QWidget &window, QWidget *owner)
{
    // windowHandle() is null until winId() has made the native window, so both handles are made
    // before the transient parent is set.
    if (owner) {
        window.winId(); // makes the handle
        owner->winId();
        window.windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
    // Placed only when hidden, so a window already showing stays where it is.
    if (!window.isVisible())
        placeOnScreen(window);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

SideWindows::SideWindows(ClientState &state, SettingsStore &store, ZvEngine &engine, ZvTelecom &telecom)
    : m_state(state), m_store(store), m_engine(engine), m_telecom(telecom)
{}

SideWindows::~SideWindows()
{
    // A window that closed itself has already nulled its QPointer, and deleting null does nothing.
    delete m_setting.data();
    delete m_bus.data();
}

ZvSetting &SideWindows::setting()
{
    if (!m_setting) {
        m_setting = new ZvSetting(m_state, m_store, m_engine);
        m_setting->setAttribute(Qt::WA_DeleteOnClose);
        // m_clearChat is read at call time, so a setClearChat made after the window exists still
        // takes effect.
        m_setting->setClearChat([this] {
            if (m_clearChat)
                m_clearChat();
        });
        QObject::connect(m_setting, &ZvSetting::applied, m_setting, [this] { followTranslucency(); });
        belongTo(*m_setting, m_setting->frame());
    }
    return *m_setting;
}

ZvBus &SideWindows::bus()
{
    if (!m_bus) {
        m_bus = new ZvBus(m_telecom);
        m_bus->setAttribute(Qt::WA_DeleteOnClose);
        if (!m_districtNames.empty())
            m_bus->setDistrictNames(m_districtNames);
        belongTo(*m_bus, m_bus->frame());
    }
    return *m_bus;
}

void SideWindows::showSetting(QWidget *owner)
{
    ZvSetting &window = setting();
    ::followTranslucency(window, m_state);
    showOver(window, owner);
}

void SideWindows::showBus(QWidget *owner)
{
    ZvBus &window = bus();
    ::followTranslucency(window, m_state);
    showOver(window, owner);
}

void SideWindows::followTranslucency()
{
    if (m_login)
        ::followTranslucency(*m_login, m_state);
    if (m_setting)
        ::followTranslucency(*m_setting, m_state);
    if (m_bus)
        ::followTranslucency(*m_bus, m_state);
}
