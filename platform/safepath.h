#pragma once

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

} // namespace SafePath
