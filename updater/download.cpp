/*
 * Fetches one file over HTTP through an HttpReader stream and writes it through an install target,
 * which replaces the old file only once the new one is complete and checked. GetFileInformation
 * reads the headers first and sets the state that downLoad and DLResume build on: the status,
 * whether byte ranges are accepted, a validator and the total length. Both of those then call
 * receive. It reads in chunks, emits progress signals, and honours the pause, cancel and abandon
 * flags that pause, Cancel and abandon set. Before committing, it checks the length and the
 * SHA-256. A transfer cut by the network or a time limit keeps a part in a cache folder, named by
 * the SHA-256 of the address, and DLResume continues from that part when the server still names
 * the same version.
 */
#include "download.h"

#include "desktop.h"
#include "sha256.h"
#include "updatehelpers.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QNetworkProxyFactory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <cmath>
#include <sys/stat.h>

namespace {

// How often a paused loop looks up (and says "Paused." again).
constexpr int kPauseTurnMs = 20;

QString opening(const QString &path)
{
    return QStringLiteral("Opening ") + path + QStringLiteral(" For DATA Input.");
}

// The bits a new file gets from the process's umask, as the system would give them.
mode_t newFileMode(bool program)
{
    // umask can only be read by setting it, so it is set to 0 and restored at once. For umask 022,
    // a program gets 0755 and any other file 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return (program ? 0777 : 0666) & ~mask;
}

// An ELF header or a "#!" line gives the new file execute bits.
bool startsLikeProgram(QByteArrayView head)
{
    return head.startsWith("\x7f"
                           "ELF") ||
           head.startsWith("#!");
}

// "bytes first-last/total" of a range answer.
struct ContentRange
{
    qint64 first = 0;
    qint64 total = 0;
};

// "bytes 100-199/1000" gives first 100 and total 1000. A missing or leading dash, a "*" total, or
// a last byte before first or not below total gives nothing.
std::optional<ContentRange> contentRange(const std::optional<QByteArray> &value)
{
    if (!value || !value->startsWith("bytes "))
        return std::nullopt;
    const QByteArray range = value->mid(6).trimmed();
    const qsizetype dash = range.indexOf('-');
    const qsizetype slash = range.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return std::nullopt;
    bool ok1 = false;
    bool ok2 = false;
    bool ok3 = false;
    // The last byte is parsed only for the checks below and is not kept.
    const ContentRange r{range.left(dash).toLongLong(&ok1), range.mid(slash + 1).toLongLong(&ok3)};
    const qint64 last = range.mid(dash + 1, slash - dash - 1).toLongLong(&ok2);
    if (!ok1 || !ok2 || !ok3 || r.first < 0 || last < r.first || r.total <= last)
        return std::nullopt;
    return r;
}

// Every kind of timeout becomes TimedOut, which receiveFailed treats like a network cut and keeps
// a part for.
DownLoad::Failure readerFailure(HttpReader::Failure failure)
{
    switch (failure) {
    case HttpReader::Failure::Silence:
    case HttpReader::Failure::Deadline:
    case HttpReader::Failure::TooSlow:
        return DownLoad::Failure::TimedOut;
    case HttpReader::Failure::TooLarge:
        return DownLoad::Failure::TooLong;
    case HttpReader::Failure::Interrupted:
        return DownLoad::Failure::Cancelled;
    default:
        return DownLoad::Failure::Network;
    }
}

} // namespace

DownLoad::DownLoad(Desktop &desktop, QObject *parent)
    : QObject(parent), m_desktop(desktop),
      m_partialFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/partial"))
{
    // elapsedSeconds measures from construction.
    m_clock.start();
}

DownLoad::~DownLoad() = default;

double DownLoad::elapsedSeconds() const
{
    return double(m_clock.nsecsElapsed()) / 1e9;
}

// Only settings that differ from their defaults are stored, so readProperties gives back the
// default for every key left out.
QVariantMap DownLoad::storedProperties() const
{
    QVariantMap stored;
    if (m_url != defaultUrl())
        stored.insert(QStringLiteral("URL"), m_url);
    if (m_chunk != kDefaultChunk)
        stored.insert(QStringLiteral("CHUNK"), qint64(m_chunk));
    if (m_saveLocation != defaultSaveLocation())
        stored.insert(QStringLiteral("SaveLocation"), m_saveLocation);
    if (m_keepType)
        stored.insert(QStringLiteral("KeepType"), true);
    if (m_onlineCheck)
        stored.insert(QStringLiteral("OnlineCheck"), true);
    if (m_promptOverwrite)
        stored.insert(QStringLiteral("PromptOverwrite"), true);
    return stored;
}

