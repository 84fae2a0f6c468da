/*
 * Decides which files below the update root are listed and served, and builds the update list from
 * them. files() walks the root, keeps each path whose every part passes visibleName and whose real
 * location passes admissible, and sorts the result. body() turns those paths into the text list,
 * and signedListing adds each file's hash from hashOf before signing. hashOf caches results in
 * m_hashes under a mutex, keyed by absolute path and checked against a stat stamp, so
 * signedListing can run on a worker thread while resolve answers requests.
 */
#include "updatefolder.h"

#include "listversion.h"
#include "safepath.h"
#include "sha256.h"
#include "updatesignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Nine hours in seconds, the offset from UTC that the listed modification times are written in.
constexpr int kUtcPlus9 = 9 * 3600;

// Deployment settings hold what the updater trusts; an update never carries them.
bool visibleName(const QString &name)
{
    // Every part of a path must pass this check, so a hidden folder hides everything below it. The
    // name comparison ignores case, so "VELKO.INI" is dropped as well.
    return SafePath::isSafeName(name) && !name.startsWith(u'.') &&
           name.compare(u"velko.ini"_s, Qt::CaseInsensitive) != 0;
}

QString canonical(const QString &path)
{
    // Empty when the path does not exist; callers take an empty result to mean there is no such
    // folder.
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

UpdateFolder::UpdateFolder(QString root, QString excluded) : m_root(std::move(root)), m_excluded(std::move(excluded)) {}

UpdateFolder::Real UpdateFolder::real() const
{
    // An empty excluded path stays empty, and admissible reads that as nothing being excluded.
    return {canonical(m_root), m_excluded.isEmpty() ? QString() : canonical(m_excluded)};
}

bool UpdateFolder::admissible(const Real &real, const QString &absolute)
{
    const QFileInfo info(absolute);
    // Folders, missing files and unreadable files all fail here, as does every path while the root
    // folder is missing.
    if (real.root.isEmpty() || !info.isFile() || !info.isReadable())
        return false;
    // A symbolic link anywhere on the way makes the real path differ from the one asked for.
    const QString path = info.canonicalFilePath();
    // The real path must equal the cleaned path that was asked for, and it must lie strictly below
    // the root. Appending '/' stops a sibling folder such as "root2/x" from matching "root".
    if (path != QDir::cleanPath(absolute) || !path.startsWith(real.root + u'/'))
        return false;
    // The excluded folder is matched both as itself and as a prefix followed by '/', for the same
    // reason of sibling names.
    return real.excluded.isEmpty() || !(path == real.excluded || path.startsWith(real.excluded + u'/'));
}

QStringList UpdateFolder::files() const
{
    QStringList out;
    const Real folders = real();
    if (folders.root.isEmpty())
        return out;
    const QDir root(folders.root);
    // Symbolic links are neither listed nor followed into.
    QDirIterator it(folders.root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString absolute = it.next();
        const QString relative = root.relativeFilePath(absolute);
        // The relative path always uses '/', so splitting it yields each folder name and the file
        // name, and each one is checked.
        const QStringList parts = relative.split(u'/');
        if (std::all_of(parts.begin(), parts.end(), visibleName) && admissible(folders, absolute))
            out.append(relative);
    }
    // Sorting makes the list order, and so the signed text, independent of the order in which the
    // directory walk returns files.
    std::sort(out.begin(), out.end());
    return out;
}

QByteArray UpdateFolder::listing() const
{
    return body(real().root, files());
}

QByteArray UpdateFolder::signedListing(const QByteArray &secretKey, ListVersion *versions) const
{
    const QStringList relatives = files();
    const QString root = real().root;
    QList<UpdateSignature::SignedEntry> hashes;
    hashes.reserve(relatives.size());
    // Holds absolute paths, the same keys hashOf stores under, so the cache can be pruned against
    // it.
    QSet<QString> present;
    for (const QString &relative : relatives) {
        const QString absolute = QDir(root).filePath(relative);
        hashes.append(hashOf(absolute));
        present.insert(absolute);
    }
    {
        // Files no longer listed are forgotten.
        const QMutexLocker lock(&m_hashesLock);
        // erase returns the following iterator, so the loop moves forward in both branches without
        // skipping any entry.
        for (auto it = m_hashes.begin(); it != m_hashes.end();)
            it = present.contains(it.key()) ? std::next(it) : m_hashes.erase(it);
    }
    const QByteArray listed = body(root, relatives);
    // The digest handed to versions covers each file's hash and length as well as the list, so a
    // change in content counts even when names and times stay the same.
    QByteArray described = listed;
    for (const UpdateSignature::SignedEntry &entry : hashes)
        described += entry.sha256 + QByteArray::number(entry.length) + '\n';
    // Without a ListVersion the version is always 1.
    qint64 version = 1;
    if (versions) {
        versions->observe(UpdateSignature::sha256(described));
        version = versions->current();
    }
    return UpdateSignature::signList(listed, version, QDateTime::currentDateTimeUtc().addSecs(kValidSeconds), hashes,
                                     secretKey);
}

UpdateSignature::SignedEntry UpdateFolder::hashOf(const QString &absolute) const
{
    // Read straight from the system: cheap enough to ask on every list.
    struct stat status;
    // A file that vanished after the walk gets the hash of empty input and a length of 0. Nothing
    // is cached for it.
    if (::stat(QFile::encodeName(absolute).constData(), &status) != 0)
        return {UpdateSignature::sha256({}), 0};
    // The stamp holds the size, the inode, and the modification and status-change times to the
    // nanosecond. Any difference from the cached stamp forces a fresh read.
    const std::array<qint64, 6> stamp{qint64(status.st_size),        qint64(status.st_ino),
                                      qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec),
                                      qint64(status.st_ctim.tv_sec), qint64(status.st_ctim.tv_nsec)};
    {
        const QMutexLocker lock(&m_hashesLock);
        const auto known = m_hashes.constFind(absolute);
        // The lock is held only for the lookup. The read below runs without it, so two threads may
        // hash the same file at once, and the later insert replaces the earlier one.
        if (known != m_hashes.cend() && known->stamp == stamp)
            return known->entry;
    }
    // Read in pieces, never whole into memory. A file that cannot be read gets the hash of nothing,
    // which the updater then finds wrong; it is served as missing anyway.
    Sha256 hash;
    qint64 length = 0;
    QFile file(absolute);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray block(1 << 16, Qt::Uninitialized);
        // Reads in 64 KiB blocks until read returns 0 at end of file or -1 on error. The length
        // counts only the bytes actually hashed.
        for (qint64 n; (n = file.read(block.data(), block.size())) > 0; length += n)
            hash.addData(QByteArrayView(block.constData(), n));
    }
    // Uses the stamp taken before the read, so a file changed during the read no longer matches
    // its stamp on the next call.
    const Hashed hashed{stamp, {hash.result(), length}};
    const QMutexLocker lock(&m_hashesLock);
    m_hashes.insert(absolute, hashed);
    return hashed.entry;
}

QByteArray UpdateFolder::body(const QString &rootPath, const QStringList &relatives)
{
    const QDir root(rootPath);
    QString text = QString::number(relatives.size()) + u'\n';
    for (const QString &relative : relatives) {
        const QDateTime modified = QFileInfo(root.filePath(relative)).lastModified();
        // For example, "a/b.txt" is listed as "a\b.txt".
        text += QString(relative).replace(u'/', u'\\') + u'\n';
        // For example, a file last changed at 00:30 UTC is listed as 09:30 on the same day.
        text += modified.toOffsetFromUtc(kUtcPlus9).toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'\n';
    }
    return text.toUtf8();
}

std::optional<QString> UpdateFolder::resolve(QStringView relative) const
{
    // Applies the same part check as files(), so a path the list could never name is refused
    // before any path is built from it.
    const QStringList parts = relative.toString().split(u'/');
    if (!std::all_of(parts.begin(), parts.end(), visibleName))
        return std::nullopt;
    const Real folders = real();
    const std::optional<QString> path = SafePath::join(folders.root, parts);
    // admissible then refuses symbolic links, anything that is not a file, and anything under the
    // excluded folder, matching exactly what files() would list.
    if (!path || !admissible(folders, *path))
        return std::nullopt;
    return path;
}
