#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The highest update list version installed, per signing key, kept in the user's own data (never
// in the folder the updater writes): a list older than one already installed is a replay.
class ListVersions
{
public:
    // `folder`: where the record lives; the user's application data folder by default.
    explicit ListVersions(QString folder = QString());

    QString folder() const;
    // Why the record could not be kept, in a few words, or nothing when it can: its folder is there
    // or can be made, a file can be made in it, and the record is readable or not there yet. Makes
    // the folder.
    std::optional<QString> problem() const;

    // The highest version installed with the key: 0 when none was yet, nothing when the record
    // cannot be read.
    std::optional<qint64> read(const QByteArray &publicKey) const;
    qint64 installed(const QByteArray &publicKey) const { return read(publicKey).value_or(0); }
    // Raises the key's version to `version` (never lowers it).
    bool record(const QByteArray &publicKey, qint64 version);

private:
    QString m_file;
};
