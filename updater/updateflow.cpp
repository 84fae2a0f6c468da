#include "updateflow.h"

#include "desktop.h"
#include "installfile.h"
#include "listversions.h"
#include "safepath.h"
#include "updatehelpers.h"
#include "updatelist.h"
#include "updatesignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

UpdateFlow::UpdateFlow(Desktop &desktop, QString updateBaseUrl, QString installDir, QObject *parent)
    : QObject(parent), m_desktop(desktop), m_baseUrl(std::move(updateBaseUrl)), m_installDir(std::move(installDir)),
      m_download(desktop)
{
    connect(&m_download, &DownLoad::RecievedBytes, this,
            [this](long received) { Q_EMIT progressVal2(double(received), double(m_download.FileSize())); });
    connect(&m_download, &DownLoad::DLComplete, this, [this] { m_completed = true; });
    m_download.setInstallRoot(m_installDir);
}

QString UpdateFlow::listFailedText(const QString &url, const QString &why)
{
    return QStringLiteral("업데이트 목록을 받지 못해 업데이트하지 못했습니다.\r\n주소: ") + url +
           QStringLiteral("\r\n원인: ") + why +
           QStringLiteral("\r\n인터넷 연결을 확인하고 잠시 후 다시 시도해 주세요.");
}

QString UpdateFlow::filesFailedText(qsizetype failed, const QStringList &firstFailures, bool notWritable)
{
    QString text = QStringLiteral("파일 %1개를 업데이트하지 못했습니다.").arg(failed);
    for (const QString &line : firstFailures)
        text += QStringLiteral("\r\n") + line;
    if (failed > firstFailures.size())
        text += QStringLiteral("\r\n그 밖에 %1개").arg(failed - firstFailures.size());
    if (notWritable)
        text += QStringLiteral("\r\n설치 폴더에 쓸 권한이 없다면, 시스템 패키지로 설치된 경우 패키지 관리자로 "
                               "업데이트해 주세요.");
    else
        text += QStringLiteral("\r\n잠시 후 다시 시도해 주세요.");
    return text;
}

QString UpdateFlow::reasonText(DownLoad::Failure failure, int status)
{
    using F = DownLoad::Failure;
    switch (failure) {
    case F::ServerAnswer:
        return status ? QStringLiteral("서버 응답 %1").arg(status) : QStringLiteral("서버가 올바르게 응답하지 않음");
    case F::Network:
        return QStringLiteral("서버와 연결할 수 없음");
    case F::TimedOut:
        return QStringLiteral("시간 초과");
    case F::TooLong:
        return QStringLiteral("파일이 목록의 길이보다 김");
    case F::TooShort:
        return QStringLiteral("파일이 목록의 길이보다 짧음");
    case F::HashMismatch:
        return QStringLiteral("파일 내용이 목록의 해시와 다름");
    case F::DiskFull:
        return QStringLiteral("디스크 공간 부족");
    case F::NotWritable:
        return QStringLiteral("폴더에 쓸 수 없음");
    case F::Outside:
        return QStringLiteral("설치 폴더 밖을 가리키는 링크");
    case F::ForeignOwner:
        return QStringLiteral("다른 사용자의 파일");
    case F::Cancelled:
        return QStringLiteral("취소됨");
    case F::None:
    case F::Other:
        break;
    }
    return QStringLiteral("알 수 없는 오류");
}

QString UpdateFlow::unsignedListText()
{
    return QStringLiteral("받은 업데이트 목록의 서명을 확인할 수 없어 업데이트하지 않았습니다.\r\n"
                          "목록이 전달되는 도중에 바뀌었을 수 있습니다. 잠시 후 다시 시도하거나 관리자에게 "
                          "문의해 주세요.");
}

QString UpdateFlow::badKeyText()
{
    return QStringLiteral("설정된 업데이트 서명 공개 키(update_pubkey)가 올바르지 않아 업데이트할 수 없습니다.\r\n"
                          "관리자에게 문의해 주세요.");
}

QString UpdateFlow::noKeyText()
{
    return QStringLiteral("업데이트 목록의 서명을 확인할 공개 키(update_pubkey)가 설정되어 있지 않아 업데이트하지 "
                          "않았습니다.\r\n서명 없는 목록을 받으려면 배포 설정에 allow_unsigned_updates=true 가 "
                          "있어야 합니다. 관리자에게 문의해 주세요.");
}

