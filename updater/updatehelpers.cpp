/*
 * Implements the updater's helpers: a GET through HttpReader that gathers the body in 4096-byte
 * chunks into a Fetched, two thinner wrappers that keep only the bytes or the UTF-8 text, a
 * folder-chain maker, a modification-time stamper that can walk from a root folder without
 * following links, the error box text, and a wait that keeps events running.
 */
#include "updatehelpers.h"

#include "desktop.h"
#include "httpreader.h"
#include "installfile.h"
#include "safepath.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

Fetched RequestBody(const QString &url, std::chrono::milliseconds silence, std::chrono::milliseconds deadline,
                    qsizetype maxBytes)
{
    Fetched fetched;
    HttpReader reader;
    reader.setSilence(silence);
    reader.setDeadline(deadline);
    reader.setMaxBody(maxBytes);
    // If starting or waiting for the headers fails, the reader's message becomes the error, with
    // status 0 and no body.
    if (!reader.start(QUrl(url), {{"User-Agent", kUserAgentValue.toByteArray()}}) || !reader.waitForHeaders()) {
        fetched.error = reader.errorString();
        return fetched;
    }
    fetched.status = reader.status();
    // A non-2xx answer keeps its status and gives an error such as "HTTP 404", with no body.
    if (reader.status() < 200 || reader.status() > 299) {
        fetched.error = QStringLiteral("HTTP %1").arg(reader.status());
        return fetched;
    }
    QByteArray body;
    char chunk[4096];
    for (;;) {
        // A negative count is a read error, and the partial body is dropped; zero ends the body.
        const qint64 n = reader.read(chunk, sizeof chunk);
        if (n < 0) {
            fetched.error = reader.errorString();
            return fetched;
        }
        if (n == 0)
            break;
        body.append(chunk, n);
    }
    // The body is set only after a clean end, so an empty successful answer gives an empty array,
    // not nothing.
    fetched.body = std::move(body);
    return fetched;
}

std::optional<QByteArray> RequestBytes(const QString &url, std::chrono::milliseconds timeout, qsizetype maxBytes)
{
    // The timeout is the silence limit, and a zero deadline means there is no overall limit.
    return RequestBody(url, timeout, std::chrono::milliseconds(0), maxBytes).body;
}

QString RequestURL(const QString &url, std::chrono::milliseconds timeout)
{
    // A failure and an empty body both give an empty string.
    return QString::fromUtf8(RequestBytes(url, timeout).value_or(QByteArray()));
}

QString loadURL(const QString &URL)
{
    return RequestURL(URL);
}

void MakeDirectory(const QString &Path)
{
    // For example, "C:\a\b" gives the prefixes "C:/", "C:/a/" and "C:/a/b/" in order, and a
    // leading "/" gives "/" first; mkdir results are ignored.
    const QStringList parts = QString(Path).replace(u'\\', u'/').split(u'/');
    QString prefix;
    for (const QString &part : parts) {
        prefix += part + u'/';
        if (!QFileInfo(prefix).isDir())
            QDir().mkdir(prefix);
    }
}

QString errorReportText(const QString &description, const QString &procedure, const QString &module)
{
    return QStringLiteral("오류가 발생하였습니다.\r\n오류의 내용은 ") + description +
           QStringLiteral("\r\n오류의 위치는 Function(Procedure) : ") + procedure + QStringLiteral("Module : ") +
           module;
}

void ReportError(Desktop &desktop, const std::optional<QString> &error, const QString &procedure, const QString &module)
{
    if (error)
        desktop.messageBox(errorReportText(*error, procedure, module), Desktop::Icon::Critical);
}

bool SetCreateFileTime(Desktop &desktop, const QString &strFName, const QDateTime &GetDateF, const QString &root)
{
    std::optional<QString> error;
    bool done = false;
    if (!GetDateF.isValid()) {
        error = QStringLiteral("Invalid date");
    } else {
        // The date and time fields are read again as UTC, whatever zone GetDateF carries.
        const QDateTime utc(GetDateF.date(), GetDateF.time(), Qt::UTC);
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT; // the access time stays
        times[1].tv_sec = time_t(utc.toSecsSinceEpoch());
        times[1].tv_nsec = 0;
        QByteArray path = QFile::encodeName(strFName);
        InstallFile::Fd folder;
        int flags = 0;
        if (!root.isEmpty()) {
            // The path relative to root is split; the folder is opened from every name but the
            // last, and the last name is then set relative to that folder.
            const QStringList names =
                SafePath::splitRelative(QDir(root).relativeFilePath(strFName)).value_or(QStringList());
            InstallFile::Error walkError = InstallFile::Error::None;
            int errnum = 0;
            if (!names.isEmpty())
                folder = InstallFile::openFolder(root, names.mid(0, names.size() - 1), false, walkError, errnum);
            path = QFile::encodeName(names.value(names.size() - 1));
            flags = AT_SYMLINK_NOFOLLOW;
            // errno is preset so that, when the folder did not open, the branch below sees the
            // walk's errno or ENOENT.
            errno = errnum ? errnum : ENOENT;
        }
        if ((root.isEmpty() || folder.valid()) &&
            ::utimensat(root.isEmpty() ? AT_FDCWD : folder.get(), path.constData(), times, flags) == 0) {
            done = true;
        } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP && errno != EACCES && errno != EPERM &&
                   errno != EROFS) {
            // Missing files, link, permission and read-only failures return false without a box;
            // any other errno is shown.
            error = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    ReportError(desktop, error, QStringLiteral("SetCreateFileTime"), QStringLiteral("modDGR"));
    return done;
}

void WaitSeconds(float seconds)
{
    if (seconds <= 0)
        return;
    QEventLoop loop;
    // For example, 1.5 seconds becomes 1500 ms, and the local loop handles events until the timer
    // quits it.
    QTimer::singleShot(std::chrono::milliseconds(qint64(double(seconds) * 1000.0)), &loop, &QEventLoop::quit);
    loop.exec();
}