void DownLoad::readProperties(const QVariantMap &stored)
{
    m_url = stored.value(QStringLiteral("URL"), defaultUrl()).toString();
    // CHUNK is narrowed to long; receive treats a negative chunk as 0.
    m_chunk = long(stored.value(QStringLiteral("CHUNK"), qint64(kDefaultChunk)).toLongLong());
    m_saveLocation = stored.value(QStringLiteral("SaveLocation"), defaultSaveLocation()).toString();
    m_keepType = stored.value(QStringLiteral("KeepType"), false).toBool();
    m_onlineCheck = stored.value(QStringLiteral("OnlineCheck"), false).toBool();
    m_promptOverwrite = stored.value(QStringLiteral("PromptOverwrite"), false).toBool();
}

DownLoad::ConnectionInfo DownLoad::networkInformation()
{
    ConnectionInfo info;
    // If no network information backend is available, the connection counts as present.
    info.connected = true;
    QNetworkInformation::loadDefaultBackend();
    if (const QNetworkInformation *network = QNetworkInformation::instance()) {
        using R = QNetworkInformation::Reachability;
        using M = QNetworkInformation::TransportMedium;
        info.connected = network->reachability() != R::Disconnected;
        info.modem = info.connected && network->transportMedium() == M::Cellular;
        info.lan =
            info.connected && (network->transportMedium() == M::Ethernet || network->transportMedium() == M::WiFi);
    }
    // The proxy lookup uses an address under the reserved .invalid domain, so no real host is
    // involved.
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("http://www.invalid/"))));
    info.proxy = info.connected && !proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy;
    return info;
}

bool DownLoad::checkConnection()
{
    // m_check, when set, takes the place of the platform query.
    const ConnectionInfo info = m_check ? m_check() : networkInformation();
    if (info.modem)
        Q_EMIT ConnectionState(QStringLiteral("Connected Via Modem."));
    if (info.lan)
        Q_EMIT ConnectionState(QStringLiteral("Connected Via LAN."));
    if (info.proxy)
        Q_EMIT ConnectionState(QStringLiteral("Connected Through A Proxy."));
    return info.connected;
}

bool DownLoad::noConnection()
{
    // Always returns false.
    Q_EMIT DLECode(NoConnection);
    Q_EMIT DLError(QStringLiteral("No Connection Found!"));
    Q_EMIT StatusChange(QStringLiteral("Download aborted, no connection present!"));
    return false;
}

DownLoad::Failure DownLoad::failureOf(InstallFile::Error error)
{
    switch (error) {
    case InstallFile::Error::Outside:
        return Failure::Outside;
    case InstallFile::Error::NotWritable:
        return Failure::NotWritable;
    case InstallFile::Error::DiskFull:
        return Failure::DiskFull;
    case InstallFile::Error::Foreign:
        return Failure::ForeignOwner;
    default:
        return Failure::Other;
    }
}

void DownLoad::failedBy(Failure why, const QString &detail)
{
    // The first cause stays: what follows a failed header read fails because of it.
    if (m_failure == Failure::None) {
        m_failure = why;
        m_failureDetail = detail;
    }
}

void DownLoad::failedByReader()
{
    failedBy(readerFailure(m_stream.failure()), m_stream.errorString());
}

void DownLoad::failedByWriter()
{
    failedBy(failureOf(m_file.error()), m_file.errorString());
}

void DownLoad::headersFailed()
{
    // Reports a failure already recorded through failedBy; it sets no cause of its own.
    m_stream.close();
    Q_EMIT DLError(QStringLiteral("Error Reading File Headers."));
    Q_EMIT DLECode(ErrorHeaders);
    Q_EMIT StatusChange(QStringLiteral("Error Reading File Headers!"));
}

void DownLoad::startRequest(const HttpReader::Headers &headers)
{
    // The silence limit and minimum rate are set anew before every request. The User-Agent goes
    // first, then the caller's headers.
    m_stream.setSilence(m_timeout);
    m_stream.setMinimumRate(m_minRate, m_rateGrace);
    HttpReader::Headers all{{"User-Agent", kUserAgentValue.toByteArray()}};
    all += headers;
    m_stream.start(QUrl(m_url), all);
}

