#pragma once

#include "httpreader.h"
#include "installfile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>

class Desktop;

// Downloads one file over HTTP into a local file, chunk by chunk, and tells what it does through its
// signals: status texts, bytes received, percentage, rate and time left, error texts and codes. Every
// operation returns only when its work is over; while it waits, the program's events run, so Cancel()
// and pause() can come from a button meanwhile.
//
// The body goes to a new file beside the save path, which takes the save path's place only when the
// whole body has come: a failed, cut, short or cancelled download leaves the old file as it was. A
// replaced file keeps its permission bits; a new one is executable only when it starts like a
// program. With an install root set, every folder on the way is reached from the root without
// following links, when the file is begun and again when it is renamed into place.
//
// With an expected SHA-256 or length set, a body that differs never takes the save path's place
// either. A transfer that fails after part of the body has come keeps that part in the user's cache,
// for DLResume to go on from where it stopped.
//
// The requests go through Qt's network stack (HttpReader): chunked bodies, redirects, proxies, one
// connection kept for the following files.
class DownLoad : public QObject
{
    Q_OBJECT
public:
    // Codes of DLECode.
    enum Code : long
    {
        ErrorReceiving = 1,
        NotFound = 2,
        ErrorHeaders = 3,
        Cancelled = 4,
        NoConnection = 5,
        ResumeFileMissing = 6,
        ResumeUnsupported = 7,
        Unauthorized = 401,
        Forbidden = 403,
    };

    static constexpr long kDefaultChunk = 1024;
    static QString defaultUrl() { return QStringLiteral("http://127.0.0.1/index.html"); }
    static QString defaultSaveLocation() { return QStringLiteral("C:\\File1.tmp"); }

    // What the connection check found; each flag raises its ConnectionState text.
    struct ConnectionInfo
    {
        bool connected = false;
        bool modem = false;
        bool lan = false;
        bool proxy = false;
    };

    explicit DownLoad(Desktop &desktop, QObject *parent = nullptr);
    ~DownLoad() override;

    // Read-only state.
    bool InDL() const { return m_inDL; }
    bool AResume() const { return m_resumeSupported; }
    bool CPause() const { return m_pause; }
    bool CCancel() const { return m_cancel; }
    bool ResumeSupported() const { return m_resumeSupported; }
    bool Connected() const { return m_connected; }
    bool FileExists() const { return m_fileExists; }
    long FileSize() const { return m_fileSize; }

