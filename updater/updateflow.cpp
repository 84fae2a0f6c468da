#include "updateflow.h"

#include "desktop.h"
#include "safepath.h"
#include "updatehelpers.h"
#include "updatelist.h"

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
    const UpdateList::List list =
        UpdateList::parse(RequestURL(m_baseUrl + QStringLiteral("update.php?mode=install"), m_listTimeout));
    if (m_stopped)
        return;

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
                if (!folderWritable()) {
                    // Starting the client would only bring it back here: it is still old.
                    m_desktop.messageBox(notWritableText(QDir::toNativeSeparators(m_installDir)),
                                         Desktop::Icon::Exclamation);
                    m_desktop.endProgram(0);
                    return;
                }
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
