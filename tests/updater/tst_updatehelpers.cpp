/*
 * Checks the updater's helper functions against real temporary files, a local HTTP fixture and a
 * recording desktop that keeps message boxes instead of showing them. Folder creation is tried
 * with each separator style. The file-time setter is checked through stat, and error reporting
 * through the recorded boxes. URL fetching is checked against replies that the fixture fails,
 * stalls or makes too large, and the wait helper against a timer that must fire during the wait.
 * Each slot builds its own fixtures, so no state passes between them.
 */
#include "httpfixture.h"
#include "recording.h"
#include "updatehelpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TstUpdateHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void makeDirectory_data();
    void makeDirectory();
    void setCreateFileTime();
    void reportError();
    void requestUrl_data();
    void requestUrl();
    void waitSecondsLetsEventsRun();
};

void TstUpdateHelpers::makeDirectory_data()
{
    QTest::addColumn<QString>("path"); // below the test's folder
    // Every row names the same three-level chain, so the checks after the call can use one
    // forward-slash path whatever separators the row used.
    QTest::newRow("backslashes") << u"A\\B\\C\\"_s;
    QTest::newRow("forward slashes") << u"A/B/C/"_s;
    QTest::newRow("mixed, no closing separator") << u"A/B\\C"_s;
}

void TstUpdateHelpers::makeDirectory()
{
    QFETCH(QString, path);
    QTemporaryDir dir;
    MakeDirectory(dir.path() + u'/' + path);
    QVERIFY(QFileInfo(dir.filePath(u"A/B/C"_s)).isDir());
    // The whole chain exists: nothing more is made.
    MakeDirectory(dir.path() + u'/' + path);
    // An empty listing shows the second call left A/B/C as it was instead of creating anything
    // inside it.
    QCOMPARE(QDir(dir.filePath(u"A/B/C"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    // A part that names a file is passed over; the rest of the chain is not made through it.
    QFile file(dir.filePath(u"F"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    MakeDirectory(dir.filePath(u"F/G/"_s));
    // F must still be a regular file, not replaced by a folder of the same name.
    QVERIFY(QFileInfo(dir.filePath(u"F"_s)).isFile());
}

void TstUpdateHelpers::setCreateFileTime()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.bin"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Access and modification times both start at 1000000000 seconds after the epoch, so the test
    // can tell which one the helper changes.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0) == 0);

    RecordingDesktop desktop;
    // The fields are taken as UTC, whatever zone the value carries.
    const QDateTime fields(QDate(2012, 3, 4), QTime(1, 2, 3), Qt::OffsetFromUTC, -5 * 3600);
    QVERIFY(SetCreateFileTime(desktop, path, fields));
    struct stat status;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
    // The expected modification time reads the same wall-clock fields as UTC; honouring the -5
    // hour offset would move it by 18000 seconds.
    QCOMPARE(qint64(status.st_mtime), QDateTime(QDate(2012, 3, 4), QTime(1, 2, 3), Qt::UTC).toSecsSinceEpoch());
    QCOMPARE(qint64(status.st_atime), qint64(1000000000)); // the access time is kept
    QVERIFY(desktop.boxes.isEmpty());

    // A path that does not exist makes the helper return false, and even then no box is recorded.
    QVERIFY(!SetCreateFileTime(desktop, dir.filePath(u"missing"_s), fields));
    QVERIFY(desktop.boxes.isEmpty());
}

void TstUpdateHelpers::reportError()
{
    RecordingDesktop desktop;
    // With no error text nothing is shown; with text, exactly one critical box is recorded.
    ReportError(desktop, std::nullopt, u"SetCreateFileTime"_s, u"modDGR"_s);
    QVERIFY(desktop.boxes.isEmpty());
    ReportError(desktop, u"Invalid date"_s, u"SetCreateFileTime"_s, u"modDGR"_s);
    QCOMPARE(desktop.boxes.size(), 1);
    // The procedure name runs straight into the word Module with no separator, and the lines are
    // joined with CR LF.
    QCOMPARE(desktop.boxes[0].text, u"오류가 발생하였습니다.\r\n오류의 내용은 Invalid date\r\n오류의 위치는 "
                                    u"Function(Procedure) : SetCreateFileTimeModule : modDGR"_s);
    QCOMPARE(desktop.boxes[0].icon, Desktop::Icon::Critical);
}

void TstUpdateHelpers::requestUrl_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("stallAt");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<qsizetype>("limit"); // of the body's size; 0: the usual one
    // Only the first row expects the body back. The others expect an empty string, whether the
    // fixture answers 404, stops sending after 5000 bytes, or the body passes a 5000-byte limit
    // given to RequestBytes.
    QTest::newRow("over 10000 bytes of UTF-8") << 200 << -1 << true << qsizetype(0);
    QTest::newRow("error status") << 404 << -1 << false << qsizetype(0);
    QTest::newRow("server goes quiet") << 200 << 5000 << false << qsizetype(0);
    QTest::newRow("body over the limit") << 200 << -1 << false << qsizetype(5000);
}

void TstUpdateHelpers::requestUrl()
{
    QFETCH(int, status);
    QFETCH(int, stallAt);
    QFETCH(bool, answered);
    QFETCH(qsizetype, limit);
    QString text;
    // Repeated Korean lines are added until the UTF-8 form passes 10000 bytes, so multi-byte
    // characters must come back intact.
    while (text.toUtf8().size() < 10000)
        text += u"업데이트 목록\n"_s;
    const QByteArray body = text.toUtf8();
    HttpFixture web([&](const QString &) {
        HttpFixture::Reply reply{status, body, "text/plain"};
        reply.stallAt = stallAt;
        return reply;
    });
    const QString url = web.baseUrl() + u"update.php?mode=install"_s;
    const QString got =
        limit > 0 ? QString::fromUtf8(RequestBytes(url, 300ms, limit).value_or("")) : RequestURL(url, 300ms);
    QCOMPARE(got, answered ? QString::fromUtf8(body) : QString());
    // Exactly one request is expected, with path and query as given, even for the rows that fail.
    QCOMPARE(web.requests(), QStringList{u"/update.php?mode=install"_s});
    // The User-Agent line must match whole, framed by CR LF on both sides, so a partial value does
    // not pass.
    QVERIFY(web.requestHeads().first().contains("\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; "
                                                "SLCC1; .NET CLR 2.0.50727; Media Center PC 5.0; .NET CLR "
                                                "3.0.04506)\r\n"));
}

void TstUpdateHelpers::waitSecondsLetsEventsRun()
{
    bool ran = false;
    // The timer fires at 50 ms, inside the 0.2 s wait, so ran becomes true only if WaitSeconds
    // lets events run while it waits.
    QTimer::singleShot(50, [&ran] { ran = true; });
    QElapsedTimer clock;
    clock.start();
    WaitSeconds(0.2f);
    QVERIFY(ran);
    // The bound of 195 ms lets the measured wait fall up to 5 ms short of 0.2 s.
    QVERIFY(clock.elapsed() >= 195);
}

QTEST_MAIN(TstUpdateHelpers)
#include "tst_updatehelpers.moc"
