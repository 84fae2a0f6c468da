#include "dispatcher.h"

#include "chatlog.h"
#include "clientstate.h"
#include "desktop.h"
#include "noticeview.h"
#include "soundplayer.h"
#include "world.h"
#include "zvengine.h"
#include "zvlogin.h"
#include "zvnavgtr.h"
#include "zvtelecom.h"

#include <QLineEdit>
#include <QUrl>

namespace {

// A flag that cannot be read, or is missing, counts as true.
bool flagOrTrue(const std::optional<QStringView> &field)
{
    if (!field)
        return true;
    return Wire::readFlag(*field).value_or(true);
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text);
    return (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

QString text(const std::optional<QStringView> &field)
{
    return field ? field->toString() : QString();
}

} // namespace

Dispatcher::Dispatcher(Parts parts) : m(std::move(parts)) {}

void Dispatcher::handle(const Wire::ScannedBlock &block)
{
    for (const Wire::Message &message : block.messages) {
        if (m.desktop.programEnded())
            return;
        handle(block, message);
    }
}

void Dispatcher::handle(const Wire::ScannedBlock &block, const Wire::Message &message)
{
    const auto field = [&](int n) {
        return block.field(message, n);
    };
    switch (message.kind) {
    case Wire::Kind::LoginFail:
        loginFail();
        break;
    case Wire::Kind::Login:
        login();
        break;
    case Wire::Kind::Map:
        map(block, message);
        break;
    case Wire::Kind::Bgm:
        if (const auto music = field(1))
            bgm(music->toString());
        break;
    case Wire::Kind::Eft:
        if (const auto number = field(1))
            playSound(m.navgtr.world().res().tree().effectSound(*number));
        break;
    case Wire::Kind::Sound:
        if (const auto number = field(1))
            playSound(m.navgtr.world().res().tree().characterSound(*number));
        break;
    case Wire::Kind::Enter:
        m.navgtr.setInterfaceButtonVisible(4, flagOrTrue(field(1)));
        break;
    case Wire::Kind::Bn:
        if (const auto caption = field(1))
            m.navgtr.setCounter(caption->toString());
        break;
    case Wire::Kind::Avatar:
        // The call takes all twelve fields.
        if (message.fieldCount == 12)
            m.navgtr.avatar_draw(text(field(1)), text(field(2)), text(field(3)), text(field(4)), text(field(5)),
                                 text(field(6)), text(field(7)), text(field(8)), text(field(9)), text(field(10)),
                                 text(field(11)), text(field(12)));
        break;
    case Wire::Kind::Item:
        if (message.fieldCount == 5)
            m.navgtr.item_draw(text(field(1)), text(field(2)), text(field(3)), text(field(4)), text(field(5)));
        break;
    case Wire::Kind::CItem:
        if (const auto slot = field(1))
            m.navgtr.item_hide(slot->toString());
        break;
    case Wire::Kind::CAvatar:
        if (const auto slot = field(1))
            m.navgtr.avatar_close(slot->toString());
        break;
    case Wire::Kind::Flash:
        flash();
        break;
    case Wire::Kind::Talk:
        talk(text(field(1)), text(field(2)), text(field(3)));
        break;
    }
}

void Dispatcher::loginFail()
{
    // 1. The box waits for the user; the rest of the block follows afterwards.
    m.desktop.messageBox(QStringLiteral("아이디 또는 비밀번호가 잘못되었습니다."), Desktop::Icon::None);
    if (m.desktop.programEnded())
        return;
    // 2. The user may correct the input.
    m.login.enableInputs();
}

void Dispatcher::login()
{
    // 1. The login as typed is kept for the web login.
    m.state.loginId = m.login.userId()->text();
    m.state.loginPw = m.login.userPw()->text();
    // 2. The street replaces the login window.
    m.login.hide();
    m.navgtr.show();
    m.navgtr.raise();
    m.navgtr.activateWindow();
    // 3. The login window's notice page is not seen again.
    m.login.noticeBrowser()->release();
}

void Dispatcher::map(const Wire::ScannedBlock &block, const Wire::Message &message)
{
    const auto field = [&](int n) {
        return block.field(message, n);
    };
    World &world = m.navgtr.world();
    // 1. Every slot up to the highest ever used is emptied.
    world.clearStreet();
    // 2. Black while the street changes.
    world.showBlackStreet();
    // 3. The street's number and name.
    world.setMap(field(1) ? field(1)->toString() : world.map_no(), field(2) ? field(2)->toString() : world.map_name());
    // 4, 5. The bus sign and the exit button.
    m.navgtr.setBusSignVisible(flagOrTrue(field(4)));
    m.navgtr.setInterfaceButtonVisible(5, flagOrTrue(field(5)));
    // 6. The street's music.
    if (const auto music = field(3))
        bgm(music->toString());
    // 7. The street's picture.
    world.loadMapPicture();
}

QString Dispatcher::musicAddress(const QString &music) const
{
    // Any other text is a stream on the web, handed over as it is. A local path or a file address
    // would have the player read whatever file the server names, so it names no music.
    if (music.size() != 3)
        return isWebAddress(music) ? music : QString();
    // A name that would leave the tune folder names no tune.
    return m.navgtr.world().res().tree().tune(music).value_or(QString());
}

void Dispatcher::bgm(const QString &music)
{
    m.state.bgmUrl = musicAddress(music);
    m.engine.bgm_play();
}

void Dispatcher::playSound(const std::optional<QString> &path)
{
    if (m.state.soundOn == 1 && path)
        m.sounds.play(*path);
}

void Dispatcher::flash()
{
    m.telecom.startFlashing();
    // The server calls right after the line that named the user: a line older than a few seconds
    // belongs to something else.
    constexpr qint64 kLineWithTheCallMs = 5000;
    const bool recent = m_lastLineAt.isValid() && m_lastLineAt.elapsed() <= kLineWithTheCallMs;
    const QString street = m.navgtr.world().map_name();
    m.telecom.announceCall(street.isEmpty() ? QStringLiteral("Velko") : street, recent ? m_lastLine : QString());
}

void Dispatcher::talk(const QString &colour, const QString &nameField, const QString &text)
{
    World &world = m.navgtr.world();
    ChatLog &log = *m.navgtr.gameChat();
    QString name = nameField;
    const std::optional<QRgb> lineColour = readColourNumber(colour);

    // 1. An alert shows in the bar over the street.
    if (name == u"[]") {
        name.clear();
        world.showBanner(text, colour);
        if (text.isEmpty())
            return;
    }
    if (!name.isEmpty()) {
        m_lastLine = name + QStringLiteral(" : ") + text;
        m_lastLineAt.start();
        m.navgtr.lineSaid(name, text);
    }
    // 2. The log line begins.
    const bool record = m.state.chatRecordOff == 0;
    if (record) {
        log.caretToEnd();
        if (lineColour)
            log.setColour(QColor(*lineColour));
        log.insert(QStringLiteral("\r\n"));
        if (!name.isEmpty()) {
            log.setBold(true);
            log.insert(name + QStringLiteral(" : "));
        }
    }
    // 3, 4. The speaker's bubble, when the speaker stands on this street.
    if (const std::optional<int> slot = world.speakerSlot(name))
        world.showSpeechBubble(*slot, text, colour);
    // 5. The log line ends.
    if (record) {
        log.setBold(false);
        log.insert(text);
    }
}
