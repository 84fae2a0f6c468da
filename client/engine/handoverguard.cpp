#include "handoverguard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

HandOverGuard::HandOverGuard(const QString &programDir, QString stateDir)
{
    if (stateDir.isEmpty())
        stateDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QByteArray key =
        QCryptographicHash::hash(QDir(programDir).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    m_record = QDir(stateDir).filePath(QStringLiteral("handover-") + QString::fromLatin1(key));
}

bool HandOverGuard::mayHandOver(const QDateTime &now) const
{
    QFile file(m_record);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(file.read(64).trimmed()), Qt::ISODate);
    // A record from the future (the clock was set back) holds nothing; the next hand-over replaces it.
    return !at.isValid() || at.secsTo(now) >= std::chrono::seconds(kWindow).count() || at > now.addSecs(60);
}

void HandOverGuard::recordHandOver(const QDateTime &now)
{
    QDir().mkpath(QFileInfo(m_record).path());
    QSaveFile file(m_record);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(now.toUTC().toString(Qt::ISODate).toLatin1() + '\n');
        file.commit();
    }
}

void HandOverGuard::clear()
{
    QFile::remove(m_record);
}

QString HandOverGuard::didNotHelpText()
{
    return QStringLiteral("업데이트를 마쳤지만 서버는 아직 이 버전이 최신이 아니라고 합니다.\r\n"
                          "서버에 올라온 업데이트 파일이 최신 버전과 맞지 않는 것 같습니다. 잠시 후 다시 "
                          "실행하거나 관리자에게 문의해 주세요.");
}
