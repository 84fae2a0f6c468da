#include "safepath.h"

#include <QFileInfo>

namespace SafePath {

bool isSafeName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

std::optional<QStringList> splitRelative(QStringView relative)
{
    QStringList parts;
    qsizetype start = 0;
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
    const std::optional<QStringList> names = splitRelative(relative);
    if (!names)
        return std::nullopt;
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    if (realRoot.isEmpty())
        return std::nullopt;
    QString path = root;
    for (const QString &name : *names) {
        if (!path.endsWith(u'/'))
            path += u'/';
        path += name;
        const QFileInfo part(path);
        if (!part.exists() && !part.isSymLink())
            break; // nothing below a missing part exists either
        const QString real = part.canonicalFilePath();
        if (real.isEmpty() || !real.startsWith(realRoot + u'/'))
            return std::nullopt; // a dangling link, or one that leads out
    }
    return join(root, *names);
}

} // namespace SafePath
