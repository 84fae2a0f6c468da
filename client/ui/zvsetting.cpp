/*
 * Runs the options window: five check boxes and four buttons sit on a borderless frame whose size
 * the window takes. loadOptions fills the boxes from the settings store and then copies them into
 * the shared ClientState. apply carries the boxes into the music player, the shared values and the
 * store, then hides the window and emits applied; reset sets defaults and goes through apply. The
 * clear-chat button only calls whatever callback setClearChat installed.
 */
#include "zvsetting.h"

#include "accessibility.h"
#include "answers.h"
#include "artwork.h"
#include "clientstate.h"
#include "command.h"
#include "mediaplayer.h"
#include "settingsstore.h"
#include "vistaform.h"
#include "zvengine.h"

#include <QCheckBox>
#include <QLabel>

namespace {

// Stored keys are the check numbers as text, "1", "2", "3" and "5"; box 4 has no key.
const QString kSection = QStringLiteral("Position");

struct CheckPlace
{
    const char *name;
    QRect rect;
    const char16_t *caption;
};

// Row i becomes Check(i + 1), so the table order is the order check(n) relies on.
constexpr CheckPlace kChecks[] = {
    {"Check1", {56, 136, 137, 25}, u"효과음 켜기"},       {"Check2", {56, 160, 209, 25}, u"배경음악 켜기"},
    {"Check3", {56, 184, 97, 25}, u"반투명창 켜기"},      {"Check4", {56, 208, 145, 25}, u"대화기록 하지않기"},
    {"Check5", {56, 232, 145, 25}, u"알림신청 받지않기"},
};

Command *makeButton(QWidget *parent, const char *name, const QRect &rect, const QString &caption)
{
    auto *button = new Command(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(rect);
    return button;
}

// Gives 1 or 0, the form both the store and ClientState's int fields hold.
int checkValue(const QCheckBox *box)
{
    return box->isChecked() ? 1 : 0;
}

} // namespace

ZvSetting::ZvSetting(ClientState &state, SettingsStore &store, ZvEngine &engine, QWidget *parent)
    : QWidget(parent), m_state(state), m_store(store), m_engine(engine)
{
    setObjectName(QStringLiteral("ZvSetting"));
    setWindowTitle(QStringLiteral("환경설정"));
    // Borderless in its own frame, which it takes its size from; never resized by its edges.
    VistaForm::addMoveEnable(this, QStringLiteral("False"));
    // The frame is built at kWidth by kHeight first; the window then fixes itself to the frame's
    // resulting size.
    m_frame = new VistaForm(this, QSize(kWidth, kHeight));
    setFixedSize(m_frame->size());
    m_body = new QLabel(m_frame);
    m_body->setObjectName(QStringLiteral("Image1"));
    m_body->setGeometry(7, 35, 284, 206);
    m_body->setPixmap(QPixmap::fromImage(Artwork::settingsBody()));
    Accessibility::setDecoration(m_body);

    for (int i = 0; i < 5; ++i) {
        auto *box = new QCheckBox(QString::fromUtf16(kChecks[i].caption), m_frame);
        box->setObjectName(QString::fromLatin1(kChecks[i].name));
        box->setGeometry(kChecks[i].rect);
        // Black text on white over the box's whole height, also where it reaches past the artwork.
        box->setStyleSheet(QStringLiteral("QCheckBox { color: black; background-color: white; }"));
        m_checks[std::size_t(i)] = box;
    }
    m_clearChat = makeButton(m_frame, "clear_chat", {16, 264, 97, 25}, QStringLiteral("대화기록 삭제"));
    m_reset = makeButton(m_frame, "view_clear", {16, 288, 97, 25}, QStringLiteral("초기화"));
    m_apply = makeButton(m_frame, "view_apply", {152, 288, 65, 25}, QStringLiteral("적용"));
    m_close = makeButton(m_frame, "view_close", {216, 288, 65, 25}, QStringLiteral("닫기"));

    // The log empties as the button goes down, before it is released.
    connect(m_clearChat, &Command::mouseDown, this, [this] {
        if (m_clearChatLog)
            m_clearChatLog();
    });
    connect(m_reset, &Command::clicked, this, &ZvSetting::reset);
    connect(m_apply, &Command::clicked, this, &ZvSetting::apply);
    connect(m_close, &Command::clicked, this, &QWidget::hide);
}

QCheckBox *ZvSetting::check(int n) const
{
    // Any n outside 1..5 gives nullptr; every call in this file passes 1..5, so the results are
    // dereferenced without a check.
    return (n >= 1 && n <= 5) ? m_checks[std::size_t(n - 1)] : nullptr;
}

void ZvSetting::loadOptions()
{
    // A stored value that is not a whole number leaves its box as it is.
    const Answers::StoredOptions stored = Answers::readOptions(
        [this](const QString &key, const QString &fallback) { return m_store.value(kSection, key, fallback); });
    const auto set = [](QCheckBox *box, std::optional<bool> on) {
        if (on)
            box->setChecked(*on);
    };
    set(check(1), stored.sound);
    set(check(2), stored.music);
    set(check(3), stored.translucent);
    // Box 4 is cleared on every load, so chatRecordOff is 0 at the start of each run whatever was
    // set before.
    check(4)->setChecked(false);
    set(check(5), stored.notifyOff);

    // musicOn is a bool taken straight from the box; the other four are stored as 1 or 0.
    m_state.musicOn = check(2)->isChecked();
    m_state.soundOn = checkValue(check(1));
    m_state.translucentOn = checkValue(check(3));
    m_state.chatRecordOff = checkValue(check(4));
    m_state.notifyOff = checkValue(check(5));
}

void ZvSetting::apply()
{
    // 1. Music change.
    const bool musicWanted = check(2)->isChecked();
    // The player is touched only when the choice changes. For example, music on, box unchecked and
    // a broadcast playing: the player is left running for the stream, yet musicOn still becomes
    // false below.
    if (m_state.musicOn != musicWanted) {
        if (musicWanted) {
            m_state.musicOn = true;
            m_engine.bgm_play();
        } else if (!m_state.castPlaying) {
            m_engine.music().stop();
        }
    }
    // 2, 3. The shared values.
    m_state.musicOn = musicWanted;
    m_state.soundOn = checkValue(check(1));
    m_state.translucentOn = checkValue(check(3));
    m_state.chatRecordOff = checkValue(check(4));
    m_state.notifyOff = checkValue(check(5));
    // 4. The store.
    m_store.setValue(kSection, QStringLiteral("1"), QString::number(checkValue(check(1))));
    m_store.setValue(kSection, QStringLiteral("2"), QString::number(checkValue(check(2))));
    m_store.setValue(kSection, QStringLiteral("3"), QString::number(checkValue(check(3))));
    m_store.setValue(kSection, QStringLiteral("5"), QString::number(checkValue(check(5))));
    // 5. Done.
    hide();
    // Emitted after the values are set and the window is hidden, so listeners read the new state.
    Q_EMIT applied();
}

void ZvSetting::reset()
{
    // Defaults: sound, music and translucency on, notifications allowed; box 4 keeps its state.
    // apply then stores them and hides the window.
    check(1)->setChecked(true);
    check(2)->setChecked(true);
    check(3)->setChecked(true);
    check(5)->setChecked(false);
    apply();
}
