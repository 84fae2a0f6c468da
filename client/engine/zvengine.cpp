/*
 * Turns the shared state, desktop, HTTP client and music player handed to it into the few actions
 * the windows share, keeping nothing of its own between calls.
 */
#include "zvengine.h"

#include "clientstate.h"
#include "codepage.h"
#include "desktop.h"
#include "http.h"
#include "mediaplayer.h"

#include <QUrl>

namespace {

// Encoded with CodePage first, then every byte percent-encoded, so "&", "=" or a space in a value
// stays inside it.
QString queryValue(const QString &value)
{
    return QString::fromLatin1(CodePage::encode(value).toPercentEncoding());
}

} // namespace

ZvEngine::ZvEngine(ClientState &state, Desktop &desktop, Http &inet, MediaPlayer &music)
    : m_state(state), m_desktop(desktop), m_inet(inet), m_music(music)
{}

void ZvEngine::browser_open(const QString &url)
{
    m_desktop.openBrowser(QUrl(url, QUrl::TolerantMode));
}

void ZvEngine::bgm_play()
{
    if (!m_state.musicOn || m_state.castPlaying)
        return;
    m_music.setVolume(50);
    // Closing before setUrl makes the track restart from its beginning even when bgmUrl has not
    // changed.
    m_music.close();
    m_music.setUrl(m_state.bgmUrl);
    m_music.play();
    m_music.setLoop(true);
}

QString ZvEngine::weblogin_url(const QString &target)
{
    // Encoded once and used in both addresses.
    const QString encodedTarget = queryValue(target);
    // 1. The pass code; a failed request leaves it empty.
    const QString passCode =
        m_inet
            .get(m_state.siteUrl + u"bbs/login_check.php?mb_id=" + queryValue(m_state.loginId) + u"&mb_password=" +
                 queryValue(m_state.loginPw) + u"&client=passwd&url=" + encodedTarget)
            .value_or(QString());
    // 2. The address that spends it.
    return m_state.siteUrl + u"bbs/login_check.php?pcode=" + queryValue(passCode) + u"&url=" + encodedTarget;
}
