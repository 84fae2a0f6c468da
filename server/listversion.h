#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

// The update list's version: a number kept in the data folder that rises whenever what the list
// names changes, so an updater can tell a newer list from a replayed older one.
class ListVersion
{
public:
    static constexpr char kFileName[] = "update-list.version";

    explicit ListVersion(QString dataDir);

    // Takes note of the list's contents (a digest of its entries and their hashes): when they differ
    // from those the kept version was given to, the version rises and is kept. Safe from any thread.
    void observe(const QByteArray &digest);
    qint64 current() const;

private:
    void read() const;

    QString m_path;
    mutable QMutex m_lock;
    mutable bool m_read = false;
    mutable qint64 m_version = 0;
    mutable QByteArray m_digest; // hex
};
