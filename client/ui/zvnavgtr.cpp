#include "zvnavgtr.h"

#include "accessibility.h"
#include "answers.h"
#include "artwork.h"
#include "bgrcolour.h"
#include "chatinput.h"
#include "chatlog.h"
#include "clientstate.h"
#include "desktop.h"
#include "drawengine.h"
#include "focusstop.h"
#include "http.h"
#include "mediaplayer.h"
#include "streetview.h"
#include "wire.h"
#include "world.h"
#include "zvengine.h"
#include "zvtelecom.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <cmath>
#include <utility>

namespace {

struct ButtonPlace
{
    QRect rect;
    const char16_t *caption;
};

// interface_button(0) .. (5): settings, home page, broadcast, sale, enter, exit.
constexpr ButtonPlace kButtons[] = {
    {{8, 8, 67, 30}, u"환경설정"}, {{80, 8, 67, 29}, u"홈페이지"}, {{224, 8, 67, 29}, u""},
    {{152, 8, 67, 29}, u"판매"},   {{512, 8, 67, 29}, u"입장"},    {{584, 8, 67, 29}, u"퇴장"},
};

const QColor kRecordingNotice(148, 255, 0);

} // namespace

ZvNavgtr::ZvNavgtr(ClientState &state, Desktop &desktop, ZvTelecom &telecom, ZvEngine &engine, World &world,
                   DrawEngine &drawEngine, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_state(state), m_desktop(desktop), m_telecom(telecom), m_engine(engine), m_world(world), m_drawEngine(drawEngine)
{
    setObjectName(QStringLiteral("ZvNavgtr"));
    setWindowTitle(QStringLiteral("Velko"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(33, 69, 33));
    setPalette(palette);
    resize(793, 568);
    Accessibility::describe(this, {.role = QAccessible::Window});

    // The street.
    m_gameSpace = new StreetView(m_world, this);
    m_gameSpace->move(0, 0);
    connect(m_gameSpace, &StreetView::walkClicked, this, &ZvNavgtr::walk);
    connect(m_gameSpace, &StreetView::walkKeyed, this, &ZvNavgtr::walkFromKeyboard);
    connect(m_gameSpace, &StreetView::itemClicked, this, &ZvNavgtr::holdItem);
    connect(m_gameSpace, &StreetView::busSignClicked, this, [this] {
        if (m_openBus)
            m_openBus();
    });
    connect(&m_drawEngine, &DrawEngine::presented, m_gameSpace, &StreetView::present);
    connect(&m_world, &World::bannerChanged, m_gameSpace, &StreetView::updateAlert);

    // The panel, back to front: chatbg, Interface_Bn, buttons, GameChat and ChatInput on top.
    m_interfaceBox = new QWidget(this);
    m_interfaceBox->setObjectName(QStringLiteral("InterfaceBox"));
    m_interfaceBox->setGeometry(0, kPanelTop, 833, 153);
    m_interfaceBox->setAutoFillBackground(true);
    QPalette panelPalette = m_interfaceBox->palette();
    panelPalette.setColor(QPalette::Window, QColor(33, 69, 33));
    m_interfaceBox->setPalette(panelPalette);
    m_interfaceBox->setFocusPolicy(Qt::ClickFocus);
    m_interfaceBox->installEventFilter(this);
    auto *row = new QLabel(m_interfaceBox);
    row->setPixmap(QPixmap::fromImage(Artwork::panelRow()));
    row->setGeometry(0, 0, 800, 75);
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    Accessibility::setDecoration(row);

    m_chatbg = new QLabel(m_interfaceBox);
    m_chatbg->setObjectName(QStringLiteral("chatbg"));
    m_chatbg->setPixmap(QPixmap::fromImage(Artwork::chatStrip()));
    m_chatbg->setGeometry(0, 128, 800, kStripHeight);
    m_chatbg->setAttribute(Qt::WA_TransparentForMouseEvents);
    Accessibility::setDecoration(m_chatbg);

    m_counter = new QLabel(QStringLiteral("0"), m_interfaceBox);
    m_counter->setObjectName(QStringLiteral("Interface_Bn"));
    m_counter->setGeometry(690, 18, 82, 15);
    QFont counterFont = m_world.font().bold();
    m_counter->setFont(counterFont);
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_counter->setStyleSheet(QStringLiteral("color: black;"));
    // Read as what it counts: the stars earned by selling what was picked up on the street.
    Accessibility::describe(m_counter, {.role = QAccessible::StaticText, .name = [this]() -> QString {
                                            return u"모은 별 " + m_counter->text();
                                        }});

    for (int i : {0, 1, 2, 3, 4, 5}) {
        auto *button = new QLabel(m_interfaceBox);
        button->setObjectName(QStringLiteral("interface_button_%1").arg(i));
        button->setGeometry(kButtons[i].rect);
        button->setCursor(Qt::PointingHandCursor);
        button->installEventFilter(this);
        // The broadcast button is named by what a press does next.
        const auto name = [this, i] {
            if (i == 2)
                return m_state.castPlaying ? QStringLiteral("방송 끄기") : QStringLiteral("방송 켜기");
            return QString::fromUtf16(kButtons[i].caption);
        };
        Accessibility::setPushButton(
            button, [this, i] { pressInterfaceButton(i); }, name);
        new FocusStop(button, [this, i] { pressInterfaceButton(i); });
        m_buttons[std::size_t(i)] = button;
    }
    for (int i : {0, 1, 3, 4, 5})
        m_buttons[std::size_t(i)]->setPixmap(QPixmap::fromImage(
            Artwork::panelButton(QString::fromUtf16(kButtons[i].caption), kButtons[i].rect.height())));
    m_buttons[2]->setPixmap(QPixmap::fromImage(m_world.res().castOn()));
    m_buttons[4]->hide();
    m_buttons[5]->hide();
    for (int i : {0, 1, 2, 3, 4, 5})
        m_buttons[std::size_t(i)]->raise();

    m_chatInput = new ChatInput(m_interfaceBox);
    m_chatInput->setGeometry(23, 128 + kInputBelowStrip, 753, 16);
    connect(m_chatInput, &ChatInput::keyDown, this, &ZvNavgtr::chatKeyDown);

    m_gameChat = new ChatLog(m_interfaceBox);
    m_gameChat->setGeometry(4, kChatTop, 789, 68);
    m_gameChat->setFocusPolicy(Qt::StrongFocus);

    // Bubbles and the notice banner age once every 100 ms for as long as the window exists.
    m_chatHide.setInterval(100);
    connect(&m_chatHide, &QTimer::timeout, &m_world, &World::chatHideTick);
    m_chatHide.start();

    setFocusProxy(m_chatInput);
    setKeyboardOrder();
    layOutPanel();
    placeOnScreen(*this);
}

QLabel *ZvNavgtr::interfaceButton(int index) const
{
    return (index >= 0 && index < 6) ? m_buttons[std::size_t(index)] : nullptr;
}

// ---- the street's operations --------------------------------------------------------------

void ZvNavgtr::avatar_draw(const QString &draw_no, const QString &draw_name, const QString &draw_level,
                           const QString &draw_x, const QString &draw_y, const QString &draw_avatar,
                           const QString &draw_avatar1, const QString &draw_avatar2, const QString &draw_avatar3,
                           const QString &draw_avatar4, const QString &draw_avatar5, const QString &draw_stand)
{
    // Only while a walk of the user's waits for its answer is it worth knowing who moved where.
    int slot = -1;
    std::optional<QPointF> before;
    if (m_gameSpace->awaitsWalkAnswer()) {
        bool slotOk = false;
        slot = draw_no.toInt(&slotOk);
        if (!slotOk || slot < 0 || slot >= World::kSlotCount)
            slot = -1;
        else
            before = StreetView::standing(m_world.avatar(slot));
    }
    m_world.avatar_draw(draw_no, draw_name, draw_level, draw_x, draw_y, draw_avatar, draw_avatar1, draw_avatar2,
                        draw_avatar3, draw_avatar4, draw_avatar5, draw_stand);
    m_gameSpace->bringWalkToFront();
    if (slot >= 0)
        m_gameSpace->avatarDrawn(slot, before);
}

void ZvNavgtr::item_draw(const QString &draw_no, const QString &draw_img, const QString &draw_name,
                         const QString &draw_x, const QString &draw_y)
{
    m_world.item_draw(draw_no, draw_img, draw_name, draw_x, draw_y);
}

void ZvNavgtr::item_hide(const QString &draw_no)
{
    m_world.item_hide(draw_no);
}

void ZvNavgtr::avatar_close(const QString &draw_no)
{
    m_world.avatar_close(draw_no);
}

// ---- the server's switches -------------------------------------------------------------------

void ZvNavgtr::setBusSignVisible(bool visible)
{
    m_gameSpace->setBusSignVisible(visible);
}

void ZvNavgtr::setInterfaceButtonVisible(int index, bool visible)
{
    if (QLabel *button = interfaceButton(index))
        button->setVisible(visible);
}

void ZvNavgtr::setCounter(const QString &caption)
{
    // The 82-pixel counter shows the start of a caption; a label lays out all it holds.
    m_counter->setText(caption.left(StreetFont::kLongText));
    Accessibility::nameChanged(m_counter);
}

// ---- what the user does ----------------------------------------------------------------------

void ZvNavgtr::walk(float x, float y)
{
    m_telecom.send(Wire::walk(x, y));
    focusChatInput();
}

void ZvNavgtr::lineSaid(const QString &name, const QString &text)
{
    if (!m_lineSent.isEmpty() && text == m_lineSent) {
        m_gameSpace->ownNameHeard(name);
        m_lineSent.clear();
    }
}

void ZvNavgtr::walkFromKeyboard(float x, float y)
{
    m_telecom.send(Wire::walk(x, y));
}

void ZvNavgtr::holdItem(int slot)
{
    if (slot < 0 || slot >= World::kSlotCount)
        return;
    const ItemSlot &item = m_world.item(slot);
    m_telecom.send(Wire::hold(slot, item.x, item.y));
}

void ZvNavgtr::pressInterfaceButton(int index)
{
    switch (index) {
    case 0:
        if (m_openSettings)
            m_openSettings();
        break;
    case 1:
        m_engine.browser_open(m_engine.weblogin_url(m_state.siteUrl));
        break;
    case 2:
        toggleBroadcast();
        break;
    case 3:
        m_telecom.send(Wire::sale());
        break;
    case 4:
        m_telecom.send(Wire::enter());
        break;
    case 5:
        m_telecom.send(Wire::exit());
        break;
    default:
        break;
    }
}

void ZvNavgtr::toggleBroadcast()
{
    MediaPlayer &music = m_engine.music();
    Http &inet = m_telecom.inet();
    if (!m_state.castPlaying) {
        // 1. The server hears first, so its view follows the button even if the stream fails.
        m_telecom.send(Wire::castOn());
        // 2, 3. The button now switches off.
        m_buttons[2]->setPixmap(QPixmap::fromImage(m_world.res().castOff()));
        m_state.castPlaying = true;
        Accessibility::nameChanged(m_buttons[2]);
        // 4. The background music stops.
        music.close();
        // 5. Volume: the whole part of the answer.
        if (const auto answer = inet.get(m_state.apiUrl + u"velko.php?cast=volum")) {
            if (const auto volume = Answers::castVolume(*answer))
                music.setVolume(*volume);
        }
        // 6, 7. The stream.
        if (const auto url = inet.get(m_state.apiUrl + u"velko.php?cast=url"))
            music.setUrl(Answers::castUrl(*url));
        music.play();
        return;
    }
    // 1 - 3. Off.
    m_telecom.send(Wire::castOff());
    m_buttons[2]->setPixmap(QPixmap::fromImage(m_world.res().castOn()));
    m_state.castPlaying = false;
    Accessibility::nameChanged(m_buttons[2]);
    // 4. Back to the street's music, or silence.
    if (m_state.musicOn)
        m_engine.bgm_play();
    else
        music.close();
}

void ZvNavgtr::chatKeyDown(int key, Qt::KeyboardModifiers modifiers, bool keypad)
{
    // 1. Send.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_chatInput->text().isEmpty()) {
        const QString line = m_chatInput->text();
        m_chatInput->clear();
        m_chatInput->repaint(); // the box shows empty before the line goes out
        m_telecom.send(Wire::talk(line));
        m_lineSent = line;
    }
    // 2. Recording switch: Ctrl alone with the 1 of the main keyboard.
    if (modifiers == Qt::ControlModifier && key == Qt::Key_1 && !keypad) {
        m_gameChat->setBold(false);
        m_gameChat->caretToEnd();
        m_gameChat->setColour(kRecordingNotice);
        m_gameChat->insert(QStringLiteral("\r\n"));
        if (m_state.chatRecordOff == 0) {
            m_gameChat->insert(
                QStringLiteral("[기능설정] 대화 기록을 멈추었습니다. 지금부터의 대화는 기록되지 않습니다."));
            m_state.chatRecordOff = 1;
        } else {
            m_gameChat->insert(QStringLiteral(
                "[기능설정] 다시 대화를 기록합니다. 지금부터의 대화는 기록되고, 다시 확인할 수 있습니다."));
            m_state.chatRecordOff = 0;
        }
        if (m_setRecordingBox)
            m_setRecordingBox(m_state.chatRecordOff);
    }
    // Finding in the log from where the typing is.
    if (modifiers == Qt::ControlModifier && key == Qt::Key_F)
        m_gameChat->openFind();
}

void ZvNavgtr::focusChatInput()
{
    m_chatInput->setFocus(Qt::OtherFocusReason);
}

// ---- the window ------------------------------------------------------------------------------

void ZvNavgtr::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applySizeRules();
    keepNormalGeometry();
}