    // Settings.
    long ROLLBACK() const { return m_rollback; }
    void setROLLBACK(long lnumBYTES) { m_rollback = lnumBYTES; }
    bool PromptOverwrite() const { return m_promptOverwrite; }
    void setPromptOverwrite(bool DoPrompt) { m_promptOverwrite = DoPrompt; }
    bool OnlineCheck() const { return m_onlineCheck; }
    void setOnlineCheck(bool DoCheck) { m_onlineCheck = DoCheck; }
    bool KeepType() const { return m_keepType; }
    void setKeepType(bool IsKeep) { m_keepType = IsKeep; }
    QString URL() const { return m_url; }
    void setURL(const QString &New_Url) { m_url = New_Url; }
    long CHUNK() const { return m_chunk; }
    void setCHUNK(long New_CHUNK) { m_chunk = New_CHUNK; }
    QString SaveLocation() const { return m_saveLocation; }
    void setSaveLocation(const QString &New_Location) { m_saveLocation = New_Location; }
    // The SHA-256 (32 raw bytes) the whole file must have to be kept; empty: any file is kept. It
    // stays for the following downloads until it is set again.
    QByteArray ExpectedHash() const { return m_expectedHash; }
    void setExpectedHash(const QByteArray &sha256) { m_expectedHash = sha256; }
    // The length the whole file must have: an announced length that differs fails the file before
    // anything is written, and no more than this is ever read. Without one, a body ends at its
    // announced length, and one without an announced length at kMaxUnannouncedBody.
    std::optional<qint64> ExpectedLength() const { return m_expectedLength; }
    void setExpectedLength(std::optional<qint64> bytes) { m_expectedLength = bytes; }
    static constexpr qint64 kMaxUnannouncedBody = qint64(1) << 30;
    // How long the server may stay silent before the transfer fails.
    std::chrono::milliseconds Timeout() const { return m_timeout; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Once `grace` has passed, a transfer must have come at an average of `bytesPerSecond`.
    void setMinimumRate(qint64 bytesPerSecond, std::chrono::milliseconds grace)
    {
        m_minRate = bytesPerSecond;
        m_rateGrace = grace;
    }
    // Files are written only below this folder, reached without following links; empty: the save
    // path's own folder as it is named.
    QString InstallRoot() const { return m_installRoot; }
    void setInstallRoot(const QString &root) { m_installRoot = root; }
    // Where parts of failed transfers are kept for DLResume (the user's cache by default).
    QString PartialFolder() const { return m_partialFolder; }
    void setPartialFolder(const QString &folder) { m_partialFolder = folder; }
    // Removes the kept parts no transfer can go on from: of an address outside `urlPrefix`, older
    // than kPartialDays, or whose description is missing or damaged.
    static constexpr int kPartialDays = 7;
    void prunePartials(const QString &urlPrefix, const QDateTime &now = QDateTime::currentDateTime());

    // Why the last operation did not complete.
    enum class Failure
    {
        None,
        Cancelled,
        ServerAnswer, // an error status, or no answer worth reading
        Network,      // refused, unreachable, cut
        TimedOut,     // silence, a deadline, too slow
        TooLong,      // more than the expected or announced length
        TooShort,
        HashMismatch,
        DiskFull,
        NotWritable,
        Outside,      // a link on the way into the folder
        ForeignOwner, // the file there belongs to another user
        Other,
    };
    Failure lastFailure() const { return m_failure; }
    // What keeps a file from its place in the folder, as a failure of the download.
    static Failure failureOf(InstallFile::Error error);
    // The status of the last answer, when there was one.
    int lastStatus() const { return m_status; }
    // What happened, in the words of the layer that found it.
    QString lastFailureDetail() const { return m_failureDetail; }

    // The settings that differ from their defaults, by their stored names ("URL", "CHUNK",
    // "SaveLocation", "KeepType", "OnlineCheck", "PromptOverwrite"), and back.
    QVariantMap storedProperties() const;
    void readProperties(const QVariantMap &stored);

    // Replaces the connection check (the desktop's network information by default).
    void setConnectionCheck(std::function<ConnectionInfo()> check) { m_check = std::move(check); }
    // What the desktop's network information can tell: up when it does not know better.
    static ConnectionInfo networkInformation();

    void GetFileInformation();
    // Reads the body that GetFileInformation asked for into the save path. (The method's name in the
    // component's contract is the class's own, which C++ keeps for constructors.)
    void downLoad();
    void DLResume();
    void Cancel();
    void pause(bool blnPause);
    // Ends any wait at once and gives up the transfer, leaving no temporary file: the program is
    // closing. Raises nothing.
    void abandon();

    // The texts of the Rate and TimeLeft events.
    static QString rateText(double bytesPerSecond);
    static QString timeLeftText(float seconds);

Q_SIGNALS:
    void DLComplete();
    void DLError(const QString &lpErrorDescription);
    void DLECode(long lErrorCode);
    void RecievedBytes(long lnumBYTES);
    void Percent(long lPercent);
    void StatusChange(const QString &lpStatus);
    void Rate(const QString &lpRate);
    void TimeLeft(const QString &lpTime);
    void ConnectionState(const QString &strState);

private:
    bool checkConnection();
    bool noConnection();
    // A pending cancel or a missing connection stops a loop before it begins.
    bool mayStart();
    void startRequest(const HttpReader::Headers &headers);
    void headersFailed();
    // Begins the new file for `path`, hashed as it is written when a hash is expected.
    bool openTarget(const QString &path);
    bool writeTarget(const char *data, qint64 size);
    void receive(qint64 existing);
    void receiveFailed(Failure why, const QString &detail);
    void failedBy(Failure why, const QString &detail);
    void failedByReader();
    void failedByWriter();
    // Keeps what came of a failed transfer for DLResume, when the server can resume it.
    void keepPartial(qint64 bytes);
    void forgetPartial();
    QString partialPath() const;
    std::optional<QString> savePath();
    double elapsedSeconds() const;

    Desktop &m_desktop;
    HttpReader m_stream;
    std::function<ConnectionInfo()> m_check;
    InstallFile::Writer m_file;
    QByteArray m_expectedHash;
    std::optional<qint64> m_expectedLength;
    QByteArray m_buffer;
    std::chrono::milliseconds m_timeout = HttpReader::kDefaultSilence;
    qint64 m_minRate = 1024;
    std::chrono::milliseconds m_rateGrace{30000};
    QString m_installRoot;
    QString m_partialFolder;
    // What identifies the version of the file the last answer carried, for If-Range.
    QByteArray m_validator;
    std::optional<qint64> m_total;

    Failure m_failure = Failure::None;
    int m_status = 0;
    QString m_failureDetail;

    bool m_inDL = false;
    bool m_pause = false;
    bool m_cancel = false;
    bool m_abandoned = false;
    bool m_resumeSupported = false;
    bool m_connected = false;
    bool m_fileExists = false;
    long m_fileSize = 0;
    long m_rollback = 0;
    bool m_promptOverwrite = false;
    bool m_onlineCheck = false;
    bool m_keepType = false;
    QString m_url = defaultUrl();
    long m_chunk = kDefaultChunk;
    QString m_saveLocation = defaultSaveLocation();

    // The header read's time less one second, on a steady clock.
    QElapsedTimer m_clock;
    double m_start = 0;
    qint64 m_received = 0;
    double m_rate = 0;
    float m_timeLeft = 0;
};