QString UpdateFlow::expiredText(const QDateTime &expires)
{
    return QStringLiteral("받은 업데이트 목록의 유효 기간(%1 UTC)이 지나 업데이트하지 않았습니다.\r\n"
                          "오래된 목록이 다시 전달되었을 수 있습니다. 컴퓨터의 날짜와 시간도 확인해 주세요.")
        .arg(expires.toUTC().toString(u"yyyy-MM-dd HH:mm"));
}

QString UpdateFlow::rollbackText(qint64 offered, qint64 installed)
{
    return QStringLiteral("받은 업데이트 목록(버전 %1)이 이미 설치한 목록(버전 %2)보다 오래되어 업데이트하지 "
                          "않았습니다.\r\n오래된 목록이 다시 전달되었을 수 있습니다.")
        .arg(offered)
        .arg(installed);
}

QString UpdateFlow::foreignOwnerText(const QString &folder)
{
    return QStringLiteral("설치 폴더가 이 프로그램을 실행한 사용자의 것이 아니어서 업데이트하지 않았습니다.\r\n") +
           folder +
           QStringLiteral("\r\n폴더의 주인인 사용자로 실행하거나, 패키지로 설치했다면 패키지 관리자로 "
                          "업데이트해 주세요.");
}

QString UpdateFlow::ownerUnknownText(const QString &folder, const QString &why)
{
    return QStringLiteral("설치 폴더의 주인을 확인할 수 없어 업데이트하지 않았습니다.\r\n") + folder +
           QStringLiteral("\r\n원인: ") + why;
}

QString UpdateFlow::recordUnusableText(const QString &folder, const QString &why)
{
    return QStringLiteral("설치한 업데이트 목록의 버전을 기록할 폴더를 쓸 수 없어 업데이트하지 않았습니다.\r\n") +
           folder + QStringLiteral("\r\n원인: ") + why +
           QStringLiteral("\r\n폴더를 쓸 수 있게 하거나 디스크 공간을 확보한 뒤 다시 시도해 주세요.");
}

QString UpdateFlow::recordNotWrittenText(const QString &folder)
{
    return QStringLiteral("파일은 모두 최신이 되었지만, 설치한 업데이트 목록의 버전을 기록하지 못했습니다.\r\n") +
           folder + QStringLiteral("\r\n폴더를 쓸 수 있게 하거나 디스크 공간을 확보한 뒤 다시 실행해 주세요.");
}

QString UpdateFlow::keySourceText(const QString &where)
{
    return QStringLiteral("업데이트 서명 공개 키를 정하는 설정 파일을 읽을 수 없어 업데이트하지 않았습니다.\r\n") +
           where + QStringLiteral("\r\n관리자에게 문의해 주세요.");
}

QString UpdateFlow::clientNotStartedText(const QString &program, const QString &why)
{
    return QStringLiteral("업데이트는 끝났지만 게임을 시작할 수 없습니다.\r\n") + program +
           QStringLiteral("\r\n원인: ") + why;
}

bool UpdateFlow::isDeploymentFile(const QString &listed)
{
    const QStringList parts = QString(listed).replace(u'\\', u'/').split(u'/');
    return std::any_of(parts.cbegin(), parts.cend(),
                       [](const QString &part) { return part.compare(u"velko.ini", Qt::CaseInsensitive) == 0; });
}

QString UpdateFlow::shownPath(const QString &listed)
{
    // A backslash is drawn as a currency sign by Korean fonts.
    return QString(listed).replace(u'\\', u'/');
}

void UpdateFlow::setUpdatePublicKey(const QString &base64)
{
    m_keyGiven = true;
    m_publicKey = UpdateSignature::readPublicKey(base64);
}

void UpdateFlow::refuse(const QString &text, Desktop::Icon icon, int status)
{
    Q_EMIT installTextChanged(failedText());
    m_desktop.messageBox(text, icon);
    m_desktop.endProgram(status);
}

QString UpdateFlow::clientProgram() const
{
#ifdef Q_OS_WIN
    return QDir(m_installDir).filePath(QStringLiteral("velko.exe"));
#else
    return QDir(m_installDir).filePath(QStringLiteral("velko"));
#endif
}

QString UpdateFlow::fileUrl(const QString &listed) const
{
    QString url = m_baseUrl;
    const QStringList parts = QString(listed).replace(u'\\', u'/').split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            url += u'/';
        url += QString::fromLatin1(QUrl::toPercentEncoding(parts[i]));
    }
    return url;
}

void UpdateFlow::stop()
{
    m_stopped = true;
    m_download.abandon();
}