void ZvNavgtr::keepNormalGeometry()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    // A window manager may send the maximised place and size before it says the window is
    // maximised, or after the window has refused: a window that fills the screen's height is not
    // where the person put it.
    const bool fills = fillsScreenHeight();
    if (fills && m_normalGeometry.isValid() && m_refusedMaximise.isValid() && m_refusedMaximise.elapsed() < 1000) {
        QTimer::singleShot(0, this, [this] { setGeometry(m_normalGeometry); });
        return;
    }
    if (!fills || !m_normalGeometry.isValid())
        m_normalGeometry = geometry();
}

bool ZvNavgtr::fillsScreenHeight() const
{
    const QScreen *here = screen();
    return here && frameGeometry().height() >= here->availableGeometry().height();
}

void ZvNavgtr::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The frame is known only once the window is on the screen (and may arrive a moment later,
    // with a move): the width is measured again then.
    applySizeRules();
}

void ZvNavgtr::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (frameGeometry().width() != kOuterWidth)
        applySizeRules();
    keepNormalGeometry();
    placeWithItsFrame();
}

void ZvNavgtr::applySizeRules()
{
    // 1. The frame's share of the outer width.
    const QRect outer = frameGeometry();
    const int frameWidth = std::max(0, outer.width() - width());
    const int innerWidth = kOuterWidth - frameWidth;
    if (!m_resizing && !isMinimized()) {
        m_resizing = true;
        setMinimumSize(innerWidth, kMinInnerHeight);
        setMaximumWidth(innerWidth);
        // 2, 3. The width is held; the height never goes below the minimum.
        if (width() != innerWidth || height() < kMinInnerHeight)
            resize(innerWidth, std::max(height(), kMinInnerHeight));
        m_resizing = false;
    }
    // 4. The panel reaches the bottom; the log takes the height gained.
    if (height() >= kMinInnerHeight)
        layOutPanel();
}