void DownLoad::GetFileInformation()
{
    // 1.
    m_cancel = false;
    // m_cancel is cleared first, so a Cancel left over from an earlier transfer does not stop this
    // one. An abandoned object does nothing.
    if (m_abandoned)
        return;
    // Cleared so that failedBy records the first cause of this attempt.
    m_failure = Failure::None;
    m_failureDetail.clear();
    m_status = 0;
    // 2.
    if (m_onlineCheck) {
        if (!checkConnection()) {
            m_desktop.messageBox(QStringLiteral("You are not currently connected to the internet!\r\n"
                                                "The download will be aborted!"),
                                 Desktop::Icon::None);
            m_connected = false;
            failedBy(Failure::Network, QStringLiteral("no connection"));
            noConnection();
            return;
        }
        m_connected = true;
    }
    // 3, 4.
    startRequest({});
    Q_EMIT StatusChange(QStringLiteral("Initiating Connection."));
    // Blocks until the headers arrive or the stream fails. abandon can interrupt it, so
    // m_abandoned is checked before anything else.
    const bool answered = m_stream.waitForHeaders();
    if (m_abandoned)
        return;
    // 5, 6.
    Q_EMIT StatusChange(QStringLiteral("Connection Accepted, Retrieving File Information."));
    // Used at both cancel points: it clears the flag, closes the stream and records Cancelled.
    const auto cancelled = [this] {
        m_cancel = false;
        m_stream.close();
        failedBy(Failure::Cancelled, QStringLiteral("cancelled"));
        Q_EMIT DLECode(Cancelled);
        Q_EMIT StatusChange(QStringLiteral("cancelled."));
    };
    if (m_cancel)
        return cancelled();
    if (!answered) {
        failedByReader();
        return headersFailed();
    }
    // 7. The status code at its place in the head.
    const QByteArray head = m_stream.headerBlock();
    // Bytes 9-11 of "HTTP/1.1 404 Not Found" are the digits; m_status keeps the stream's own parse
    // of the status.
    const QByteArray status = head.mid(9, 3);
    m_status = m_stream.status();
    if (status == "401" || status == "403") {
        const bool unauthorized = status == "401";
        // The detail is the status line up to its first CR.
        failedBy(Failure::ServerAnswer, QString::fromLatin1(head.left(head.indexOf('\r'))));
        Q_EMIT StatusChange(unauthorized ? QStringLiteral("Unauthorized Access, Download Terminated!")
                                         : QStringLiteral("Access Denied, Download Terminated!"));
        Q_EMIT DLECode(unauthorized ? Unauthorized : Forbidden);
        Q_EMIT DLError(unauthorized ? QStringLiteral("Unauthorized Access!") : QStringLiteral("Access Denied!"));
        m_resumeSupported = false;
        // 401 and 403 leave the file marked as existing with size 0; 404 marks it as missing.
        m_fileExists = true;
        m_fileSize = 0;
        m_stream.close();
        return;
    }
    if (status == "404") {
        failedBy(Failure::ServerAnswer, QString::fromLatin1(head.left(head.indexOf('\r'))));
        Q_EMIT DLError(QStringLiteral("File Not Found!"));
        Q_EMIT StatusChange(QStringLiteral("File Not Found!"));
        Q_EMIT DLECode(NotFound);
        m_fileExists = false;
        m_fileSize = 0;
        m_stream.close();
        return;
    }
    // 8.
    if (m_cancel)
        return cancelled();
    // A server that says it takes byte ranges, or that answered with one, can go on from a part.
    const auto range = contentRange(m_stream.header("Content-Range"));
    // Support is either an "Accept-Ranges: bytes" header or a 206 answer whose range starts at 0.
    m_resumeSupported = m_stream.header("Accept-Ranges").value_or(QByteArray()).trimmed().toLower() == "bytes" ||
                        (m_status == 206 && range && range->first == 0);
    // A strong entity tag, or else the time of the file, tells this version of it from the next.
    const QByteArray etag = m_stream.header("ETag").value_or(QByteArray());
    // A weak "W/" tag is not used, because If-Range needs a strong validator. Last-Modified is
    // used instead and may be empty, and an empty validator stops keepPartial.
    m_validator =
        !etag.isEmpty() && !etag.startsWith("W/") ? etag : m_stream.header("Last-Modified").value_or(QByteArray());
    m_fileExists = true;
    // The start is set one second back, so receive's first rate division is not by zero or a tiny
    // interval.
    m_start = elapsedSeconds() - 1.0;
    // For a 206, the total after the slash is the whole file's length; otherwise Content-Length is
    // used.
    const std::optional<qint64> length =
        m_status == 206 && range ? std::optional<qint64>(range->total) : m_stream.contentLength();
    // The listed length stands in when the server gives none.
    m_total = length ? length : m_expectedLength;
    // Without a listed length the bound is the same for an announced body as for one that is not.
    if (!m_expectedLength && length && *length > kMaxUnannouncedBody) {
        failedBy(Failure::TooLong,
                 QStringLiteral("the server announced %1 bytes, more than %2").arg(*length).arg(kMaxUnannouncedBody));
        return headersFailed();
    }
    if (m_expectedLength && length && *length != *m_expectedLength) {
        failedBy(*length > *m_expectedLength ? Failure::TooLong : Failure::TooShort,
                 QStringLiteral("the server announced %1 bytes, the list %2").arg(*length).arg(*m_expectedLength));
        return headersFailed();
    }
    // 0 when no length is known.
    m_fileSize = long(m_total.value_or(0));
    Q_EMIT StatusChange(QStringLiteral("Retrieving File Information Complete!"));
}

