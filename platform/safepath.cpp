/*
 * Checks names and relative paths that come from outside so that files built from them stay below
 * a chosen folder. splitRelative cuts a path at slashes and backslashes and runs isSafeName on
 * each piece, while join glues already-split names onto a root. Folder adds a walk with lstat that
 * rejects any symbolic link on the way whose real target is not strictly below the root's
 * canonical path, and it remembers plain folders between calls.
 */
#include "safepath.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace SafePath {

bool isSafeName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        // A colon could carry a drive prefix; codes below 0x20 and 0x7f are control characters.
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

std::optional<QStringList> splitRelative(QStringView relative)
{
    QStringList parts;
    qsizetype start = 0;
    // The loop runs one past the end so the last piece is judged too: an empty piece, as in
    // "a//b", a leading or trailing separator, or an empty string, fails isSafeName and rejects
    // the whole path.
    for (qsizetype i = 0; i <= relative.size(); ++i) {
        if (i == relative.size() || relative[i] == u'/' || relative[i] == u'\\') {
            const QStringView part = relative.mid(start, i - start);
            if (!isSafeName(part))
                return std::nullopt;
            parts.append(part.toString());
            start = i + 1;
        }
    }
    return parts;
}

std::optional<QString> join(const QString &root, const QStringList &names)
{
    QString path = root;
    for (const QString &name : names) {
        if (!isSafeName(name))
            return std::nullopt;
        if (!path.endsWith(u'/'))
            path += u'/';
        path += name;
    }
    return path;
}

std::optional<QString> insideFolder(const QString &root, QStringView relative)
{
    return Folder(root).inside(relative);
}

// The canonical path is empty when root does not exist, and then every judge answers Outside.
Folder::Folder(QString root) : m_root(std::move(root)), m_realRoot(QFileInfo(m_root).canonicalFilePath()) {}

std::optional<QString> Folder::inside(QStringView relative)
{
    QString path;
    return judge(relative, &path) == Verdict::Inside ? std::optional(path) : std::nullopt;
}

Folder::Verdict Folder::judge(QStringView relative, QString *out)
{
    const std::optional<QStringList> names = splitRelative(relative);
    if (!names)
        return Verdict::Unsafe;
    // A folder whose real place cannot be found cannot tell a link that leads out.
    if (m_realRoot.isEmpty())
        return Verdict::Outside;
    QString path = m_root;
    bool missing = false; // nothing below a missing part exists either
    for (qsizetype i = 0; i < names->size(); ++i) {
        if (!path.endsWith(u'/'))
            path += u'/';
        path += names->at(i);
        const bool last = i + 1 == names->size();
        if (missing || (!last && m_plainFolders.contains(path)))
            continue;
        struct stat status;
        // lstat reports the link itself, not its target; a failure counts as the part not
        // existing, which is still allowed.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
            missing = true;
            continue;
        }
        if (S_ISLNK(status.st_mode)) {
            const QString real = QFileInfo(path).canonicalFilePath();
            // Requiring root + "/" as the prefix rejects a link to root itself, and a sibling such
            // as "/data2" for root "/data".
            if (real.isEmpty() || !real.startsWith(m_realRoot + u'/'))
                return Verdict::Outside; // a dangling link, one to the folder itself, or one that leads out
        } else if (!last && S_ISDIR(status.st_mode)) {
            m_plainFolders.insert(path);
        }
    }
    if (out)
        *out = path;
    return Verdict::Inside;
}

} // namespace SafePath
