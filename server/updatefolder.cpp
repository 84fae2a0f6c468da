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

UpdateFolder::UpdateFolder(QString root, QString excluded)
    : m_root(std::move(root)), m_canonicalRoot(canonical(m_root)),
      m_excluded(excluded.isEmpty() ? QString() : canonical(excluded))
{
}

bool UpdateFolder::admissible(const QString &absolute) const
{
    const QFileInfo info(absolute);
    if (m_canonicalRoot.isEmpty() || !info.isFile() || !info.isReadable())
        return false;
    // A symbolic link anywhere on the way makes the real path differ from the one asked for.
    const QString real = info.canonicalFilePath();
    if (real != QDir::cleanPath(absolute) || !real.startsWith(m_canonicalRoot + u'/'))
        return false;
    return m_excluded.isEmpty() || !(real == m_excluded || real.startsWith(m_excluded + u'/'));
}

QStringList UpdateFolder::files() const
{
    QStringList out;
    if (m_canonicalRoot.isEmpty())
        return out;
    const QDir root(m_canonicalRoot);
    // Symbolic links are neither listed nor followed into.
    QDirIterator it(m_canonicalRoot, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString absolute = it.next();
        const QString relative = root.relativeFilePath(absolute);
        const QStringList parts = relative.split(u'/');
        if (std::all_of(parts.begin(), parts.end(), visibleName) && admissible(absolute))
            out.append(relative);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QByteArray UpdateFolder::listing() const
{
    const QStringList relatives = files();
    QString text = QString::number(relatives.size()) + u'\n';
    for (const QString &relative : relatives) {
        const QDateTime modified = QFileInfo(QDir(m_canonicalRoot).filePath(relative)).lastModified();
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
    const std::optional<QString> path = SafePath::join(m_canonicalRoot, parts);
    if (!path || !admissible(*path))
        return std::nullopt;
    return path;
}
