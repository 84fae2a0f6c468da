#include "listversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr qint64 kMaxRecordBytes = 1 << 20;

// "hex-of-key version" lines.
QList<QPair<QByteArray, qint64>> readRecord(const QString &file)
{
    QList<QPair<QByteArray, qint64>> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxRecordBytes)
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        bool ok = false;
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

qint64 ListVersions::installed(const QByteArray &publicKey) const
{
    const QByteArray key = publicKey.toHex();
    qint64 highest = 0;
    for (const auto &[k, version] : readRecord(m_file)) {
        if (k == key)
            highest = std::max(highest, version);
    }
    return highest;
}

bool ListVersions::record(const QByteArray &publicKey, qint64 version)
{
    const QByteArray key = publicKey.toHex();
    QList<QPair<QByteArray, qint64>> entries = readRecord(m_file);
    bool found = false;
    for (auto &[k, v] : entries) {
        if (k == key) {
            v = std::max(v, version);
            found = true;
        }
    }
    if (!found)
        entries.append({key, version});
    QDir().mkpath(QFileInfo(m_file).path());
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const auto &[k, v] : entries)
        file.write(k + ' ' + QByteArray::number(v) + '\n');
    return file.commit();
}
