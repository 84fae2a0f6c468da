#pragma once

#include <QByteArray>
#include <QString>

// The highest update list version installed, per signing key, kept in the user's own data (never
// in the folder the updater writes): a list older than one already installed is a replay.
class ListVersions
{
public:
    // `folder`: where the record lives; the user's application data folder by default.
    explicit ListVersions(QString folder = QString());

    // 0 when no list signed with the key was installed yet.
    qint64 installed(const QByteArray &publicKey) const;
    // Raises the key's version to `version` (never lowers it).
    bool record(const QByteArray &publicKey, qint64 version);

private:
    QString m_file;
};
