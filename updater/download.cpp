#include "download.h"

#include "desktop.h"
#include "updatehelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QNetworkProxyFactory>
#include <QSaveFile>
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
QFileDevice::Permissions newFilePermissions(bool program)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = (program ? 0777 : 0666) & ~mask;
    QFileDevice::Permissions p;
    const std::pair<mode_t, QFileDevice::Permission> bits[] = {
        {S_IRUSR, QFileDevice::ReadOwner}, {S_IWUSR, QFileDevice::WriteOwner}, {S_IXUSR, QFileDevice::ExeOwner},
        {S_IRGRP, QFileDevice::ReadGroup}, {S_IWGRP, QFileDevice::WriteGroup}, {S_IXGRP, QFileDevice::ExeGroup},
        {S_IROTH, QFileDevice::ReadOther}, {S_IWOTH, QFileDevice::WriteOther}, {S_IXOTH, QFileDevice::ExeOther},
    };
    for (const auto &[bit, permission] : bits) {
        if (mode & bit)
            p |= permission;
    }
    if (p & QFileDevice::ReadOwner)
        p |= QFileDevice::ReadUser;
    if (p & QFileDevice::WriteOwner)
        p |= QFileDevice::WriteUser;
    if (p & QFileDevice::ExeOwner)
        p |= QFileDevice::ExeUser;
    return p;
}

bool startsLikeProgram(QByteArrayView head)
{
    return head.startsWith("\x7f"
                           "ELF") ||
           head.startsWith("#!");
}

// The start of a "bytes a-b/n" range answer.
std::optional<qint64> rangeStart(const std::optional<QByteArray> &contentRange)
{
    if (!contentRange || !contentRange->startsWith("bytes "))
        return std::nullopt;
    const QByteArray from = contentRange->mid(6, contentRange->indexOf('-') - 6);
    bool ok = false;
    const qint64 start = from.toLongLong(&ok);
    return ok ? std::optional<qint64>(start) : std::nullopt;
}

} // namespace

DownLoad::DownLoad(Desktop &desktop, QObject *parent) : QObject(parent), m_desktop(desktop)
{
    m_clock.start();
}

DownLoad::~DownLoad() = default;

double DownLoad::elapsedSeconds() const
{
    return double(m_clock.nsecsElapsed()) / 1e9;
}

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
    m_chunk = long(stored.value(QStringLiteral("CHUNK"), qint64(kDefaultChunk)).toLongLong());
    m_saveLocation = stored.value(QStringLiteral("SaveLocation"), defaultSaveLocation()).toString();
    m_keepType = stored.value(QStringLiteral("KeepType"), false).toBool();
    m_onlineCheck = stored.value(QStringLiteral("OnlineCheck"), false).toBool();
    m_promptOverwrite = stored.value(QStringLiteral("PromptOverwrite"), false).toBool();
}

DownLoad::ConnectionInfo DownLoad::networkInformation()
{
    ConnectionInfo info;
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
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("http://www.invalid/"))));
    info.proxy = info.connected && !proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy;
    return info;
}

bool DownLoad::checkConnection()
{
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
    Q_EMIT DLECode(NoConnection);
    Q_EMIT DLError(QStringLiteral("No Connection Found!"));
    Q_EMIT StatusChange(QStringLiteral("Download aborted, no connection present!"));
    return false;
}

void DownLoad::headersFailed()
{
    m_stream.close();
    Q_EMIT DLError(QStringLiteral("Error Reading File Headers."));
    Q_EMIT DLECode(ErrorHeaders);
    Q_EMIT StatusChange(QStringLiteral("Error Reading File Headers!"));
}

