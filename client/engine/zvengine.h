#pragma once

#include <QString>

struct ClientState;
class Desktop;
class Http;
class MediaPlayer;

// Routines the client's windows share: opening a page in the browser, (re)starting the street's
// music, and the address that logs the browser into the community's site with the chat login.
class ZvEngine
{
public:
    ZvEngine(ClientState &state, Desktop &desktop, Http &inet, MediaPlayer &music);

    // Opens url in a new window of the default browser.
    void browser_open(const QString &url);

    // Starts bgm_url from the beginning at volume 50, repeating, unless music is off or the
    // broadcast is playing (then whatever plays goes on).
    void bgm_play();

    // Asks the site for a one-time pass code with the chat login, and returns the address that
    // logs a browser in with it and shows target. Every value is percent-encoded in code page 949,
    // so no value can add or change a query parameter.
    QString weblogin_url(const QString &target);

    MediaPlayer &music() { return m_music; }

private:
    ClientState &m_state;
    Desktop &m_desktop;
    Http &m_inet;
    MediaPlayer &m_music;
};
