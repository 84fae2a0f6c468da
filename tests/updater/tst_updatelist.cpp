/*
 * Tests the update list: how it is parsed and how each entry's stamp compares with the local
 * file's modification time. The list is read as a count line followed by pairs of path and
 * time-stamp lines. Each data row runs under three time zones, because stamps are read as UTC+9
 * whatever the process's zone. cleanup restores TZ after every row. Each entry's path goes through
 * SafePath against a temporary installation holding two files and a link that leads outside it.
 * Each entry then counts as current, changed or refused.
 */
#include "safepath.h"
#include "updatelist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// 2012-03-04 01:02:03 UTC, which the list writes as 10:02:03 (UTC+9).
constexpr time_t kStamped = 1330822923;
// The same instant as kStamped, in the form the list uses, so entries carrying it match the files
// that touch creates.
const QString kListed = u"2012-03-04 10:02:03"_s;

// Creates an empty file, making any missing parent folders, and sets both its access and
// modification times to when, in seconds since the epoch.
void touch(const QString &path, time_t when)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const timespec times[2] = {{when, 0}, {when, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

void setZone(const QByteArray &zone)
{
    // tzset makes the C library reread TZ at once, so later local-time conversions in this process
    // use the new zone.
    qputenv("TZ", zone);
    ::tzset();
}

} // namespace

class TstUpdateList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every row, so a zone set by one row does not carry into the next row or test.
    void cleanup() { setZone(m_zone); }
    void entriesAndTheirState_data();
    void entriesAndTheirState();
    void stampsReadInUtcPlus9();

private:
    // Read when the test object is built, before any row changes TZ. If TZ was unset, qgetenv
    // gives an empty array.
    QByteArray m_zone = qgetenv("TZ");
};

void TstUpdateList::entriesAndTheirState_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("list");
    // barMax is twice the count on the first line: 2 gives 4.0, 5 gives 10.0, 1 gives 2.0, and an
    // unreadable count gives 0.0.
    QTest::addColumn<double>("barMax");
    // Per entry present: "path=current", "path=changed" or "path=refused" (never touched).
    QTest::addColumn<QStringList>("states");

    // Both entries carry kListed and match files touched with kStamped, so they read as current in
    // every zone.
    const QString current = u"a.txt\n"_s + kListed + u"\nsub\\deeper\\b.txt\n"_s + kListed + u'\n';
    // POSIX zone rules: no zone files needed. UTC, UTC+9, and UTC-11 far to the west.
    for (const char *zone : {"UTC0", "KST-9", "SST11"}) {
        // Row names join the case and the zone, such as "LF, KST-9", so the three passes do not
        // clash.
        const auto row = [zone](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", name, zone);
        };
        row("LF") << QByteArray(zone) << u"2\n"_s + current << 4.0
                  << QStringList{u"a.txt=current"_s, u"sub\\deeper\\b.txt=current"_s};
        row("CR LF") << QByteArray(zone) << QString(u"2\n"_s + current).replace(u"\n"_s, u"\r\n"_s) << 4.0
                     << QStringList{u"a.txt=current"_s, u"sub\\deeper\\b.txt=current"_s};
        // A count above the actual pairs still yields only the two pairs present, while the bar
        // maximum follows the count.
        row("count larger than the entries") << QByteArray(zone) << u"5\n"_s + current << 10.0
                                             << QStringList{u"a.txt=current"_s, u"sub\\deeper\\b.txt=current"_s};
        // A smaller count stops after that many entries, leaving b.txt out.
        row("count smaller than the entries")
            << QByteArray(zone) << u"1\n"_s + current << 2.0 << QStringList{u"a.txt=current"_s};
        row("count not a number") << QByteArray(zone) << u"two\n"_s + current << 0.0 << QStringList{};
        row("empty list") << QByteArray(zone) << QString() << 0.0 << QStringList{};
        // a.txt's stamp is one second after the file's time, new\c.txt has no local file, and
        // b.txt's stamp lacks zero padding; all three count as changed.
        row("a second off, missing file, bad stamp")
            << QByteArray(zone)
            << u"3\na.txt\n2012-03-04 10:02:04\nnew\\c.txt\n"_s + kListed +
                   u"\nsub\\deeper\\b.txt\n2012-3-4 10:02:03\n"_s
            << 6.0 << QStringList{u"a.txt=changed"_s, u"new\\c.txt=changed"_s, u"sub\\deeper\\b.txt=changed"_s};
        // Each path is refused: a parent step, absolute Unix and drive paths, an empty component,
        // a path through the outside link, a .. in the middle, and an empty path.
        row("hostile paths")
            << QByteArray(zone)
            << u"7\n..\\evil.txt\nx\n/etc/passwd\nx\nC:\\boot.ini\nx\nsub\\\\b.txt\nx\nlink\\x.txt\nx\nsub\\..\\a.txt\nx\n\nx\n"_s
            << 14.0
            << QStringList{u"..\\evil.txt=refused"_s,
                           u"/etc/passwd=refused"_s,
                           u"C:\\boot.ini=refused"_s,
                           u"sub\\\\b.txt=refused"_s,
                           u"link\\x.txt=refused"_s,
                           u"sub\\..\\a.txt=refused"_s,
                           u"=refused"_s};
    }
}

void TstUpdateList::entriesAndTheirState()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, list);
    QFETCH(double, barMax);
    QFETCH(QStringList, states);
    setZone(zone);

    QTemporaryDir outside;
    QTemporaryDir root;
    touch(root.filePath(u"a.txt"_s), kStamped);
    touch(root.filePath(u"sub/deeper/b.txt"_s), kStamped);
    // A folder link that leads out of the installation.
    QVERIFY(QFile::link(outside.path(), root.filePath(u"link"_s)));

    const UpdateList::List parsed = UpdateList::parse(list);
    QCOMPARE(parsed.barMax(), barMax);
    QStringList seen;
    for (const UpdateList::Entry &entry : parsed.entries) {
        const std::optional<QString> local = SafePath::insideFolder(root.path(), entry.path);
        // An entry is refused when SafePath gives no local path. Otherwise localStamp of that file
        // is compared with the parsed stamp.
        const QString state = !local                                          ? u"refused"_s
                              : UpdateList::localStamp(*local) == entry.stamp ? u"current"_s
                                                                              : u"changed"_s;
        seen << entry.path + u'=' + state;
    }
    QCOMPARE(seen, states);
}

void TstUpdateList::stampsReadInUtcPlus9()
{
    for (const char *zone : {"UTC0", "KST-9", "SST11"}) {
        setZone(zone);
        // kListed must give the same UTC instant in each zone, which shows the reading ignores the
        // process's own zone.
        const auto at = UpdateList::stampTime(kListed);
        QVERIFY(at);
        QCOMPARE(at->toSecsSinceEpoch(), qint64(kStamped));
        QCOMPARE(at->toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_s), u"2012-03-04 01:02:03"_s);
    }
    // Rejected forms: unpadded fields, a T separator, a day that does not exist, hour 24, and an
    // empty string.
    for (const QString &bad : {u"2012-3-4 10:02:03"_s, u"2012-03-04T10:02:03"_s, u"2012-02-30 10:02:03"_s,
                               u"2012-03-04 24:00:00"_s, QString()})
        QVERIFY2(!UpdateList::stampTime(bad), qPrintable(bad));
}

QTEST_MAIN(TstUpdateList)
#include "tst_updatelist.moc"