std::optional<QString> DownLoad::savePath()
{
    QString path = m_saveLocation;
    if (m_keepType) {
        // The remote file's extension: after the first "." among the last six characters of each.
        const QString urlTail = m_url.right(6);
        const QString saveTail = path.right(6);
        const qsizetype urlDot = urlTail.indexOf(u'.');
        const qsizetype saveDot = saveTail.indexOf(u'.');
        if (urlDot < 0 || saveDot < 0)
            return std::nullopt;
        const QString extension = urlTail.mid(urlDot + 1);
        // The extension only renames the file; it never moves it to another folder.
        if (extension.contains(u'/') || extension.contains(u'\\'))
            return std::nullopt;
        path = path.left(path.size() - saveTail.size() + saveDot + 1) + extension;
    }
    // A path that is neither a file nor a symlink is used as it is, as is any path when no prompt
    // is wanted. The old file is only replaced at commit.
    if (!QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
        return path;
    if (!m_promptOverwrite)
        return path;
    // Ask before replacing what is there.
    if (m_desktop.titledBox(QStringLiteral("Would you like to overwrite the file at: ") + path + QStringLiteral(" ?"),
                            QStringLiteral("Overwrite?"), Desktop::Icon::Information, true))
        return path;
    // Loops until a path is typed: an empty or cancelled input shows an error and asks again, so
    // this loop never yields nullopt.
    for (;;) {
        const std::optional<QString> answer =
            m_desktop.titledInput(QStringLiteral("Please type in a new file path and name.\r\nExample: C:\\File2.txt"),
                                  QStringLiteral("New File..."), path);
        const QString typed = answer.value_or(QString());
        if (typed.isEmpty()) {
            m_desktop.titledBox(QStringLiteral("You didn't specify a file!"), QStringLiteral("Error!"),
                                Desktop::Icon::Exclamation, false);
            continue;
        }
        // Typing the same path asks again on yes and keeps the path on no.
        if (typed == path) {
            if (m_desktop.titledBox(
                    QStringLiteral("You typed in the same file! Would you like type in a different file?"),
                    QStringLiteral("Try Again?"), Desktop::Icon::Critical, true))
                continue;
            return path;
        }
        return typed;
    }
}

bool DownLoad::mayStart()
{
    if (m_cancel || m_abandoned)
        return false;
    // m_connected comes from the check in GetFileInformation, so a failed online check stops the
    // transfer here too.
    if (m_onlineCheck && !m_connected) {
        failedBy(Failure::Network, QStringLiteral("no connection"));
        noConnection();
        m_stream.close();
        return false;
    }
    return true;
}

void DownLoad::downLoad()
{
    // 1, 2.
    if (!mayStart())
        return;
    // 3, 4.
    const std::optional<QString> path = savePath();
    // No path comes only from a URL or save location without a dot among its last six characters,
    // or from an extension holding a slash.
    if (!path)
        return receiveFailed(Failure::Other, QStringLiteral("no file to save to"));
    // 5. The old file stays until the new one is whole.
    if (!openTarget(*path)) {
        failedByWriter();
        return receiveFailed(Failure::Other, QString());
    }
    Q_EMIT StatusChange(opening(*path));
    m_inDL = true;
    // 0 means the body starts at the first byte, so receive expects status 200.
    receive(0);
}

QString DownLoad::partialPath() const
{
    // The part is named by the hex SHA-256 of the URL, so each address has one part and
    // prunePartials can recognise the names.
    return QDir(m_partialFolder).filePath(QString::fromLatin1(Sha256::of(m_url.toUtf8()).toHex()));
}

namespace {

// What is known of a kept part: where it came from, its version, the whole length.
struct PartialInfo
{
    QString url;
    QByteArray validator;
    qint64 total = 0;
};

// Three lines hold the URL, the validator and the total. A file over 64 KiB, too few lines, or a
// total that does not parse or is not positive gives nothing.
std::optional<PartialInfo> readPartialInfo(const QString &path)
{
    QFile file(path + QStringLiteral(".info"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 3)
        return std::nullopt;
    bool ok = false;
    PartialInfo info{QString::fromUtf8(lines[0]), lines[1], lines[2].toLongLong(&ok)};
    if (!ok || info.total <= 0)
        return std::nullopt;
    return info;
}

} // namespace

void DownLoad::keepPartial(qint64 bytes)
{
    // Only a part of a known whole, of a version the server can name again, from a server that
    // takes ranges, can be gone on from.
    if (!m_resumeSupported || m_validator.isEmpty() || !m_total || bytes <= 0 || bytes >= *m_total ||
        m_partialFolder.isEmpty() || !QDir().mkpath(m_partialFolder))
        return;
    // Owner-only read, write and search on the folder.
    QFile::setPermissions(m_partialFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = partialPath();
    // QSaveFile writes to a temporary file and renames it on commit, so a half-written info file
    // never stands.
    QSaveFile info(path + QStringLiteral(".info"));
    // If the copy or the opening of the info file fails, forgetPartial removes both files.
    if (!m_file.copyTo(path, bytes) || !info.open(QIODevice::WriteOnly))
        return forgetPartial();
    // The layout readPartialInfo expects: one field per line.
    info.write(m_url.toUtf8() + '\n' + m_validator + '\n' + QByteArray::number(*m_total) + '\n');
    if (!info.commit())
        forgetPartial();
}

void DownLoad::prunePartials(const QString &urlPrefix, const QDateTime &now)
{
    // Only names of this component's own making: the SHA-256 of an address, and its ".info".
    static const QRegularExpression ours(QStringLiteral("^([0-9a-f]{64})(\\.info)?$"));
    // A part and its info share one verdict, because each name is judged through the part's hash.
    // Both are removed when the info is missing or unreadable, its URL lacks the prefix, the part
    // is not a file, or either file is older than kPartialDays before now.
    QDir folder(m_partialFolder);
    if (m_partialFolder.isEmpty() || !folder.exists())
        return;
    const QDateTime oldest = now.addDays(-kPartialDays);
    // Hidden and system entries are listed too, so such a file is judged like any other.
    for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch name = ours.match(file.fileName());
        if (!name.hasMatch())
            continue;
        const QString part = folder.filePath(name.captured(1));
        const std::optional<PartialInfo> info = readPartialInfo(part);
        const bool usable = info && info->url.startsWith(urlPrefix) && QFileInfo(part).isFile() &&
                            QFileInfo(part).lastModified() >= oldest &&
                            QFileInfo(part + QStringLiteral(".info")).lastModified() >= oldest;
        if (!usable)
            QFile::remove(file.filePath());
    }
}

void DownLoad::forgetPartial()
{
    const QString path = partialPath();
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".info"));
}