bool UpdateFlow::updateEntry(const QString &listed, const QString &local, const QString &stamp,
                             const std::optional<UpdateSignature::SignedEntry> &expected, QString &why,
                             bool &notWritable)
{
    const auto failed = [&](DownLoad::Failure failure, int status) {
        notWritable = notWritable || failure == DownLoad::Failure::NotWritable;
        why = reasonText(failure, status);
        return false;
    };
    // 3.2 - 3.4
    Q_EMIT installTextChanged(updatingText());
    Q_EMIT installSubTextChanged(shownPath(listed));
    m_download.setURL(fileUrl(listed));
    // 3.5 The folders on the way, made from the installation folder without following a link.
    const QStringList names = SafePath::splitRelative(listed).value_or(QStringList());
    InstallFile::Error error = InstallFile::Error::None;
    int errnum = 0;
    if (!InstallFile::openFolder(m_installDir, names.mid(0, names.size() - 1), true, error, errnum).valid())
        return failed(DownLoad::failureOf(error), 0);
    // 3.6 - 3.8 A file whose head already failed is not read, and none grows past its listed length.
    m_download.setExpectedLength(expected ? std::optional(expected->length) : std::nullopt);
    m_download.GetFileInformation();
    if (m_stopped)
        return false;
    m_download.setSaveLocation(local);
    m_download.setExpectedHash(expected ? expected->sha256 : QByteArray());
    m_completed = false;
    if (m_download.lastFailure() == DownLoad::Failure::None)
        m_download.downLoad();
    if (m_stopped)
        return false;
    if (!m_completed)
        return failed(m_download.lastFailure(), m_download.lastStatus());
    // 3.9 Only a whole file takes the server's time; a failed one is fetched again next time.
    if (const auto at = UpdateList::stampTime(stamp))
        SetCreateFileTime(m_desktop, local, at->toUTC(), m_installDir);
    return true;
}

