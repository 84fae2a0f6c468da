#include "safepath.h"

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

} // namespace SafePath