void DownLoad::DLResume()
{
    // 1.
    if (!mayStart())
        return;
    // 2, 3. Only a part this component kept of this very address is gone on from.
    const QString partial = partialPath();
    const std::optional<PartialInfo> info = readPartialInfo(partial);
    const QFileInfo kept(partial);
    // The kept part must be non-empty and shorter than the total it was recorded with.
    if (!info || info->url != m_url || !kept.isFile() || kept.size() <= 0 || kept.size() >= info->total) {
        failedBy(Failure::Other, QStringLiteral("no part of this file was kept"));
        Q_EMIT DLError(QStringLiteral("Resume File Not Found!"));
        Q_EMIT DLECode(ResumeFileMissing);
        Q_EMIT StatusChange(QStringLiteral("Resume File Not Found, Aborting Download!"));
        return;
    }
    if (!m_resumeSupported) {
        failedBy(Failure::Other, QStringLiteral("the server does not take byte ranges"));
        Q_EMIT DLError(QStringLiteral("Resume Not Supported!"));
        Q_EMIT DLECode(ResumeUnsupported);
        Q_EMIT StatusChange(QStringLiteral("Resume NotSupported, Aborting Download!"));
        return;
    }
    // 4. The rest from where the part ends, only if the file is still the version the part is of:
    // anything but exactly that rest starts again from the first byte.
    qint64 existing = kept.size();
    m_validator = info->validator;
    m_total = info->total;
    // If-Range with the stored validator makes the server send the rest (206) only while the file
    // is unchanged, and the whole file (200) otherwise.
    startRequest({{"Range", "bytes=" + QByteArray::number(existing) + '-'}, {"If-Range", info->validator}});
    if (!m_stream.waitForHeaders()) {
        failedByReader();
        // An abandoned transfer ends without any signal.
        return m_abandoned ? void() : receiveFailed(Failure::Network, QString());
    }
    const auto range = contentRange(m_stream.header("Content-Range"));
    // Example: for a 400-byte part of 1000, only a 206 with "bytes 400-999/1000" counts as the
    // rest, and a listed length must also be 1000.
    const bool rest = m_stream.status() == 206 && range && range->first == existing && range->total == info->total &&
                      (!m_expectedLength || *m_expectedLength == info->total);
    if (!rest) {
        forgetPartial();
        existing = 0;
        // A 200 already carries the whole file; any other status gets a plain request instead.
        if (m_stream.status() != 200) {
            startRequest({});
            if (!m_stream.waitForHeaders()) {
                failedByReader();
                return m_abandoned ? void() : receiveFailed(Failure::Network, QString());
            }
        }
        const std::optional<qint64> length = m_stream.contentLength();
        m_total = length ? length : m_expectedLength;
        m_fileSize = long(m_total.value_or(0));
    }
    // 5. The part and what comes go to a new file beside the save path, which takes its place once
    // whole.
    if (!openTarget(m_saveLocation)) {
        failedByWriter();
        return receiveFailed(Failure::Other, QString());
    }
    if (existing > 0) {
        QFile copy(partial);
        if (!copy.open(QIODevice::ReadOnly))
            return receiveFailed(Failure::Other, copy.errorString());
        QByteArray block;
        // Copies the part in blocks of at most 1 MiB; an empty read before all existing bytes are
        // copied fails.
        for (qint64 left = existing; left > 0; left -= block.size()) {
            block = copy.read(std::min<qint64>(left, 1 << 20));
            if (block.isEmpty())
                return receiveFailed(Failure::Other, QStringLiteral("the kept part could not be read"));
            if (!writeTarget(block.constData(), block.size())) {
                failedByWriter();
                return receiveFailed(Failure::Other, QString());
            }
        }
    }
    Q_EMIT StatusChange(opening(m_saveLocation));
    m_inDL = true;
    receive(existing);
}

