/*
 * Keeps, per signing key, the highest update list version installed, as "hex-key version" lines in
 * one file. readRecord parses that file: an absent file reads as empty, while a non-regular,
 * oversized or unopenable one reads as nothing. Both read and record go through it, and record
 * rewrites the whole file through QSaveFile.
 */
#include "listversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

// A record over 1 MiB (1,048,576 bytes) counts as unreadable instead of being loaded.
constexpr qint64 kMaxRecordBytes = 1 << 20;

using Record = QList<QPair<QByteArray, qint64>>;

// "hex-of-key version" lines; nothing when a record is there but cannot be read.
std::optional<Record> readRecord(const QString &file)
{
    Record out;
    const QFileInfo info(file);
    // A dangling link is not taken as absent: isSymLink() holds, then isFile() fails, so the
    // record is unreadable.
    if (!info.exists() && !info.isSymLink())
        return out;
    QFile f(file);
    if (!info.isFile() || f.size() > kMaxRecordBytes || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        bool ok = false;
        // A line without exactly two parts, or with a version that is not a positive number, is
        // skipped; "ab12 7" keeps 7, "ab12 0" is dropped.
        const qint64 version = parts.size() == 2 ? parts[1].toLongLong(&ok) : 0;
        if (ok && version > 0)
            out.append({parts[0], version});
    }
    return out;
}

} // namespace

ListVersions::ListVersions(QString folder)
{
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    m_file = QDir(folder).filePath(QStringLiteral("update-list-versions"));
}

QString ListVersions::folder() const
{
    return QFileInfo(m_file).path();
}

std::optional<QString> ListVersions::problem() const
{
    const QString where = folder();
    if (QFileInfo(where).exists() && !QFileInfo(where).isDir())
        return QStringLiteral("폴더 자리에 다른 파일이 있음");
    if (!QDir().mkpath(where))
        return QStringLiteral("폴더를 만들 수 없음");
    // Opening the probe proves a file can be made in the folder.
    QTemporaryFile probe(QDir(where).filePath(QStringLiteral(".update-list-versions-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("폴더에 쓸 수 없음 (") + probe.errorString() + u')';
    if (!readRecord(m_file))
        return QStringLiteral("기록 파일을 읽을 수 없음");
    return std::nullopt;
}

std::optional<qint64> ListVersions::read(const QByteArray &publicKey) const
{
    const std::optional<Record> record = readRecord(m_file);
    if (!record)
        return std::nullopt;
    const QByteArray key = publicKey.toHex();
    // Several lines for one key give their maximum; no line gives 0.
    qint64 highest = 0;
    for (const auto &[k, version] : *record) {
        if (k == key)
            highest = std::max(highest, version);
    }
    return highest;
}

bool ListVersions::record(const QByteArray &publicKey, qint64 version)
{
    const QByteArray key = publicKey.toHex();
    std::optional<Record> entries = readRecord(m_file);
    // A record that cannot be read is never replaced by one that forgot the other keys.
    if (!entries)
        return false;
    bool found = false;
    for (auto &[k, v] : *entries) {
        if (k == key) {
            // Each matching line is raised, never lowered: a stored 5 recorded with 3 stays 5.
            v = std::max(v, version);
            found = true;
        }
    }
    if (!found)
        entries->append({key, version});
    QDir().mkpath(folder());
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const auto &[k, v] : *entries)
        file.write(k + ' ' + QByteArray::number(v) + '\n');
    // Only a successful commit replaces the old record.
    return file.commit();
}
