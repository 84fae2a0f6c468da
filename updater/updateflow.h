#pragma once

#include "desktop.h"
#include "download.h"
#include "updatesignature.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

// The update itself: fetch the list, bring every entry whose time stamp differs from the server's
// up to date, stamp it with the server's time, then start the client and end the program. Runs once,
// on the GUI thread; its waits let the window's events run. It speaks to the window only through its
// signals.
//
// Only a run that brought every listed entry up to date starts the client and ends with status 0.
// Any other ends with one box that says what failed, its own status, and no client: an old client
// would only find itself old again and hand back to the updater.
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
    static QString failedText() { return QStringLiteral("업데이트에 실패했습니다."); }
    // The box when the list could not be had, and when files were not brought up to date.
    static QString listFailedText(const QString &url, const QString &why);
    static QString filesFailedText(qsizetype failed, const QStringList &firstFailures, bool notWritable);
    // What kept one file from being updated, in a few words.
    static QString reasonText(DownLoad::Failure failure, int status);

    // How the program ends.
    enum ExitStatus : int
    {
        kExitUpdated = 0,
        kExitListFailed = 3,  // the list could not be fetched
        kExitFilesFailed = 4, // some files were not brought up to date
        kExitRefused = 5,     // the list or the key was refused
        kExitClosed = 7,      // the window was closed before the installation was current
        kExitNoClient = 8,    // the installation is current but the client could not be started
    };
    // How many failed files the box names.
    static constexpr qsizetype kNamedFailures = 3;
    static QString unsignedListText();
    static QString badKeyText();
    static QString noKeyText();
    static QString expiredText(const QDateTime &expires);
    static QString rollbackText(qint64 offered, qint64 installed);
    static QString foreignOwnerText(const QString &folder);
    static QString ownerUnknownText(const QString &folder, const QString &why);
    // The record of installed list versions cannot be kept, before the run or after it.
    static QString recordUnusableText(const QString &folder, const QString &why);
    static QString recordNotWrittenText(const QString &folder);
    static QString keySourceText(const QString &where);
    static QString clientNotStartedText(const QString &program, const QString &why);
    // A path that names deployment settings (a component named velko.ini, in any case), which an
    // update never touches.
    static bool isDeploymentFile(const QString &listed);
    // A listed path as this system writes it, for the progress line.
    static QString shownPath(const QString &listed);

    QString UpdateBaseURL() const { return m_baseUrl; }
    QString InstallDir() const { return m_installDir; }
    // The client, beside the updater.
    QString clientProgram() const;
    DownLoad &downLoad() { return m_download; }

    // The key the update list must be signed with, in base64 as the deployment gives it. A text
    // that is not a key, empty included, refuses every list.
    void setUpdatePublicKey(const QString &base64);
    // Without a key, whether an unsigned list is taken at all.
    void setAllowUnsigned(bool allow) { m_allowUnsigned = allow; }
    // A source of the key that could not be read ("file, line N: what"): every list is refused.
    void setKeySourceError(const QString &where) { m_keySourceError = where; }
    // Where the installed list versions are kept (the user's data folder by default).
    void setVersionFolder(const QString &folder) { m_versionFolder = folder; }

    // How long the list's server may stay silent, and how long the whole list may take (the
    // downloads use DownLoad's own limits).
    void setListTimeout(std::chrono::milliseconds timeout) { m_listTimeout = timeout; }
    void setListDeadline(std::chrono::milliseconds deadline) { m_listDeadline = deadline; }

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
    // Says why the installation was not brought up to date, and ends with `status` without starting
    // the client.
    void refuse(const QString &text, Desktop::Icon icon, int status);
    // Brings one entry up to date; false with `why` filled when it could not.
    bool updateEntry(const QString &listed, const QString &local, const QString &stamp,
                     const std::optional<UpdateSignature::SignedEntry> &expected, QString &why, bool &notWritable);
    // The end of a run that brought every entry up to date.
    void startClient();

    Desktop &m_desktop;
    QString m_baseUrl;
    QString m_installDir;
    DownLoad m_download;
    bool m_keyGiven = false;
    std::optional<QByteArray> m_publicKey;
    bool m_allowUnsigned = false;
    QString m_keySourceError;
    QString m_versionFolder;
    std::chrono::milliseconds m_listTimeout{30000};
    std::chrono::milliseconds m_listDeadline{60000};
    bool m_started = false;
    bool m_stopped = false;
    bool m_completed = false;
};
