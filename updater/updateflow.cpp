#include "updateflow.h"

#include "desktop.h"
#include "safepath.h"
#include "updatehelpers.h"
#include "updatelist.h"
#include "updatesignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

UpdateFlow::UpdateFlow(Desktop &desktop, QString updateBaseUrl, QString installDir, QObject *parent)
    : QObject(parent), m_desktop(desktop), m_baseUrl(std::move(updateBaseUrl)), m_installDir(std::move(installDir)),
      m_download(desktop)
{
    connect(&m_download, &DownLoad::RecievedBytes, this,
            [this](long received) { Q_EMIT progressVal2(double(received), double(m_download.FileSize())); });
    connect(&m_download, &DownLoad::DLComplete, this, [this] { m_completed = true; });
}

QString UpdateFlow::notWritableText(const QString &folder)
{
    return QStringLiteral("게임이 설치된 폴더에 파일을 쓸 수 없어 업데이트할 수 없습니다.\r\n") + folder +
           QStringLiteral("\r\n시스템 패키지로 설치되었다면 패키지 관리자로 업데이트해 주세요.");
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

void UpdateFlow::setUpdatePublicKey(const QString &base64)
{
    m_keyGiven = !base64.trimmed().isEmpty();
    m_publicKey = m_keyGiven ? UpdateSignature::readPublicKey(base64) : std::nullopt;
}

void UpdateFlow::refuse(const QString &text, Desktop::Icon icon)
{
    m_desktop.messageBox(text, icon);
    m_desktop.endProgram(0);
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

bool UpdateFlow::folderWritable() const
{
    // A real try: permissions, read-only file systems and access lists all answer it.
    QTemporaryFile probe(QDir(m_installDir).filePath(QStringLiteral(".velko-update-XXXXXX")));
    return probe.open();
}

void UpdateFlow::stop()
{
    m_stopped = true;
    m_download.abandon();
}

void UpdateFlow::run()
{
    if (m_started || m_stopped)
        return;
    m_started = true;

    // 1, 2.
    Q_EMIT installTextChanged(checkingText());
    if (m_keyGiven && !m_publicKey)
        return refuse(badKeyText(), Desktop::Icon::Critical);
    const std::optional<QByteArray> body =
        RequestBytes(m_baseUrl + QStringLiteral("update.php?mode=install"), m_listTimeout);
    if (m_stopped)
        return;
    const UpdateList::List list = UpdateList::parse(QString::fromUtf8(body.value_or(QByteArray())));
    // The hash lines after the entries, if any; with a key they must be there, signed. A list that
    // could not be fetched at all changes nothing and is handled as before.
    const UpdateSignature::Trailer trailer =
        UpdateSignature::readTrailer(body.value_or(QByteArray()), list.entries.size());
    if (m_publicKey && body && !UpdateSignature::verify(trailer, list.entries.size(), *m_publicKey))
        return refuse(unsignedListText(), Desktop::Icon::Critical);

    // 3. Entry k: the loop counter i = 2k - 1 also drives the overall bar.
    bool checkedFolder = false;
    SafePath::Folder folder(m_installDir);
    for (qsizetype k = 0; k < list.entries.size(); ++k) {
        const UpdateList::Entry &entry = list.entries[k];
        const double i = double(2 * k + 1);
        // A path that would leave the program's folder is never touched.
        const std::optional<QString> local = folder.inside(entry.path);
        // 3.1
        if (local && UpdateList::localStamp(*local) != entry.stamp) {
            if (!checkedFolder) {
                checkedFolder = true;
                if (!folderWritable())
                    return refuse(notWritableText(QDir::toNativeSeparators(m_installDir)), Desktop::Icon::Exclamation);
            }
            // 3.2 - 3.4
            Q_EMIT installTextChanged(updatingText());
            Q_EMIT installSubTextChanged(entry.path);
            m_download.setURL(fileUrl(entry.path));
            // 3.5
            MakeDirectory(QFileInfo(*local).path());
            // 3.6 - 3.8
            m_download.GetFileInformation();
            if (m_stopped)
                return;
            m_download.setSaveLocation(*local);
            m_download.setExpectedHash(trailer.hashes.value(k));
            m_completed = false;
            m_download.downLoad();
            if (m_stopped)
                return;
            // 3.9 Only a whole file takes the server's time; a failed one is fetched again next time.
            if (const auto at = UpdateList::stampTime(entry.stamp); m_completed && at)
                SetCreateFileTime(m_desktop, *local, at->toUTC());
            // 3.10
            QCoreApplication::processEvents();
            if (m_stopped)
                return;
        }
        // 3.11, 3.12
        Q_EMIT progressVal1(i, list.barMax());
        Q_EMIT installSubTextChanged(TitleText());
    }

    // 4 - 8.
    Q_EMIT installTextChanged(completedText());
    WaitSeconds(0.6f);
    if (m_stopped)
        return;
    if (QFileInfo(clientProgram()).isFile())
        m_desktop.startProcess(clientProgram());
    WaitSeconds(0.1f);
    if (m_stopped)
        return;
    m_desktop.endProgram(0);
}
