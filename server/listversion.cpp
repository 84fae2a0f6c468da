/*
 * Keeps the update list's version number in a file in the data folder. The file is read lazily and
 * only once, under the mutex. observe raises the number whenever the hex digest differs from the
 * one stored and writes "number digest" through QSaveFile with owner-only permissions.
 */
#include "listversion.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kMaxFileBytes = 256;

} // namespace

ListVersion::ListVersion(QString dataDir) : m_path(QDir(dataDir).filePath(QString::fromLatin1(kFileName))) {}

void ListVersion::read() const
{
    // Only the first call reads; later changes to the file are not seen.
    if (std::exchange(m_read, true))
        return;
    // "<version> <digest in hex>"; a missing or damaged file starts again from the next number of
    // whatever could be read, never lower.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // At most 256 bytes are read; a version that is not positive leaves 0, so the next observe
    // writes 1.
    const QList<QByteArray> parts = file.read(kMaxFileBytes).trimmed().split(' ');
    bool ok = false;
    const qint64 version = parts.value(0).toLongLong(&ok);
    if (ok && version > 0) {
        m_version = version;
        m_digest = parts.value(1);
    }
}

void ListVersion::observe(const QByteArray &digest)
{
    const QMutexLocker lock(&m_lock);
    read();
    const QByteArray hex = digest.toHex();
    // While the version is 0 it always rises, even for a matching digest.
    if (m_version > 0 && hex == m_digest)
        return;
    ++m_version;
    m_digest = hex;
    QSaveFile file(m_path);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QByteArray::number(m_version) + ' ' + m_digest + '\n');
        // The file is replaced only if the commit succeeds; on failure the raised number lives
        // only in memory.
        file.commit();
    }
}

qint64 ListVersion::current() const
{
    const QMutexLocker lock(&m_lock);
    read();
    return m_version;
}