void DownLoad::GetFileInformation()
{
    // 1.
    m_cancel = false;
    if (m_abandoned)
        return;
    // 2.
    if (m_onlineCheck) {
        if (!checkConnection()) {
            m_desktop.messageBox(QStringLiteral("You are not currently connected to the internet!\r\n"
                                                "The download will be aborted!"),
                                 Desktop::Icon::None);
            m_connected = false;
            noConnection();
            return;
        }
        m_connected = true;
    }
    // 3, 4.
    const bool started = m_stream.start(QUrl(m_url), kUserAgent.toByteArray());
    Q_EMIT StatusChange(QStringLiteral("Initiating Connection."));
    const bool answered = started && m_stream.waitForHeaders();
    if (m_abandoned)
        return;
    // 5, 6.
    Q_EMIT StatusChange(QStringLiteral("Connection Accepted, Retrieving File Information."));
    const auto cancelled = [this] {
        m_cancel = false;
        m_stream.close();
        Q_EMIT DLECode(Cancelled);
        Q_EMIT StatusChange(QStringLiteral("cancelled."));
    };
    if (m_cancel)
        return cancelled();
    if (!answered)
        return headersFailed();
    // 7. The status code, as the server wrote it.
    const QByteArray &head = m_stream.headerBlock();
    const QByteArray status = head.mid(9, 3);
    if (status == "401" || status == "403") {
        const bool unauthorized = status == "401";
        Q_EMIT StatusChange(unauthorized ? QStringLiteral("Unauthorized Access, Download Terminated!")
                                         : QStringLiteral("Access Denied, Download Terminated!"));
        Q_EMIT DLECode(unauthorized ? Unauthorized : Forbidden);
        Q_EMIT DLError(unauthorized ? QStringLiteral("Unauthorized Access!") : QStringLiteral("Access Denied!"));
        m_resumeSupported = false;
        m_fileExists = true;
        m_fileSize = 0;
        m_stream.close();
        return;
    }
    if (status == "404") {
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
    m_resumeSupported = head.mid(5, 3) == "1.1";
    m_fileExists = true;
    m_start = elapsedSeconds() - 1.0;
    const std::optional<qint64> length = m_stream.contentLength();
    if (!length)
        return headersFailed();
    m_fileSize = long(*length);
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
    if (!QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
        return path;
    if (!m_promptOverwrite)
        return path;
    // Ask before replacing what is there.
    if (m_desktop.titledBox(QStringLiteral("Would you like to overwrite the file at: ") + path + QStringLiteral(" ?"),
                            QStringLiteral("Overwrite?"), Desktop::Icon::Information, true))
        return path;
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
    if (m_onlineCheck && !m_connected) {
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
    if (!path)
        return receiveFailed();
    // 5. The old file stays until the new one is whole.
    if (!openTarget(*path))
        return receiveFailed();
    Q_EMIT StatusChange(opening(*path));
    m_inDL = true;
    receive(0);
}

void DownLoad::DLResume()
{
    // 1.
    if (!mayStart())
        return;
    // 2, 3.
    const QFileInfo existingFile(m_saveLocation);
    if (!existingFile.isFile()) {
        Q_EMIT DLError(QStringLiteral("Resume File Not Found!"));
        Q_EMIT DLECode(ResumeFileMissing);
        Q_EMIT StatusChange(QStringLiteral("Resume File Not Found, Aborting Download!"));
        return;
    }
    if (!m_resumeSupported) {
        Q_EMIT DLError(QStringLiteral("Resume Not Supported!"));
        Q_EMIT DLECode(ResumeUnsupported);
        Q_EMIT StatusChange(QStringLiteral("Resume NotSupported, Aborting Download!"));
        return;
    }
    // 4. The rest of the file from where the local copy ends.
    qint64 existing = existingFile.size();
    const bool started = m_stream.start(QUrl(m_url), kUserAgent.toByteArray() +
                                                         "Range: bytes=" + QByteArray::number(existing) + "-\r\n");
    if (!started || !m_stream.waitForHeaders())
        return m_abandoned ? void() : receiveFailed();
    // A server that ignores the range sends the whole file again, which then replaces the copy; a
    // range that does not start where the copy ends would corrupt it.
    if (m_stream.status() == 200)
        existing = 0;
    else if (m_stream.status() != 206 || rangeStart(m_stream.header("Content-Range")) != existing)
        return receiveFailed();
    // 5. The copy and what comes go to a new file, which replaces the copy once whole.
    if (!openTarget(m_saveLocation))
        return receiveFailed();
    if (existing > 0) {
        QFile copy(m_saveLocation);
        if (!copy.open(QIODevice::ReadOnly))
            return receiveFailed();
        QByteArray block;
        for (qint64 left = existing; left > 0; left -= block.size()) {
            block = copy.read(std::min<qint64>(left, 1 << 20));
            if (block.isEmpty() || !writeTarget(block.constData(), block.size()))
                return receiveFailed();
        }
    }
    Q_EMIT StatusChange(opening(m_saveLocation));
    m_inDL = true;
    receive(existing);
}

bool DownLoad::openTarget(const QString &path)
{
    m_file = std::make_unique<QSaveFile>(path);
    m_hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    return m_file->open(QIODevice::WriteOnly);
}

bool DownLoad::writeTarget(const char *data, qint64 size)
{
    m_hash->addData(QByteArrayView(data, size));
    return m_file->write(data, size) == size;
}

void DownLoad::receive(qint64 existing)
{
    const std::optional<qint64> length = m_stream.contentLength();
    const qint64 chunk = std::max<qint64>(m_chunk, 0);
    if (m_buffer.size() < chunk)
        m_buffer.resize(chunk);
    m_received = 0;
    // Only a successful answer's body becomes the file, never a server's error page.
    if (m_stream.status() < 200 || m_stream.status() > 299)
        return receiveFailed();
    QByteArray head;
    const bool replacing = QFileInfo::exists(m_file->fileName());
    const QFileDevice::Permissions kept =
        replacing ? QFile::permissions(m_file->fileName()) : QFileDevice::Permissions();

    for (;;) {
        // 6.1
        if (m_cancel) {
            m_cancel = false;
            m_file.reset(); // the temporary file goes, the old file stays
            m_inDL = false;
            m_stream.close();
            Q_EMIT DLECode(Cancelled);
            Q_EMIT StatusChange(QStringLiteral("Cancelled."));
            return;
        }
        // 6.2
        const qint64 n = chunk > 0 ? m_stream.read(m_buffer.data(), chunk) : -1;
        if (m_abandoned) {
            m_file.reset();
            m_inDL = false;
            m_stream.close();
            return;
        }
        if (n < 0) {
            if (m_cancel)
                continue;
            return receiveFailed();
        }
        if (n > 0 && !writeTarget(m_buffer.constData(), n))
            return receiveFailed();
        if (head.size() < 4)
            head += QByteArrayView(m_buffer.constData(), std::min<qint64>(n, 4 - head.size()));
        m_received += n;
        const qint64 total = existing + m_received;
        // 6.3
        m_rate = double(m_received) / (elapsedSeconds() - m_start);
        const double left = double(m_fileSize) - double(total);
        if (left != 0 && m_rate == 0)
            return receiveFailed(); // nothing came while something was due
        m_timeLeft = left == 0 ? 0.0f : float(left / m_rate);
        // 6.4
        Q_EMIT Rate(rateText(m_rate));
        Q_EMIT TimeLeft(timeLeftText(m_timeLeft));
        Q_EMIT RecievedBytes(long(total));
        // Without an announced length there is nothing to measure against; an empty file announced
        // as empty is whole.
        if (!length || (m_fileSize == 0 && *length != 0))
            return receiveFailed();
        Q_EMIT Percent(m_fileSize == 0 ? 100L : long(std::nearbyint(double(total) / double(m_fileSize) * 100.0)));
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
    // 7. The read ends only once the announced length has come. A file that is not the one expected
    // never replaces the old one.
    if (!m_expectedHash.isEmpty() && m_hash->result() != m_expectedHash)
        return receiveFailed();
    m_file->setPermissions(replacing ? kept : newFilePermissions(startsLikeProgram(head)));
    const QString target = m_file->fileName();
    const QFileDevice::Permissions wanted = m_file->permissions();
    if (!m_file->commit())
        return receiveFailed();
    m_file.reset();
    if (QFile::permissions(target) != wanted)
        QFile::setPermissions(target, wanted);
    m_inDL = false;
    Q_EMIT DLComplete();
    Q_EMIT StatusChange(QStringLiteral("Download Successful!"));
    m_stream.close();
}

void DownLoad::receiveFailed()
{
    m_file.reset();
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
    m_stream.interrupt();
}

void DownLoad::pause(bool blnPause)
{
    m_pause = blnPause;
    if (!blnPause)
        Q_EMIT StatusChange(QStringLiteral("Unpausing"));
}

void DownLoad::abandon()
{
    m_abandoned = true;
    m_stream.interrupt();
}

QString DownLoad::rateText(double r)
{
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
    if (t >= 60 && t <= 3599)
        return QString::number(std::floor(t / 60.0f), 'f', 0) + QStringLiteral(" min ") +
               QString::number(std::fmod(std::nearbyint(double(t)), 60.0), 'f', 0) + QStringLiteral(" sec");
    return QString::number(std::floor(t / 3600.0f), 'f', 0) + QStringLiteral(" hr ") +
           QString::number(std::fmod(std::nearbyint(double(t) / 60.0), 60.0), 'f', 0) + QStringLiteral(" min");
}
