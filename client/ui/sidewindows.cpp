#include "sidewindows.h"

#include "translucency.h"
#include "zvbus.h"
#include "zvlogin.h"
#include "zvsetting.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

void showCentred(QWidget &window)
{
    if (!window.isVisible()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            window.move(screen->availableGeometry().center() - window.rect().center());
    }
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
    delete m_setting.data();
    delete m_bus.data();
}

ZvSetting &SideWindows::setting()
{
    if (!m_setting) {
        m_setting = new ZvSetting(m_state, m_store, m_engine);
        m_setting->setAttribute(Qt::WA_DeleteOnClose);
        m_setting->setClearChat([this] {
            if (m_clearChat)
                m_clearChat();
        });
        QObject::connect(m_setting, &ZvSetting::applied, m_setting, [this] { followTranslucency(); });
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
    }
    return *m_bus;
}

void SideWindows::showSetting()
{
    ZvSetting &window = setting();
    ::followTranslucency(window, m_state);
    showCentred(window);
}

void SideWindows::showBus()
{
    ZvBus &window = bus();
    ::followTranslucency(window, m_state);
    showCentred(window);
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