bool DownLoad::openTarget(const QString &path)
{
    return m_file.open(m_installRoot, path, !m_expectedHash.isEmpty());
}

bool DownLoad::writeTarget(const char *data, qint64 size)
{
    return m_file.write(data, size);
}

void DownLoad::receive(qint64 existing)
{
    // A negative chunk becomes 0, which makes the first read fail with "no chunk size".
    const qint64 chunk = std::max<qint64>(m_chunk, 0);
    if (m_buffer.size() < chunk)
        m_buffer.resize(chunk);
    m_received = 0;
    // Only the whole file answering a plain request, or the rest of it answering a range, becomes
    // the file: never a server's error page, nor a part taken for the whole.
    const int status = m_stream.status();
    // With 400 bytes kept, only 206 is accepted; with none, only 200. Status 0 means no answer
    // came.
    if (status != (existing > 0 ? 206 : 200)) {
        m_status = status;
        return receiveFailed(Failure::ServerAnswer,
                             status ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("no answer"));
    }
    // No more than the whole file is ever read: the listed length, else the announced one.
    const std::optional<qint64> announced = m_stream.contentLength();
    // The kept bytes plus the announced ones are the whole file: 400 kept plus 600 announced must
    // equal a listed 1000.
    if (m_expectedLength && announced && existing + *announced != *m_expectedLength)
        return receiveFailed(existing + *announced > *m_expectedLength ? Failure::TooLong : Failure::TooShort,
                             QStringLiteral("the server announced %1 bytes, the list %2")
                                 .arg(existing + *announced)
                                 .arg(*m_expectedLength));
    if (!m_expectedLength && announced && existing + *announced > kMaxUnannouncedBody)
        return receiveFailed(Failure::TooLong, QStringLiteral("the server announced %1 bytes, more than %2")
                                                   .arg(existing + *announced)
                                                   .arg(kMaxUnannouncedBody));
    // The whole file's length when it is known beforehand; -1 when not.
    const qint64 whole = m_expectedLength ? *m_expectedLength : announced ? existing + *announced : -1;
    const bool known = whole >= 0;
    // Bounds the body to the rest of a known length, or to kMaxUnannouncedBody otherwise.
    m_stream.setMaxBody(known ? whole - existing : kMaxUnannouncedBody);
    QByteArray head;
    // The mode of the file being replaced, if any, is read before writing and given back at
    // commit; a new file gets the umask mode.
    const std::optional<mode_t> kept = m_file.existingMode();

    for (;;) {
        // 6.1
        if (m_cancel) {
            m_cancel = false;
            failedBy(Failure::Cancelled, QStringLiteral("cancelled"));
            keepPartial(m_file.written());
            m_file.discard(); // the old file stays
            m_inDL = false;
            m_stream.close();
            Q_EMIT DLECode(Cancelled);
            Q_EMIT StatusChange(QStringLiteral("Cancelled."));
            return;
        }
        // 6.2
        const qint64 n = chunk > 0 ? m_stream.read(m_buffer.data(), chunk) : -1;
        // abandon interrupts the read; nothing is reported and no part is kept.
        if (m_abandoned) {
            m_file.discard();
            m_inDL = false;
            m_stream.close();
            return;
        }
        if (n < 0) {
            // A read failed by Cancel goes round again to the cancel branch, which keeps the part.
            if (m_cancel)
                continue;
            if (chunk <= 0)
                return receiveFailed(Failure::Other, QStringLiteral("no chunk size"));
            failedByReader();
            return receiveFailed(Failure::Network, QString());
        }
        if (n > 0 && !writeTarget(m_buffer.constData(), n)) {
            failedByWriter();
            return receiveFailed(Failure::Other, QString());
        }
        // The first four bytes of this body, gathered over several reads if needed, decide whether
        // the file gets execute bits.
        if (head.size() < 4)
            head += QByteArrayView(m_buffer.constData(), std::min<qint64>(n, 4 - head.size()));
        m_received += n;
        const qint64 total = existing + m_received;
        // 6.3
        m_rate = double(m_received) / (elapsedSeconds() - m_start);
        const double left = double(m_fileSize) - double(total);
        // A rate of 0 means m_received is still 0, so an empty body against a known length fails
        // at once.
        if (known && left != 0 && m_rate == 0)
            return receiveFailed(Failure::TooShort, QStringLiteral("the body ended early"));
        // Example: 600 bytes left at 200 bytes per second gives 3 seconds.
        m_timeLeft = left == 0 || !known ? 0.0f : float(left / m_rate);
        // 6.4 A body of no known length has no percentage or time left to tell.
        Q_EMIT Rate(rateText(m_rate));
        if (known)
            Q_EMIT TimeLeft(timeLeftText(m_timeLeft));
        Q_EMIT RecievedBytes(long(total));
        if (known)
            Q_EMIT Percent(whole == 0 ? 100L : long(std::nearbyint(double(total) / double(whole) * 100.0)));
        Q_EMIT StatusChange(QStringLiteral("Recieving File, Inputting DATA to File."));
        // 6.5
        while (m_pause && !m_abandoned && !m_cancel) {
            QEventLoop turn;
            QTimer::singleShot(kPauseTurnMs, &turn, &QEventLoop::quit);
            if (turn.exec() != 0)
                m_abandoned = true;
            Q_EMIT StatusChange(QStringLiteral("Paused."));
        }
        // 6.6
        if (n == 0)
            break;
    }
    // 7. A file that is not the one expected never replaces the old one.
    const qint64 total = existing + m_received;
    // With a known length, anything other than exactly that many bytes leaves the old file in
    // place.
    if (known && total != whole)
        return receiveFailed(total > whole ? Failure::TooLong : Failure::TooShort,
                             QStringLiteral("%1 bytes came of %2").arg(total).arg(whole));
    if (!m_expectedHash.isEmpty() && m_file.sha256() != m_expectedHash)
        return receiveFailed(Failure::HashMismatch, QStringLiteral("the file's SHA-256 is not the listed one"));
    if (!m_file.commit(kept.value_or(newFileMode(startsLikeProgram(head))))) {
        failedByWriter();
        return receiveFailed(Failure::Other, QString());
    }
    // A complete file makes any kept part useless.
    forgetPartial();
    m_inDL = false;
    Q_EMIT DLComplete();
    Q_EMIT StatusChange(QStringLiteral("Download Successful!"));
    m_stream.close();
}

