#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

class ChatInput;
class ChatLog;
class Desktop;
class DrawEngine;

class StreetView;
class World;
class ZvEngine;
class ZvTelecom;
struct ClientState;

// The main window: the street on top, below it the panel with the interface buttons, the chat log
// and the chat input. It carries the street's public operations under their own names and sends
// what the user does to the server; what the server answers changes what is seen.
class ZvNavgtr : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kOuterWidth = 800;     // 12000 twips, frame included
    static constexpr int kMinInnerHeight = 569; // 8535 twips
    static constexpr int kPanelTop = 416;       // InterfaceBox
    static constexpr int kChatTop = 55;         // GameChat inside the panel
    static constexpr int kStripHeight = 25;     // chatbg
    static constexpr int kInputBelowStrip = 7;  // ChatInput below the top of chatbg

    ZvNavgtr(ClientState &state, Desktop &desktop, ZvTelecom &telecom, ZvEngine &engine, World &world,
             DrawEngine &drawEngine, QWidget *parent = nullptr);

    // The street's operations.
    void avatar_draw(const QString &draw_no, const QString &draw_name, const QString &draw_level, const QString &draw_x,
                     const QString &draw_y, const QString &draw_avatar, const QString &draw_avatar1,
                     const QString &draw_avatar2, const QString &draw_avatar3, const QString &draw_avatar4,
                     const QString &draw_avatar5, const QString &draw_stand);
    void item_draw(const QString &draw_no, const QString &draw_img, const QString &draw_name, const QString &draw_x,
                   const QString &draw_y);
    void item_hide(const QString &draw_no);
    void avatar_close(const QString &draw_no);

    World &world() { return m_world; }
    StreetView *gameSpace() const { return m_gameSpace; }
    ChatLog *gameChat() const { return m_gameChat; }
    ChatInput *chatInput() const { return m_chatInput; }
    QWidget *interfaceBox() const { return m_interfaceBox; }
    QWidget *chatStrip() const { return m_chatbg; }
    QLabel *interfaceButton(int index) const;
    QLabel *counterLabel() const { return m_counter; }
    QTimer &chatHide() { return m_chatHide; }

    // The server's switches of the panel.
    void setBusSignVisible(bool visible);
    void setInterfaceButtonVisible(int index, bool visible);
    void setCounter(const QString &caption);

    // Windows the panel opens, and the options window's chat-recording box.
    void setOpenSettings(std::function<void()> open) { m_openSettings = std::move(open); }
    void setOpenBus(std::function<void()> open) { m_openBus = std::move(open); }
    void setRecordingBox(std::function<void(int)> set) { m_setRecordingBox = std::move(set); }

    // The button handlers, as a click runs them.
    void walk(float x, float y);
    // A walk from the keyboard on the street, which keeps the focus.
    void walkFromKeyboard(float x, float y);
    void holdItem(int slot);
    void pressInterfaceButton(int index);
    // A line the server passes on from someone on the street; the user's own tells who the user is.
    void lineSaid(const QString &name, const QString &text);
    void toggleBroadcast();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void chatKeyDown(int key, Qt::KeyboardModifiers modifiers, bool keypad);
    void applySizeRules();
    void layOutPanel();
    void focusChatInput();
    void refuseMaximise();
    bool fillsScreenHeight() const;
    void keepNormalGeometry();
    void placeWithItsFrame();
    void setKeyboardOrder();

    ClientState &m_state;
    Desktop &m_desktop;
    ZvTelecom &m_telecom;
    ZvEngine &m_engine;
    World &m_world;
    DrawEngine &m_drawEngine;
    std::function<void()> m_openSettings;
    std::function<void()> m_openBus;
    std::function<void(int)> m_setRecordingBox;

    StreetView *m_gameSpace;
    QWidget *m_interfaceBox;
    std::array<QLabel *, 6> m_buttons{};
    QLabel *m_counter;
    ChatLog *m_gameChat;
    QLabel *m_chatbg;
    ChatInput *m_chatInput;
    QTimer m_chatHide;
    bool m_resizing = false;
    QRect m_normalGeometry; // where the window was before a maximise request, and goes back to
    QElapsedTimer m_refusedMaximise;
    bool m_placedWithFrame = false;
    int m_pressedButton = -1; // the interface button the left button went down on
    QString m_lineSent;       // the user's last line, until the server passes it on
};