void UpdateFlow::run()
{
    if (m_started || m_stopped)
        return;
    m_started = true;

    // 1, 2.
    Q_EMIT installTextChanged(checkingText());
    if (!m_keySourceError.isEmpty())
        return refuse(keySourceText(m_keySourceError), Desktop::Icon::Critical, kExitRefused);
    if (m_keyGiven && !m_publicKey)
        return refuse(badKeyText(), Desktop::Icon::Critical, kExitRefused);
    if (!m_keyGiven && !m_allowUnsigned)
        return refuse(noKeyText(), Desktop::Icon::Critical, kExitRefused);
    // Whoever runs the updater writes only into a folder of their own: root never into one a user
    // controls, a user never into another's. An owner that cannot be read is not known to be ours.
    struct stat folderStatus;
    if (::stat(QFile::encodeName(m_installDir).constData(), &folderStatus) != 0)
        return refuse(ownerUnknownText(QDir::toNativeSeparators(m_installDir), QString::fromLocal8Bit(strerror(errno))),
                      Desktop::Icon::Critical, kExitRefused);
    if (folderStatus.st_uid != ::geteuid())
        return refuse(foreignOwnerText(QDir::toNativeSeparators(m_installDir)), Desktop::Icon::Critical, kExitRefused);
    // With a key, a list is taken only if its version can be checked against the one installed and
    // recorded afterwards: without the record an older list could be installed again.
    ListVersions versions(m_versionFolder);
    if (m_publicKey) {
        if (const std::optional<QString> why = versions.problem())
            return refuse(recordUnusableText(QDir::toNativeSeparators(versions.folder()), *why),
                          Desktop::Icon::Critical, kExitRefused);
    }
    const QString listUrl = m_baseUrl + QStringLiteral("update.php?mode=install");
    const Fetched fetched = RequestBody(listUrl, m_listTimeout, m_listDeadline);
    if (m_stopped)
        return;
    if (!fetched.body) {
        const QString why = fetched.status
                                ? QStringLiteral("서버 응답 %1").arg(fetched.status)
                                : QStringLiteral("서버와 연결할 수 없거나 응답이 없음 (") + fetched.error + u')';
        return refuse(listFailedText(listUrl, why), Desktop::Icon::Exclamation, kExitListFailed);
    }
    const QByteArray &body = *fetched.body;
    const UpdateList::List list = UpdateList::parse(QString::fromUtf8(body));
    // The trailer after the entries; with a key it must be there, signed, current and no older
    // than what was installed.
    const UpdateSignature::Trailer trailer = UpdateSignature::readTrailer(body, list.entries.size());
    if (m_publicKey) {
        if (!UpdateSignature::verify(trailer, list.entries.size(), *m_publicKey))
            return refuse(unsignedListText(), Desktop::Icon::Critical, kExitRefused);
        if (trailer.expires < QDateTime::currentDateTimeUtc())
            return refuse(expiredText(trailer.expires), Desktop::Icon::Critical, kExitRefused);
        const std::optional<qint64> installed = versions.read(*m_publicKey);
        if (!installed)
            return refuse(recordUnusableText(QDir::toNativeSeparators(versions.folder()),
                                             QStringLiteral("기록 파일을 읽을 수 없음")),
                          Desktop::Icon::Critical, kExitRefused);
        if (trailer.version < *installed)
            return refuse(rollbackText(trailer.version, *installed), Desktop::Icon::Critical, kExitRefused);
    }
    // Parts kept from transfers of another server, or too old to be the same file still.
    m_download.prunePartials(m_baseUrl);
    // What the list says of each file: with a key, signed; without one, taken as a check when it
    // is there.
    const bool described = trailer.entries.size() == list.entries.size();

    // 3. Entry k: the loop counter i = 2k - 1 also drives the overall bar. A failed entry does not
    // stop the others.
    qsizetype failures = 0;
    QStringList named;
    bool notWritable = false;
    SafePath::Folder folder(m_installDir);
    for (qsizetype k = 0; k < list.entries.size(); ++k) {
        const UpdateList::Entry &entry = list.entries[k];
        const double i = double(2 * k + 1);
        // A path that would leave the program's folder is never touched, and neither are the
        // deployment settings (the update key among them). A link on the way that leads out (or
        // to the folder itself, or nowhere) fails the entry: its file cannot be brought up to date.
        QString path;
        const SafePath::Folder::Verdict verdict =
            isDeploymentFile(entry.path) ? SafePath::Folder::Verdict::Unsafe : folder.judge(entry.path, &path);
        const std::optional<QString> local =
            verdict == SafePath::Folder::Verdict::Inside ? std::optional(path) : std::nullopt;
        if (verdict == SafePath::Folder::Verdict::Outside && ++failures <= kNamedFailures)
            named << entry.path + QStringLiteral(": ") + reasonText(DownLoad::Failure::Outside, 0);
        // 3.1
        if (local && UpdateList::localStamp(*local) != entry.stamp) {
            QString why;
            const std::optional<UpdateSignature::SignedEntry> listed =
                described ? std::optional(trailer.entries[k]) : std::nullopt;
            if (!updateEntry(entry.path, *local, entry.stamp, listed, why, notWritable)) {
                if (m_stopped)
                    return;
                if (++failures <= kNamedFailures)
                    named << entry.path + QStringLiteral(": ") + why;
            }
            // 3.10
            QCoreApplication::processEvents();
            if (m_stopped)
                return;
        }
        // 3.11, 3.12
        Q_EMIT progressVal1(i, list.barMax());
        Q_EMIT installSubTextChanged(TitleText());
    }
    if (failures > 0)
        return refuse(filesFailedText(failures, named, notWritable), Desktop::Icon::Exclamation, kExitFilesFailed);
    // Every entry is current: this list's version is the one installed. A run whose record is lost
    // would let the older list back in, so it does not count as done.
    if (m_publicKey && !versions.record(*m_publicKey, trailer.version))
        return refuse(recordNotWrittenText(QDir::toNativeSeparators(versions.folder())), Desktop::Icon::Critical,
                      kExitRefused);
    startClient();
}

void UpdateFlow::startClient()
{
    // 4 - 8. Only a started client ends the run well.
    Q_EMIT installTextChanged(completedText());
    WaitSeconds(0.6f);
    if (m_stopped)
        return;
    const QString program = clientProgram();
    const QFileInfo client(program);
    const QString shown = QDir::toNativeSeparators(program);
    if (!client.exists())
        return refuse(clientNotStartedText(shown, QStringLiteral("파일이 없음")), Desktop::Icon::Critical,
                      kExitNoClient);
    if (!client.isFile() || !client.isExecutable())
        return refuse(clientNotStartedText(shown, QStringLiteral("실행할 수 있는 파일이 아님")),
                      Desktop::Icon::Critical, kExitNoClient);
    if (!m_desktop.startProcess(program))
        return refuse(clientNotStartedText(shown, QStringLiteral("실행하지 못함")), Desktop::Icon::Critical,
                      kExitNoClient);
    WaitSeconds(0.1f);
    if (m_stopped)
        return;
    m_desktop.endProgram(kExitUpdated);
}
