#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The update list: its count line, then for every entry a relative path ("\" separated) and the
// server's time stamp "yyyy-MM-dd HH:mm:ss" in UTC+9. Time stamps are compared and written in UTC+9
// whatever the machine's own zone.
namespace UpdateList {

struct Entry
{
    QString path;
    QString stamp;
};

struct List
{
    // The count as the list gives it (N); 0 when line 0 is not a number.
    double count = 0;
    // The entries the list really holds, at most N of them, in order.
    QList<Entry> entries;
    // Where the overall bar ends: 2 × the whole part of N.
    double barMax() const;
};

// Lines end at LF; a CR before it is dropped.
List parse(const QString &text);

// The file's modification time as the list writes it, in UTC+9; empty when it cannot be read.
QString localStamp(const QString &file);

// The list's time stamp, read in UTC+9; nothing unless it has exactly the list's form.
std::optional<QDateTime> stampTime(const QString &stamp);

} // namespace UpdateList
