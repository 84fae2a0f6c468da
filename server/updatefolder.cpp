#include "updatefolder.h"

#include "safepath.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kUtcPlus9 = 9 * 3600;

bool visibleName(const QString &name)
{
    return SafePath::isSafeName(name) && !name.startsWith(u'.');
}

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

UpdateFolder::UpdateFolder(QString root, QString excluded) : m_root(std::move(root)), m_excluded(std::move(excluded)) {}

UpdateFolder::Real UpdateFolder::real() const
{
    return {canonical(m_root), m_excluded.isEmpty() ? QString() : canonical(m_excluded)};
}

bool UpdateFolder::admissible(const Real &real, const QString &absolute)
{
    const QFileInfo info(absolute);
    if (real.root.isEmpty() || !info.isFile() || !info.isReadable())
        return false;
    // A symbolic link anywhere on the way makes the real path differ from the one asked for.
    const QString path = info.canonicalFilePath();
    if (path != QDir::cleanPath(absolute) || !path.startsWith(real.root + u'/'))
        return false;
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
        const QStringList parts = relative.split(u'/');
        if (std::all_of(parts.begin(), parts.end(), visibleName) && admissible(folders, absolute))
            out.append(relative);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QByteArray UpdateFolder::listing() const
{
    const QStringList relatives = files();
    const QDir root(real().root);
    QString text = QString::number(relatives.size()) + u'\n';
    for (const QString &relative : relatives) {
        const QDateTime modified = QFileInfo(root.filePath(relative)).lastModified();
        text += QString(relative).replace(u'/', u'\\') + u'\n';
        text += modified.toOffsetFromUtc(kUtcPlus9).toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'\n';
    }
    return text.toUtf8();
}

std::optional<QString> UpdateFolder::resolve(QStringView relative) const
{
    const QStringList parts = relative.toString().split(u'/');
    if (!std::all_of(parts.begin(), parts.end(), visibleName))
        return std::nullopt;
    const Real folders = real();
    const std::optional<QString> path = SafePath::join(folders.root, parts);
    if (!path || !admissible(folders, *path))
        return std::nullopt;
    return path;
}
