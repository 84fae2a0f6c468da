#pragma once

#include "desktop.h"
#include "download.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

// The update itself: fetch the list, bring every entry whose time stamp differs from the server's
// up to date, stamp it with the server's time, then start the client and end the program. Runs once,
// on the GUI thread; its waits let the window's events run. It speaks to the window only through its
// signals.
class UpdateFlow : public QObject
{
    Q_OBJECT
public:
    // `updateBaseUrl` ends with "/"; `installDir` is the program's folder (no trailing separator).
    UpdateFlow(Desktop &desktop, QString updateBaseUrl, QString installDir, QObject *parent = nullptr);

    static QString TitleText() { return QStringLiteral("젤바네"); }
    static QString checkingText() { return QStringLiteral("설치된 게임 버전을 확인하고 있습니다."); }
    static QString updatingText() { return QStringLiteral("게임을 업데이트 하고있습니다."); }
    static QString completedText() { return QStringLiteral("업데이트가 완료되었습니다."); }
    static QString notWritableText(const QString &folder);
    static QString unsignedListText();
    static QString badKeyText();

    QString UpdateBaseURL() const { return m_baseUrl; }
    QString InstallDir() const { return m_installDir; }
    // The client, beside the updater.
    QString clientProgram() const;
    DownLoad &downLoad() { return m_download; }

    // The key the update list must be signed with, in base64 as the deployment gives it; empty: the
    // list is taken unsigned. A text that is not a key refuses every list.
    void setUpdatePublicKey(const QString &base64);

    // How long the list's server may stay silent (the downloads use DownLoad's own Timeout).
    void setListTimeout(std::chrono::milliseconds timeout) { m_listTimeout = timeout; }

    // The whole update; a second call does nothing.
    void run();
    bool started() const { return m_started; }
    // The window is closing: the transfer is given up (no partial file stays), nothing else runs
    // and the client is not started.
    void stop();

Q_SIGNALS:
    void installTextChanged(const QString &text);
    void installSubTextChanged(const QString &text);
    // Bar positions: now ÷ max of the bar's length.
    void progressVal1(double now, double max);
    void progressVal2(double now, double max);

private:
    // The address of a listed path: its parts percent-encoded, joined by "/".
    QString fileUrl(const QString &listed) const;
    bool folderWritable() const;
    // Says why nothing is updated, and ends without starting the client, which would only find
    // itself old again and come back here.
    void refuse(const QString &text, Desktop::Icon icon);

    Desktop &m_desktop;
    QString m_baseUrl;
    QString m_installDir;
    DownLoad m_download;
    bool m_keyGiven = false;
    std::optional<QByteArray> m_publicKey;
    std::chrono::milliseconds m_listTimeout{30000};
    bool m_started = false;
    bool m_stopped = false;
    bool m_completed = false;
};
