#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The folder the updater mirrors. The list names every regular file below it (no hidden files, no
// symbolic links, nothing under `excluded`), and a file is served only when its path resolves to
// one of those same files.
class UpdateFolder
{
public:
    // `excluded`: a folder inside root that is never listed or served (the service's own data).
    explicit UpdateFolder(QString root, QString excluded = QString());

    // The update list, UTF-8 with LF line ends: the count, then per file its relative path with "\"
    // separators and its modification time "yyyy-MM-dd HH:mm:ss" in UTC+9.
    QByteArray listing() const;

    // The relative paths the list names, with "/" separators, in list order.
    QStringList files() const;

    // The file behind a relative URL path ("a/b.txt"), already percent-decoded; nothing when the path
    // is not one the list could name.
    std::optional<QString> resolve(QStringView relative) const;

private:
    // The folders' real paths, looked up at each use: either may come into being after the start.
    struct Real
    {
        QString root;
        QString excluded;
    };
    Real real() const;
    static bool admissible(const Real &real, const QString &absolute);

    QString m_root;
    QString m_excluded;
};
