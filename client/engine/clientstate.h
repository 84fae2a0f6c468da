#pragma once

#include <QString>

// The client's shared values: configuration, the user's options, the login and what the music and
// connection are doing. One instance, owned by main and handed to whoever needs it.
struct ClientState
{
    // Configuration
    QString siteUrl;                                // site_url, ends with "/"
    QString apiUrl;                                 // api_url = site_url + "zelvanew/"
    QString updateUrl;                              // the update server's directory, handed to the updater
    QString updatePublicKey;                        // the update list's signing key, handed to the updater
    bool updatePublicKeySet = false;                // set by its source, even when empty
    bool allowUnsignedUpdates = false;              // handed to the updater
    QString clientVersion = QStringLiteral("1.91"); // client_version

    // Options (settings keys "1", "2", "3", "5"; chat recording is never stored)
    int soundOn = 1;       // sound_on
    bool musicOn = true;   // music_on
    int translucentOn = 1; // translucent_on
    int chatRecordOff = 0; // chat_record_off
    int notifyOff = 0;     // notify_off

    // Login and music
    QString loginId;          // login_id
    QString loginPw;          // login_pw
    QString bgmUrl;           // bgm_url
    bool castPlaying = false; // cast_playing

    // Connection
    int connectTries = 0;  // connect_tries
    int connectedOnce = 0; // connected_once
};
