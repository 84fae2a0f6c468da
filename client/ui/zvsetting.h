#pragma once

#include <QWidget>
#include <array>
#include <functional>

class Command;
class QCheckBox;
class VistaForm;
class QLabel;
class SettingsStore;
class ZvEngine;
struct ClientState;

// The options window: sound effects, music, translucent windows, chat recording, notifications.
// Four of the five choices persist in the settings store under section "Position"; the chat
// recording choice lasts one run.
class ZvSetting : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 298;
    static constexpr int kHeight = 332;

    ZvSetting(ClientState &state, SettingsStore &store, ZvEngine &engine, QWidget *parent = nullptr);

    // Check1 .. Check5 (n = 1..5).
    QCheckBox *check(int n) const;
    Command *clearChatButton() const { return m_clearChat; }
    Command *resetButton() const { return m_reset; }
    Command *applyButton() const { return m_apply; }
    Command *closeButton() const { return m_close; }
    VistaForm *frame() const { return m_frame; }

    // Empties the main window's chat log; wired by whoever owns the log.
    void setClearChat(std::function<void()> clearChat) { m_clearChatLog = std::move(clearChat); }

    // The store's values into the check boxes, then the check boxes into the shared values.
    void loadOptions();
    // Music change, the shared values, the store, then hidden.
    void apply();
    // The defaults (chat recording untouched), then apply.
    void reset();

Q_SIGNALS:
    // Options were applied; windows that follow them (translucency) look again.
    void applied();

private:
    ClientState &m_state;
    SettingsStore &m_store;
    ZvEngine &m_engine;
    std::function<void()> m_clearChatLog;
    VistaForm *m_frame;
    QLabel *m_body;
    std::array<QCheckBox *, 5> m_checks{};
    Command *m_clearChat;
    Command *m_reset;
    Command *m_apply;
    Command *m_close;
};
