#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <map>

class QWidget;
class SettingsStore;
class ZvBus;
class ZvEngine;
class ZvLogin;
class ZvSetting;
class ZvTelecom;
struct ClientState;

// The options and bus windows, made when first needed. Closing one with its frame's close button
// (or Escape) unloads it; the next opening makes it afresh (the options then come up clear until
// applied, as the store is read only at startup). Their own buttons only hide them. Each belongs to
// the window that opened it: it stays above that window and has no task-bar entry of its own.
class SideWindows
{
public:
    SideWindows(ClientState &state, SettingsStore &store, ZvEngine &engine, ZvTelecom &telecom);
    ~SideWindows();
    SideWindows(const SideWindows &) = delete;
    SideWindows &operator=(const SideWindows &) = delete;

    // The login window follows the translucency option with the others.
    void setLogin(ZvLogin *login) { m_login = login; }
    void setClearChat(std::function<void()> clearChat) { m_clearChat = std::move(clearChat); }
    // The names the bus map writes over its areas.
    void setDistrictNames(std::map<int, QString> names) { m_districtNames = std::move(names); }

    // The window, made hidden when it does not exist.
    ZvSetting &setting();
    ZvBus &bus();
    bool hasSetting() const { return !m_setting.isNull(); }
    bool hasBus() const { return !m_bus.isNull(); }

    // `owner`: the window the person opened it from.
    void showSetting(QWidget *owner = nullptr);
    void showBus(QWidget *owner = nullptr);
    // Every side window takes the translucency option's current value.
    void followTranslucency();

private:
    ClientState &m_state;
    SettingsStore &m_store;
    ZvEngine &m_engine;
    ZvTelecom &m_telecom;
    std::function<void()> m_clearChat;
    std::map<int, QString> m_districtNames;
    QPointer<ZvLogin> m_login;
    QPointer<ZvSetting> m_setting;
    QPointer<ZvBus> m_bus;
};