void DownLoad::receiveFailed(Failure why, const QString &detail)
{
    failedBy(why, detail);
    // Cut by the network or a time limit: what came may be gone on from later.
    if (m_failure == Failure::Network || m_failure == Failure::TimedOut)
        keepPartial(m_file.written());
    // The new file is dropped in every failure case; the old one stays.
    m_file.discard();
    m_inDL = false;
    m_stream.close();
    Q_EMIT DLError(QStringLiteral("Error Downloading File from : ") + m_url);
    Q_EMIT DLECode(ErrorReceiving);
    Q_EMIT StatusChange(QStringLiteral("Download Aborted Due To Error In Download!"));
}

void DownLoad::Cancel()
{
    m_cancel = true;
    Q_EMIT StatusChange(QStringLiteral("Cancelling.."));
    // interrupt wakes a blocked header wait or read, and the caller then finds m_cancel set.
    m_stream.interrupt();
}

void DownLoad::pause(bool blnPause)
{
    // Only sets the flag; receive's pause loop picks it up between chunks.
    m_pause = blnPause;
    if (!blnPause)
        Q_EMIT StatusChange(QStringLiteral("Unpausing"));
}

void DownLoad::abandon()
{
    // GetFileInformation does not reset m_abandoned, so every later transfer returns at once.
    m_abandoned = true;
    m_stream.interrupt();
}

