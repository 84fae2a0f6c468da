/*
 * Maps names sent by the server to files under the Street folder of a root directory, and gives no
 * path when any name fails SafePath::isSafeName. Each public lookup passes fixed folders, a
 * prefix, the name and a suffix to path(). path() checks the name and every folder, then hands the
 * parts to SafePath::join.
 */
#include "resourcetree.h"

#include "safepath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

ResourceTree::ResourceTree(QString programDirectory) : m_root(std::move(programDirectory)) {}

QString ResourceTree::rootFor(const QString &programDirectory)
{
    const QDir program(programDirectory);
    // A Street folder beside the program wins; otherwise the shared data folder two levels up;
    // otherwise the program directory anyway, even with no Street folder in it.
    if (QFileInfo(program.filePath(QStringLiteral("Street"))).isDir())
        return programDirectory;
    const QString shared = QDir::cleanPath(program.filePath(QStringLiteral("../../share/velko")));
    if (QFileInfo(QDir(shared).filePath(QStringLiteral("Street"))).isDir())
        return shared;
    return programDirectory;
}

std::optional<QString> ResourceTree::path(std::initializer_list<QString> folders, QStringView prefix, QStringView name,
                                          QStringView suffix) const
{
    // The server's part must be safe on its own, not only once glued to a prefix and an extension.
    if (!SafePath::isSafeName(name))
        return std::nullopt;
    QStringList parts{QStringLiteral("Street")};
    for (const QString &folder : folders) {
        // Folders taken from the server, such as a body, are checked as single names too.
        if (!SafePath::isSafeName(folder))
            return std::nullopt;
        parts.append(folder);
    }
    // The prefix and suffix are fixed strings, so only the name needed checking.
    parts.append(prefix.toString() + name.toString() + suffix.toString());
    return SafePath::join(m_root, parts);
}

std::optional<QString> ResourceTree::bodyPicture(QStringView body) const
{
    return path({QStringLiteral("C"), body.toString()}, {}, u"0", u".zvs");
}

std::optional<QString> ResourceTree::layerPicture(QStringView body, int layer, QStringView name) const
{
    // Layers outside 1 to 5 give no path before any name is looked at.
    if (layer < 1 || layer > 5)
        return std::nullopt;
    return path({QStringLiteral("C"), body.toString(), QString::number(layer)}, {}, name, u".zvs");
}

std::optional<QString> ResourceTree::itemPicture(QStringView img) const
{
    return path({QStringLiteral("I")}, {}, img, u".zvs");
}

std::optional<QString> ResourceTree::mapPicture(QStringView mapNo) const
{
    return path({QStringLiteral("M")}, {}, mapNo, u".map");
}

std::optional<QString> ResourceTree::tune(QStringView music) const
{
    // Exactly three UTF-16 units: "abc" gives Street/W/Bks/b-abc.mid.
    if (music.size() != 3)
        return std::nullopt;
    return path({QStringLiteral("W"), QStringLiteral("Bks")}, u"b-", music, u".mid");
}

std::optional<QString> ResourceTree::effectSound(QStringView number) const
{
    return path({QStringLiteral("W"), QStringLiteral("Eft")}, u"eft", number, u".rms");
}

std::optional<QString> ResourceTree::characterSound(QStringView number) const
{
    return path({QStringLiteral("W"), QStringLiteral("Chr")}, u"chr", number, u".rms");
}
