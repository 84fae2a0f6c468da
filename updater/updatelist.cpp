/*
 * Reads the update list text into its count and its path and stamp pairs, and turns file times
 * into and out of the list's "yyyy-MM-dd HH:mm:ss" stamp. Stamps use UTC+9, so localStamp's output
 * and stampTime's input share one form and zone, whatever zone the machine uses.
 */
#include "updatelist.h"

#include <QFile>
#include <cmath>
#include <sys/stat.h>

namespace UpdateList {

namespace {

// UTC+9 in seconds, which is 32400.
constexpr int kUtcPlus9 = 9 * 3600;

// Only one trailing CR is removed.
QString withoutCr(QStringView line)
{
    return (line.endsWith(u'\r') ? line.chopped(1) : line).toString();
}

// Fills width digits from right to left, so 7 at width 2 gives "07"; higher digits beyond the
// width are dropped. The pointer is then moved past them.
void putDigits(char16_t *&out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out += width;
}

} // namespace

double List::barMax() const
{
    // For example, a count of 3.7 gives 6.
    return 2.0 * std::floor(count);
}

List parse(const QString &text)
{
    List list;
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    bool ok = false;
    // A line such as " 3\r" gives 3; a non-number, inf, NaN or a value below 1 leaves count 0 and
    // no entries.
    const double count = withoutCr(lines.value(0)).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(count) || count < 1)
        return list;
    list.count = count;
    // Entry k (1-based) sits on lines 2k-1 and 2k, while 2k-1 <= 2N.
    for (qsizetype i = 1; double(i) <= 2.0 * count && i + 1 < lines.size(); i += 2)
        list.entries.append({withoutCr(lines[i]), withoutCr(lines[i + 1])});
    return list;
}

QString localStamp(const QString &file)
{
    struct stat status;
    if (::stat(QFile::encodeName(file).constData(), &status) != 0)
        return QString();
    // Shifting the epoch seconds by 9 hours and reading them as UTC gives UTC+9 wall-clock fields.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(qint64(status.st_mtime) + kUtcPlus9, Qt::UTC);
    int year = 0, month = 0, day = 0;
    at.date().getDate(&year, &month, &day);
    const QTime time = at.time();
    if (year < 0 || year > 9999)
        return QString();
    // 4+2+2+2+2+2 digits plus 5 separators make 19 characters, each one written below.
    QString stamp(19, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(stamp.data());
    putDigits(out, year, 4);
    *out++ = u'-';
    putDigits(out, month, 2);
    *out++ = u'-';
    putDigits(out, day, 2);
    *out++ = u' ';
    putDigits(out, time.hour(), 2);
    *out++ = u':';
    putDigits(out, time.minute(), 2);
    *out++ = u':';
    putDigits(out, time.second(), 2);
    return stamp;
}

std::optional<QDateTime> stampTime(const QString &stamp)
{
    // Read field by field, never through the machine's zone (whose gaps would drop a time).
    if (stamp.size() != 19 || stamp[10] != u' ')
        return std::nullopt;
    const QDate date = QDate::fromString(stamp.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(stamp.mid(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The fields are taken at a fixed +32400-second offset, so no zone gap can drop them.
    return QDateTime(date, time, Qt::OffsetFromUTC, kUtcPlus9);
}

} // namespace UpdateList
