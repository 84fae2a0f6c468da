#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Paths built from what a server sends (body, layer, item and map names, update list entries) must
// stay inside their folder.
namespace SafePath {

// One name that can stand as a single path component: not empty, no separator, no "." or "..",
// no drive or root prefix, no control characters.
bool isSafeName(QStringView name);

// A relative path of several components ("a/b/c.txt", backslashes accepted as separators) whose
// every component is a safe name. Returns the components, or nothing when any is unsafe.
std::optional<QStringList> splitRelative(QStringView relative);

// root + "/" + the components, or nothing when one of them is unsafe.
std::optional<QString> join(const QString &root, const QStringList &names);

// The file `relative` names below the existing folder `root`, as root + "/" + its components, or
// nothing when a component is unsafe or when a part of it that exists already (a folder on the way,
// or the file itself) is a symbolic link that leads outside root.
std::optional<QString> insideFolder(const QString &root, QStringView relative);

// The same check for many paths below one folder: the folder's real path is looked up once, and a
// folder on the way found to be a plain folder is not looked at again.
class Folder
{
public:
    enum class Verdict
    {
        Inside,
        Unsafe,  // a component that cannot name a file here ("..", a drive, a separator)
        Outside, // a link on the way that leads out, to the folder itself or nowhere
    };
    explicit Folder(QString root);
    std::optional<QString> inside(QStringView relative);
    // What inside() decides, and why; `path` gets root + "/" + the components when Inside.
    Verdict judge(QStringView relative, QString *path = nullptr);

private:
    QString m_root;
    QString m_realRoot;
    QSet<QString> m_plainFolders;
};

} // namespace SafePath
