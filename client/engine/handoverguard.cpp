/*
 * Keeps one timestamp file per installation, named by the first 16 hex digits of the SHA-256 of
 * the program folder's absolute path, so different installations never share a record. take()
 * first refuses when a record exists but cannot be opened, then asks mayHandOver() whether the
 * stored time lies outside kWindow, and only then writes the new time with recordHandOver().
 * clear() deletes the record, so the next take() finds nothing and hands over.
 */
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
    const QFileInfo info(m_record);
    // exists() is false for a symlink whose target is missing; checking isSymLink() too sends such
    // a link on to the open below, which fails and answers no.
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(m_record);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first 64 bytes are read, and an unparsable time permits the hand-over. Example:
    // recorded at 12:00, now 12:09 gives 540 s, under 600, so no; at 12:10 it gives 600 s, so yes.
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(file.read(64).trimmed()), Qt::ISODate);
    // A record from the future (the clock was set back) holds nothing; the next hand-over replaces it.
    return !at.isValid() || at.secsTo(now) >= std::chrono::seconds(kWindow).count() || at > now.addSecs(60);
}

bool HandOverGuard::recordHandOver(const QDateTime &now)
{
    const QByteArray line = now.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
    QDir().mkpath(folder());
    QSaveFile file(m_record);
    // QSaveFile replaces the record only on commit, so a failed write leaves the earlier record as
    // it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(line) != line.size() || !file.commit())
        return false;
    QFile back(m_record);
    return back.open(QIODevice::ReadOnly) && back.read(64) == line;
}

HandOverGuard::Verdict HandOverGuard::take(const QDateTime &now)
{
    const QFileInfo info(m_record);
    // Checked here first so an unreadable record is reported as Unrecorded, where mayHandOver()
    // alone would make it look like TooSoon.
    const bool unreadable = (info.exists() || info.isSymLink()) && !QFile(m_record).open(QIODevice::ReadOnly);
    if (unreadable)
        return Verdict::Unrecorded;
    if (!mayHandOver(now))
        return Verdict::TooSoon;
    return recordHandOver(now) ? Verdict::HandOver : Verdict::Unrecorded;
}

QString HandOverGuard::folder() const
{
    return QFileInfo(m_record).path();
}

void HandOverGuard::clear()
{
    QFile::remove(m_record);
}

QString HandOverGuard::cannotRecordText(const QString &folder)
{
    return QStringLiteral("업데이트 프로그램을 시작할 수 없습니다. 업데이트를 시작했다는 기록을 남길 폴더에 쓸 수 "
                          "없습니다.\r\n") +
           folder + QStringLiteral("\r\n폴더를 쓸 수 있게 하거나 디스크 공간을 확보한 뒤 다시 실행해 주세요.");
}

QString HandOverGuard::didNotHelpText()
{
    return QStringLiteral("업데이트를 마쳤지만 서버는 아직 이 버전이 최신이 아니라고 합니다.\r\n"
                          "서버에 올라온 업데이트 파일이 최신 버전과 맞지 않는 것 같습니다. 잠시 후 다시 "
                          "실행하거나 관리자에게 문의해 주세요.");
}
