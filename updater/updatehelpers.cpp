#include "updatehelpers.h"

#include "desktop.h"
#include "httpstream.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

std::optional<QByteArray> RequestBytes(const QString &url, std::chrono::milliseconds timeout, qsizetype maxBytes)
{
    HttpStream stream(timeout);
    if (!stream.start(QUrl(url), kUserAgent.toByteArray()) || !stream.waitForHeaders())
        return std::nullopt;
    if (stream.status() < 200 || stream.status() > 299)
        return std::nullopt;
    QByteArray body;
    char chunk[4096];
    for (;;) {
        const qint64 n = stream.read(chunk, sizeof chunk);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        // A body without end never fills the memory.
        if (body.size() + n > maxBytes)
            return std::nullopt;
        body.append(chunk, n);
    }
    return body;
}

QString RequestURL(const QString &url, std::chrono::milliseconds timeout)
{
    return QString::fromUtf8(RequestBytes(url, timeout).value_or(QByteArray()));
}

QString loadURL(const QString &URL)
{
    return RequestURL(URL);
}

void MakeDirectory(const QString &Path)
{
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

bool SetCreateFileTime(Desktop &desktop, const QString &strFName, const QDateTime &GetDateF)
{
    std::optional<QString> error;
    bool done = false;
    if (!GetDateF.isValid()) {
        error = QStringLiteral("Invalid date");
    } else {
        const QDateTime utc(GetDateF.date(), GetDateF.time(), Qt::UTC);
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT; // the access time stays
        times[1].tv_sec = time_t(utc.toSecsSinceEpoch());
        times[1].tv_nsec = 0;
        const QByteArray path = QFile::encodeName(strFName);
        if (::utimensat(AT_FDCWD, path.constData(), times, 0) == 0) {
            done = true;
        } else if (errno != ENOENT && errno != ENOTDIR && errno != EACCES && errno != EPERM && errno != EROFS) {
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
    QTimer::singleShot(std::chrono::milliseconds(qint64(double(seconds) * 1000.0)), &loop, &QEventLoop::quit);
    loop.exec();
}
