#pragma once

#include "updatesignature.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

class ListVersion;

// The folder the updater mirrors. The list names every regular file below it (no hidden files, no
// symbolic links, nothing under `excluded`, no deployment settings `velko.ini`), and a file is
// served only when its path resolves to one of those same files.
class UpdateFolder
{
public:
    // `excluded`: a folder inside root that is never listed or served (the service's own data).
    explicit UpdateFolder(QString root, QString excluded = QString());

    // The update list, UTF-8 with LF line ends: the count, then per file its relative path with "\"
    // separators and its modification time "yyyy-MM-dd HH:mm:ss" in UTC+9.
    QByteArray listing() const;
    // The same list followed by its trailer: the list's version (from `versions`, which takes note
    // of what the list holds; 1 without it), an expiry a week from now, the SHA-256 and length of
    // every listed file, and the list's Ed25519 signature made with `secretKey` (no signature line
    // when it is not a key). Reads every file; safe to call from a worker thread.
    QByteArray signedListing(const QByteArray &secretKey, ListVersion *versions = nullptr) const;
    static constexpr qint64 kValidSeconds = 7 * 24 * 3600;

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
    static QByteArray body(const QString &root, const QStringList &relatives);
    // The file's SHA-256 and length, read again only when its size or times have changed since the
    // last time.
    UpdateSignature::SignedEntry hashOf(const QString &absolute) const;

    struct Hashed
    {
        // What changes whenever the file's content may have: from the system's own record of it.
        std::array<qint64, 6> stamp{};
        UpdateSignature::SignedEntry entry;
    };
    mutable QMutex m_hashesLock;
    mutable QHash<QString, Hashed> m_hashes;

    QString m_root;
    QString m_excluded;
};