QString DownLoad::rateText(double r)
{
    // 512.4 gives "512 Bytes/S". 2560 gives 2560 / 1024 = 2.5, shown as "2.5 KB/S" with at most
    // two decimals. Any other rate gives an empty string.
    if (r >= 0 && r <= 1023)
        return QString::number(std::nearbyint(r), 'f', 0) + QStringLiteral(" Bytes/S");
    if (r >= 1024 && r <= 1048575)
        return QString::number(std::nearbyint(r / 1024.0 * 100.0) / 100.0, 'g', 7) + QStringLiteral(" KB/S");
    return QString();
}

QString DownLoad::timeLeftText(float t)
{
    // "0": the nearest whole number, halves away from zero; a modulo first rounds halves to even.
    if (t >= 0 && t <= 59)
        return QString::number(std::round(t), 'f', 0) + QStringLiteral(" sec");
    // Example: 125 s gives floor(125 / 60) = 2 min and 125 mod 60 = 5 sec.
    if (t >= 60 && t <= 3599)
        return QString::number(std::floor(t / 60.0f), 'f', 0) + QStringLiteral(" min ") +
               QString::number(std::fmod(std::nearbyint(double(t)), 60.0), 'f', 0) + QStringLiteral(" sec");
    // Example: 3725 s gives 1 hr, and nearbyint(62.08) = 62 gives 62 mod 60 = 2 min.
    return QString::number(std::floor(t / 3600.0f), 'f', 0) + QStringLiteral(" hr ") +
           QString::number(std::fmod(std::nearbyint(double(t) / 60.0), 60.0), 'f', 0) + QStringLiteral(" min");
}