void ZvNavgtr::layOutPanel()
{
    const int panelHeight = std::max(0, height() - kPanelTop);
    m_interfaceBox->resize(m_interfaceBox->width(), panelHeight);
    const int stripTop = panelHeight - kStripHeight;
    m_chatbg->move(m_chatbg->x(), stripTop);
    m_gameChat->resize(m_gameChat->width(), std::max(0, stripTop - kChatTop));
    m_chatInput->move(m_chatInput->x(), stripTop + kInputBelowStrip);
}

void ZvNavgtr::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        refuseMaximise();
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        placeWithItsFrame();
        focusChatInput();
    }
}

// Placed before it showed, the window was measured without the frame the window manager adds (and
// some take the place for the inside's): once the frame is known, the title bar is brought onto the
// screen if it is not, or the whole window where it would fit.
void ZvNavgtr::placeWithItsFrame()
{
    const QRect frame = frameGeometry();
    if (m_placedWithFrame || !isVisible() || frame == geometry() || !screen())
        return;
    m_placedWithFrame = true;
    const QRect available = screen()->availableGeometry();
    const bool fits = frame.width() <= available.width() && frame.height() <= available.height();
    if (!available.contains(frame.topLeft()) || (fits && !available.contains(frame)))
        placeOnScreen(*this);
}

// The window offers no maximise, yet a window manager may maximise it anyway (a double-click on the
// title bar, a key): it goes back to the place and size it had.
void ZvNavgtr::refuseMaximise()
{
    // Once the window system has finished the change it announced.
    QTimer::singleShot(0, this, [this] {
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            return;
        m_refusedMaximise.start();
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        if (m_normalGeometry.isValid())
            setGeometry(m_normalGeometry);
    });
}

bool ZvNavgtr::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_interfaceBox && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn)) {
        focusChatInput();
        return event->type() == QEvent::MouseButtonPress;
    }
    // A button acts on a click: the left button down and up on it, once also for a double-click,
    // whose second press starts nothing.
    for (int i = 0; i < 6; ++i) {
        if (watched != m_buttons[std::size_t(i)])
            continue;
        const auto *mouse = dynamic_cast<const QMouseEvent *>(event);
        if (!mouse)
            break;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton)
                m_pressedButton = i;
            return true;
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::MouseButtonRelease:
            if (mouse->button() == Qt::LeftButton && std::exchange(m_pressedButton, -1) == i &&
                m_buttons[std::size_t(i)]->rect().contains(mouse->position().toPoint()))
                pressInterfaceButton(i);
            return true;
        default:
            return QWidget::eventFilter(watched, event);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ZvNavgtr::setKeyboardOrder()
{
    // Tab: the chat input, the log, the street, the panel's buttons as they show, the bus sign.
    m_gameChat->setTabChangesFocus(true);
    QWidget *previous = m_chatInput;
    for (QWidget *next : {static_cast<QWidget *>(m_gameChat), static_cast<QWidget *>(m_gameSpace)}) {
        setTabOrder(previous, next);
        previous = next;
    }
    // The buttons left to right, as they stand: sale lies left of the broadcast button.
    for (const int index : {0, 1, 3, 2, 4, 5}) {
        setTabOrder(previous, m_buttons[std::size_t(index)]);
        previous = m_buttons[std::size_t(index)];
    }
    setTabOrder(previous, m_gameSpace->busSign());
}

void ZvNavgtr::keyPressEvent(QKeyEvent *event)
{
    // Escape, wherever the focus is in the window, goes back to typing.
    if (event->key() == Qt::Key_Escape) {
        focusChatInput();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZvNavgtr::closeEvent(QCloseEvent *event)
{
    event->accept();
    m_telecom.closeAndEnd();
}
