/*
 * Runs the updater's downloader against a local HTTP fixture and records every signal it emits as
 * a line of text. The tests then check the order and content of those lines, the file at the save
 * path and whatever else sits in its folder. A typical test sets the URL, calls GetFileInformation
 * for the header read, sets the save location and then calls downLoad or DLResume. Failed,
 * cancelled and hash-mismatched downloads must leave any earlier file as it was and no other file
 * beside it. RangeServer and CutDownload script a transfer that is cut at 1000 bytes and later
 * resumed with byte ranges. The remaining tests pin the rate and time texts, the overwrite
 * prompts, the online check and property storage.
 */
#include "download.h"
#include "httpfixture.h"
#include "recording.h"
#include "updatehelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Everything the component says, in order, one line per event.
struct Recorder
{
    // Each signal becomes one line, its kind first and its value after a space; for example,
    // DLECode(4) gives "code 4". The lambdas hold this, so the Recorder must stay alive while the
    // downloader emits.
    explicit Recorder(DownLoad &d)
    {
        QObject::connect(&d, &DownLoad::DLComplete, [this] { events << u"complete"_s; });
        QObject::connect(&d, &DownLoad::DLError, [this](const QString &t) { events << u"error "_s + t; });
        QObject::connect(&d, &DownLoad::DLECode, [this](long c) { events << u"code %1"_s.arg(c); });
        QObject::connect(&d, &DownLoad::RecievedBytes, [this](long n) { events << u"bytes %1"_s.arg(n); });
        QObject::connect(&d, &DownLoad::Percent, [this](long n) { events << u"percent %1"_s.arg(n); });
        QObject::connect(&d, &DownLoad::StatusChange, [this](const QString &t) { events << u"status "_s + t; });
        QObject::connect(&d, &DownLoad::Rate, [this](const QString &t) { events << u"rate "_s + t; });
        QObject::connect(&d, &DownLoad::TimeLeft, [this](const QString &t) { events << u"time "_s + t; });
        QObject::connect(&d, &DownLoad::ConnectionState, [this](const QString &t) { events << u"state "_s + t; });
    }
    // Returns the values of one kind in order, with the kind and its space stripped. For the lines
    // "code 4" and "status Cancelled.", only("code") gives {"4"}. A bare "complete" line yields an
    // empty string.
    QStringList only(const QString &kind) const
    {
        QStringList out;
        for (const QString &e : events) {
            if (e.startsWith(kind + u' ') || e == kind)
                out << e.mid(kind.size() + 1);
        }
        return out;
    }
    QStringList events;
};

// Fills the body with the letters a to z repeated from position 0, so bodyOf(3) is "abc" and each
// size always gives the same body.
QByteArray bodyOf(qsizetype size)
{
    QByteArray body(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        body[i] = char('a' + i % 26);
    return body;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", which lets a comparison tell an absent
    // file apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // On failure QVERIFY returns from this helper only. The failure is still recorded, but the
    // calling test carries on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Nothing but the named files in the folder: no temporary file left behind.
QStringList filesIn(const QString &dir)
{
    // Hidden and system entries are listed too, so a leftover temporary file counts even when its
    // name starts with a dot. Names come back sorted.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// One file on a server that takes byte ranges, in the version `etag` names: a range request gets
// its rest when its If-Range names this version, the whole file otherwise. `lie` makes it answer a
// range it was not asked for.
struct RangeServer
{
    explicit RangeServer(QByteArray file) : body(std::move(file)) {}
    QByteArray body;
    QByteArray etag = "\"v1\"";
    bool ranges = true;
    qsizetype cutAt = -1; // the next whole answer stops here, once
    QByteArray lie;       // a Content-Range to send instead of the right one

    HttpFixture::Reply reply(const QByteArray &head)
    {
        // Starts from a whole 200 answer. The Accept-Ranges and ETag headers are added only while
        // ranges is set.
        HttpFixture::Reply reply{200, body, "application/octet-stream"};
        if (ranges)
            reply.extraHeaders = "Accept-Ranges: bytes\r\nETag: " + etag + "\r\n";
        const qsizetype at = head.indexOf("Range: bytes=");
        const QByteArray ifRange = "If-Range: " + etag;
        // The If-Range line counts only when a carriage return follows it or when it ends the
        // head, so a longer tag that merely begins with this one does not match.
        const bool sameVersion = head.contains(QByteArray(ifRange + "\r")) || head.endsWith(ifRange);
        // A range is served only when one is asked for and ranges are on, and then only if the
        // version matches or a lie is set. With a lie set, even a stale If-Range gets a 206.
        if (at >= 0 && ranges && (sameVersion || !lie.isEmpty())) {
            // The start is the number between "Range: bytes=" (13 characters) and the next dash.
            // For "Range: bytes=1000-" on a 2500-byte body it is 1000, so the body becomes the
            // last 1500 bytes and the header reads "bytes 1000-2499/2500".
            const qsizetype from = head.mid(at + 13, head.indexOf('-', at) - at - 13).toLongLong();
            reply.status = 206;
            reply.body = body.mid(from);
            reply.extraHeaders +=
                "Content-Range: " +
                (lie.isEmpty() ? "bytes " + QByteArray::number(from) + "-" + QByteArray::number(body.size() - 1) + "/" +
                                     QByteArray::number(body.size())
                               : lie) +
                "\r\n";
        } else if (cutAt >= 0) {
            // Only a whole answer is cut, and cutAt is cleared at once, so the cut happens a
            // single time.
            reply.cutAt = cutAt;
            cutAt = -1;
        }
        return reply;
    }
};

} // namespace

class TstDownLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Moves the standard locations used during the run into test folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void readsInChunksWithEveryEventInOrder();
    void failuresKeepTheOldFile_data();
    void failuresKeepTheOldFile();
    void modesOfReplacedAndNewFiles_data();
    void modesOfReplacedAndNewFiles();
    void cancel();
    void pauseHoldsTheLoop();
    void resume_data();
    void resume();
    void expectedHashDecidesWhetherTheFileIsKept_data();
    void expectedHashDecidesWhetherTheFileIsKept();
    void rateText_data();
    void rateText();
    void timeLeftText_data();
    void timeLeftText();
    void keepTypeTakesTheRemoteExtension_data();
    void keepTypeTakesTheRemoteExtension();
    void promptOverwriteAsks();
    void onlineCheck();
    void storedPropertiesAreTheChangedOnes();
    void rateFloorLooksAtTheLastStretch_data();
    void rateFloorLooksAtTheLastStretch();
    void silenceEndsAWaitThatWakesForTheFloor();
};

void TstDownLoad::readsInChunksWithEveryEventInOrder()
{
    const QByteArray body = bodyOf(2500);
    HttpFixture web([&](const QString &) {
        return HttpFixture::Reply{200, body, "application/octet-stream", 0, false, "1.1", false,
                                  -1,  -1,   "Accept-Ranges: bytes\r\n"};
    });
    QTemporaryDir dir;
    RecordingDesktop desktop;
    DownLoad d(desktop);
    Recorder r(d);
    // The default chunk is 1024 bytes, and the counts below depend on it.
    QCOMPARE(d.CHUNK(), 1024L);
    d.setURL(web.baseUrl() + u"files/data.bin"_s);
    d.GetFileInformation();
    QCOMPARE(d.FileSize(), 2500L);
    QVERIFY(d.FileExists());
    QVERIFY(d.ResumeSupported());
    const QString target = dir.filePath(u"data.bin"_s);
    d.setSaveLocation(target);
    d.downLoad();

    // 2500 bytes are reported after reads of 1024, 1024 and 452, then reported once more at 2500.
    // Percent is rounded: 1024/2500 = 40.96 gives 41, and 2048/2500 = 81.92 gives 82.
    QCOMPARE(r.only(u"bytes"_s), (QStringList{u"1024"_s, u"2048"_s, u"2500"_s, u"2500"_s}));
    QCOMPARE(r.only(u"percent"_s), (QStringList{u"41"_s, u"82"_s, u"100"_s, u"100"_s}));
    // Per read: rate, time left, bytes, percent, status; then the end.
    QStringList kinds;
    for (const QString &e : r.events)
        kinds << e.section(u' ', 0, 0);
    // Four statuses come before the loop (connecting, accepted, information complete, opening the
    // file). Then come five events for each of the four reports, and finally complete and the
    // closing status.
    QStringList expected{u"status"_s, u"status"_s, u"status"_s, u"status"_s};
    for (int i = 0; i < 4; ++i)
        expected << u"rate"_s << u"time"_s << u"bytes"_s << u"percent"_s << u"status"_s;
    expected << u"complete"_s << u"status"_s;
    QCOMPARE(kinds, expected);
    QCOMPARE(r.only(u"status"_s),
             (QStringList{u"Initiating Connection."_s, u"Connection Accepted, Retrieving File Information."_s,
                          u"Retrieving File Information Complete!"_s, u"Opening "_s + target + u" For DATA Input."_s,
                          u"Recieving File, Inputting DATA to File."_s, u"Recieving File, Inputting DATA to File."_s,
                          u"Recieving File, Inputting DATA to File."_s, u"Recieving File, Inputting DATA to File."_s,
                          u"Download Successful!"_s}));
    // A rate may be empty, or a whole or decimal number followed by Bytes/S or KB/S.
    for (const QString &rate : r.only(u"rate"_s))
        QVERIFY2(QRegularExpression(u"^(\\d+(\\.\\d+)? (Bytes|KB)/S)?$"_s).match(rate).hasMatch(), qPrintable(rate));
    QCOMPARE(r.only(u"time"_s).last(), u"0 sec"_s);
    QCOMPARE(readAll(target), body);
    QVERIFY(!d.InDL());
    QCOMPARE(filesIn(dir.path()), QStringList{u"data.bin"_s});
    // The request names the file and carries the updater's own header line.
    QCOMPARE(web.requests(), QStringList{u"/files/data.bin"_s});
    QVERIFY(web.requestHeads().first().contains(QByteArray("User-Agent: " + kUserAgentValue.toByteArray() + "\r\n")));
}

void TstDownLoad::failuresKeepTheOldFile_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("noLength"); // chunked
    QTest::addColumn<int>("cutAt");
    QTest::addColumn<int>("stallAt");
    QTest::addColumn<bool>("never");
    QTest::addColumn<QStringList>("headerEvents"); // errors and codes of the header read
    QTest::addColumn<long>("fileSize");            // after the header read

    // The header read's own failure, used for the server that never answers: the 300 ms timeout
    // ends that wait.
    const QStringList headers{u"error Error Reading File Headers."_s, u"code 3"_s};
    QTest::newRow("404") << 404 << QByteArray("1.1") << false << -1 << -1 << false
                         << QStringList{u"error File Not Found!"_s, u"code 2"_s} << 0L;
    QTest::newRow("401") << 401 << QByteArray("1.1") << false << -1 << -1 << false
                         << QStringList{u"code 401"_s, u"error Unauthorized Access!"_s} << 0L;
    QTest::newRow("403") << 403 << QByteArray("1.1") << false << -1 << -1 << false
                         << QStringList{u"code 403"_s, u"error Access Denied!"_s} << 0L;
    // A server error passes the header read, but its page never becomes the file.
    QTest::newRow("500") << 500 << QByteArray("1.1") << false << -1 << -1 << false << QStringList{} << 2500L;
    // The cut and stall rows pass the header read with the announced 2500 bytes and fail only in
    // the body.
    QTest::newRow("cut short") << 200 << QByteArray("1.1") << false << 1000 << -1 << false << QStringList{} << 2500L;
    QTest::newRow("stall in the body") << 200 << QByteArray("1.1") << false << -1 << 1000 << false << QStringList{}
                                       << 2500L;
    // Qt takes a chunked body whose connection ends before its last chunk for a whole one: only a
    // length known beforehand tells.
    QTest::newRow("chunked, cut before its last chunk")
        << 200 << QByteArray("1.1") << true << 1000 << -1 << false << QStringList{} << 2500L;
    QTest::newRow("never answers") << 200 << QByteArray("1.1") << false << -1 << -1 << true << headers << 0L;
}

void TstDownLoad::failuresKeepTheOldFile()
{
    QFETCH(int, status);
    QFETCH(QByteArray, version);
    QFETCH(bool, noLength);
    QFETCH(int, cutAt);
    QFETCH(int, stallAt);
    QFETCH(bool, never);
    QFETCH(QStringList, headerEvents);
    QFETCH(long, fileSize);

    // Every request in the row gets the same scripted answer.
    HttpFixture web([&](const QString &) {
        HttpFixture::Reply reply{status, bodyOf(2500), "application/octet-stream"};
        reply.version = version;
        reply.chunked = noLength;
        reply.cutAt = cutAt;
        reply.stallAt = stallAt;
        reply.never = never;
        return reply;
    });
    QTemporaryDir dir;
    const QString target = dir.filePath(u"game.dat"_s);
    // This content must survive every row.
    writeFile(target, "the old file");
    RecordingDesktop desktop;
    DownLoad d(desktop);
    // The short timeout keeps the stall and never-answering rows quick. The expected length gives
    // the chunked row the size its headers lack.
    d.setTimeout(300ms);
    d.setExpectedLength(2500);
    Recorder r(d);
    d.setURL(web.baseUrl() + u"game.dat"_s);
    d.GetFileInformation();
    // Only the error and code lines of the header read are compared, in emitted order. For 401 and
    // 403 the code comes before the error, for 404 after it.
    QStringList said;
    for (const QString &e : r.events) {
        if (e.startsWith(u"error "_s) || e.startsWith(u"code "_s))
            said << e;
    }
    QCOMPARE(said, headerEvents);
    QCOMPARE(d.FileSize(), fileSize);

    // Events are cleared so the checks below see the download alone. Every row ends with code 1,
    // one error naming the URL, the aborted status and no complete.
    r.events.clear();
    d.setSaveLocation(target);
    d.downLoad();
    QCOMPARE(r.only(u"code"_s), QStringList{u"1"_s});
    QCOMPARE(r.only(u"error"_s), QStringList{u"Error Downloading File from : "_s + d.URL()});
    QCOMPARE(r.only(u"status"_s).last(), u"Download Aborted Due To Error In Download!"_s);
    QVERIFY(!r.events.contains(u"complete"_s));
    QVERIFY(!d.InDL());
    QCOMPARE(readAll(target), QByteArray("the old file"));
    QCOMPARE(filesIn(dir.path()), QStringList{u"game.dat"_s});
}

void TstDownLoad::modesOfReplacedAndNewFiles_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("oldMode"); // -1: no file there before
    QTest::addColumn<bool>("executable");
    // A replaced file keeps its old mode whatever the body: a text body stays executable and an
    // ELF-looking body stays plain. New files that start with an ELF header or a #! line become
    // executable, while plain text and an empty body do not.
    QTest::newRow("replaced program stays executable") << QByteArray("new text") << 0755 << true;
    QTest::newRow("replaced data stays plain") << QByteArray("\x7f"
                                                             "ELF...")
                                               << 0644 << false;
    QTest::newRow("new program") << QByteArray("\x7f"
                                               "ELF\x02\x01")
                                 << -1 << true;
    QTest::newRow("new script") << QByteArray("#!/bin/sh\necho hi\n") << -1 << true;
    QTest::newRow("new data") << QByteArray("hello") << -1 << false;
    // An empty file announced as empty is a whole download.
    QTest::newRow("new empty file") << QByteArray() << -1 << false;
}

void TstDownLoad::modesOfReplacedAndNewFiles()
{
    QFETCH(QByteArray, body);
    QFETCH(int, oldMode);
    QFETCH(bool, executable);
    HttpFixture web([&](const QString &) { return HttpFixture::Reply{200, body, "application/octet-stream"}; });
    QTemporaryDir dir;
    const QString target = dir.filePath(u"velko"_s);
    if (oldMode >= 0) {
        writeFile(target, "old");
        // Qt permission flags are hex nibbles for owner, user, group and other. So 0x7755 is rwx
        // for owner and user and r-x for group and other, the same as mode 0755, and 0x6644
        // matches 0644.
        QVERIFY(QFile::setPermissions(target, oldMode == 0755 ? QFileDevice::Permissions(0x7755)
                                                              : QFileDevice::Permissions(0x6644)));
    }
    RecordingDesktop desktop;
    DownLoad d(desktop);
    Recorder r(d);
    d.setURL(web.baseUrl() + u"velko"_s);
    d.GetFileInformation();
    d.setSaveLocation(target);
    d.downLoad();
    QVERIFY2(r.events.contains(u"complete"_s), qPrintable(r.events.join(u'|')));
    QCOMPARE(readAll(target), body);
    const QFileDevice::Permissions p = QFile::permissions(target);
    // Every row must leave the file readable by its owner and not writable by others.
    QCOMPARE(bool(p & QFileDevice::ExeOwner), executable);
    QVERIFY(p & QFileDevice::ReadOwner);
    QVERIFY(!(p & QFileDevice::WriteOther));
}

void TstDownLoad::cancel()
{
    const QByteArray body = bodyOf(5000);
    HttpFixture web([&](const QString &target) {
        HttpFixture::Reply reply{200, body, "application/octet-stream"};
        // Paths containing "silent" get no answer at all; the last part of the test relies on
        // this.
        reply.never = target.contains(u"silent"_s);
        return reply;
    });
    QTemporaryDir dir;
    const QString target = dir.filePath(u"a.bin"_s);
    writeFile(target, "old");
    RecordingDesktop desktop;
    DownLoad d(desktop);
    Recorder r(d);

    // A pending cancel makes the download return at once and stays for the next header read, which
    // clears it.
    d.Cancel();
    // A cancel before any download only reports Cancelling.. and leaves the flag set.
    QCOMPARE(r.events, QStringList{u"status Cancelling.."_s});
    d.setSaveLocation(target);
    d.downLoad();
    // While the flag is set, downLoad adds no event at all.
    QCOMPARE(r.events.size(), 1);
    QVERIFY(d.CCancel());
    d.setURL(web.baseUrl() + u"a.bin"_s);
    d.GetFileInformation();
    QVERIFY(!d.CCancel());
    // The same header read that clears the flag still reads the 5000-byte size.
    QCOMPARE(d.FileSize(), 5000L);

    // During the loop: honoured at the next read, the old file stays.
    r.events.clear();
    // The handler runs inside the read loop after the first 1024 bytes. It is disconnected
    // afterwards so the later header wait is not cancelled by it.
    const auto once = QObject::connect(&d, &DownLoad::RecievedBytes, &d, [&d](long n) {
        if (n == 1024)
            d.Cancel();
    });
    d.downLoad();
    QObject::disconnect(once);
    QCOMPARE(r.only(u"bytes"_s), QStringList{u"1024"_s});
    // The loop stops before a second report, ends with code 4 and Cancelled., and clears the flag
    // again.
    QCOMPARE(r.only(u"code"_s), QStringList{u"4"_s});
    QCOMPARE(r.events.last(), u"status Cancelled."_s);
    QVERIFY(!d.CCancel());
    QCOMPARE(readAll(target), QByteArray("old"));
    QCOMPARE(filesIn(dir.path()), QStringList{u"a.bin"_s});

    // During the header wait of a server that never answers: a button press ends the wait.
    r.events.clear();
    d.setURL(web.baseUrl() + u"silent"_s);
    // The timer can fire only if the header wait keeps the event loop running. The 5 s bound shows
    // that the cancel, not some longer limit, ended the wait.
    QTimer::singleShot(100, &d, &DownLoad::Cancel);
    QElapsedTimer clock;
    clock.start();
    d.GetFileInformation();
    QVERIFY(clock.elapsed() < 5000);
    // This path ends with the lower-case "cancelled." status, unlike the read loop's "Cancelled.".
    QCOMPARE(r.events.mid(r.events.size() - 2), (QStringList{u"code 4"_s, u"status cancelled."_s}));
}

void TstDownLoad::pauseHoldsTheLoop()
{
    const QByteArray body = bodyOf(3000);
    HttpFixture web([&](const QString &) { return HttpFixture::Reply{200, body, "application/octet-stream"}; });
    QTemporaryDir dir;
    RecordingDesktop desktop;
    DownLoad d(desktop);
    Recorder r(d);
    // Unpausing from a timer 150 ms later works only if the paused loop keeps handling events.
    QObject::connect(&d, &DownLoad::RecievedBytes, &d, [&d](long n) {
        if (n == 1024) {
            d.pause(true);
            QTimer::singleShot(150, &d, [&d] { d.pause(false); });
        }
    });
    d.setURL(web.baseUrl() + u"x"_s);
    d.GetFileInformation();
    d.setSaveLocation(dir.filePath(u"x"_s));
    d.downLoad();
    const QStringList statuses = r.only(u"status"_s);
    const qsizetype firstPaused = statuses.indexOf(u"Paused."_s);
    const qsizetype unpausing = statuses.indexOf(u"Unpausing"_s);
    QVERIFY(firstPaused > 0);
    QVERIFY(unpausing > firstPaused);
    QVERIFY(statuses.count(u"Paused."_s) >= 2); // it keeps saying so while it waits
    // The pause neither loses nor repeats reports: the counts match an unpaused 3000-byte
    // download.
    QCOMPARE(r.only(u"bytes"_s), (QStringList{u"1024"_s, u"2048"_s, u"3000"_s, u"3000"_s}));
    QVERIFY(r.events.contains(u"complete"_s));
    QCOMPARE(readAll(dir.filePath(u"x"_s)), body);
}

// A download cut after 1000 of its 2500 bytes, which keeps that part for DLResume.
struct CutDownload
{
    // With cut set, one header read and one download run against a server that stops the body at
    // 1000 bytes. That download fails and keeps its 1000 bytes in the partial folder. Without cut,
    // nothing is fetched. The save location is set in both cases so DLResume has a target.
    explicit CutDownload(bool cut = true)
    {
        server.cutAt = cut ? 1000 : -1;
        writeFile(target, "old");
        d.setPartialFolder(cache.path());
        d.setURL(web.baseUrl() + u"big.bin"_s);
        if (cut) {
            d.GetFileInformation();
            d.setSaveLocation(target);
            d.downLoad();
        }
        d.setSaveLocation(target);
    }
    QString keptPart() const
    {
        return cache.filePath(
            QString::fromLatin1(QCryptographicHash::hash(d.URL().toUtf8(), QCryptographicHash::Sha256).toHex()));
    }
    // Declared before server, which copies it when built, and server comes before web, whose
    // handler calls it; members are built in this order.
    QByteArray body = bodyOf(2500);
    RangeServer server{body};
    HttpFixture web{[this](const QString &, const QByteArray &head) {
        return server.reply(head);
    }};
    QTemporaryDir dir;
    QTemporaryDir cache;
    QString target = dir.filePath(u"big.bin"_s);
    RecordingDesktop desktop;
    DownLoad d{desktop};
};

void TstDownLoad::resume_data()
{
    QTest::addColumn<QString>("change"); // what happens on the server between the cut and the resume
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QByteArray>("expected"); // the file after DLResume; "old": left as it was
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<bool>("ranged"); // the rest alone came

    const QByteArray body = bodyOf(2500);
    // The newer version is 3000 upper-case letters, so it cannot be mistaken for the first 2500
    // bytes.
    const QByteArray newer = bodyOf(3000).toUpper();
    QTest::newRow("same version: the rest") << u""_s << true << body << QStringList{} << true;
    QTest::newRow("a new version: all of it") << u"new version"_s << true << newer << QStringList{} << false;
    // "lie total" answers the range from the newer body but claims a total of 3000. "lie start"
    // answers from byte 1000 while claiming 0-2499/2500. Both rows must end with the file of that
    // moment fetched whole.
    QTest::newRow("a range of another total: from the start")
        << u"lie total"_s << true << newer << QStringList{} << false;
    QTest::newRow("a range from another start: from the start")
        << u"lie start"_s << true << body << QStringList{} << false;
    // Once the server stops offering ranges, the resume ends with code 7 and the old file stays.
    QTest::newRow("ranges no longer taken")
        << u"no ranges"_s << true << QByteArray("old") << QStringList{u"7"_s} << false;
    // The file in the save path is never taken for a part: only what this component kept.
    QTest::newRow("nothing kept") << u""_s << false << QByteArray("old") << QStringList{u"6"_s} << false;
}

void TstDownLoad::resume()
{
    QFETCH(QString, change);
    QFETCH(bool, cut);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, codes);
    QFETCH(bool, ranged);
    CutDownload f(cut);
    QCOMPARE(readAll(f.target), QByteArray("old"));
    // A cut leaves exactly 1000 bytes in the kept part. With no cut there is no part, and its size
    // reads 0.
    QCOMPARE(QFileInfo(f.keptPart()).size(), cut ? 1000 : 0);
    const QByteArray newer = bodyOf(3000).toUpper();
    if (change == u"new version"_s) {
        f.server.body = newer;
        f.server.etag = "\"v2\"";
    } else if (change == u"lie total"_s) {
        f.server.body = newer;
        f.server.lie = "bytes 1000-2999/3000";
    } else if (change == u"lie start"_s) {
        f.server.lie = "bytes 0-2499/2500";
    } else if (change == u"no ranges"_s) {
        f.server.ranges = false;
    }
    // The Recorder is attached after the cut and cleared after the fresh header read, so only
    // DLResume's events are checked.
    Recorder r(f.d);
    f.d.GetFileInformation();
    r.events.clear();
    f.d.DLResume();
    QCOMPARE(r.only(u"code"_s), codes);
    QCOMPARE(readAll(f.target), expected);
    QCOMPARE(filesIn(f.dir.path()), QStringList{u"big.bin"_s});
    // Rows that fail with a code stop here; all the others must complete.
    if (!codes.isEmpty())
        return;
    QVERIFY2(r.events.contains(u"complete"_s), qPrintable(r.events.join(u'|')));
    QCOMPARE(r.only(u"percent"_s).last(), u"100"_s);
    QVERIFY(f.web.requestHeads().size() >= 3);
    // The third recorded request must be the ranged one, asking from byte 1000 with If-Range "v1".
    // That holds even in the new-version row, where the header read just saw "v2".
    const QByteArray asked = f.web.requestHeads().at(2);
    QVERIFY(asked.contains("\r\nRange: bytes=1000-\r\n"));
    QVERIFY(asked.contains("\r\nIf-Range: \"v1\""));
    // With a range, the first report adds 1024 to the kept 1000, giving 2024. A restart counts
    // from 0, giving 1024.
    QCOMPARE(r.only(u"bytes"_s).first(), ranged ? u"2024"_s : u"1024"_s);
    // A whole file leaves no part behind.
    QVERIFY(QDir(f.cache.path()).isEmpty());
}

void TstDownLoad::expectedHashDecidesWhetherTheFileIsKept_data()
{
    QTest::addColumn<bool>("resume");
    QTest::addColumn<QByteArray>("kept"); // the part kept of a cut transfer, for a resume
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("replaced");

    const QByteArray body = bodyOf(2500);
    // Hashes are SHA-256 of the raw bytes; wrong is the hash of other content.
    const QByteArray right = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
    const QByteArray wrong = QCryptographicHash::hash("another file", QCryptographicHash::Sha256);
    QTest::newRow("whole, right hash") << false << QByteArray() << right << true;
    QTest::newRow("whole, wrong hash") << false << QByteArray() << wrong << false;
    QTest::newRow("whole, no hash") << false << QByteArray() << QByteArray() << true;
    QTest::newRow("resumed, right hash") << true << body.left(1000) << right << true;
    // The kept part counts: a damaged start fails the whole file.
    QTest::newRow("resumed, damaged part") << true << QByteArray(1000, 'z') << right << false;
}

void TstDownLoad::expectedHashDecidesWhetherTheFileIsKept()
{
    QFETCH(bool, resume);
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, expected);
    QFETCH(bool, replaced);
    // Without resume no cut happens, and downLoad fetches the whole file after a fresh header
    // read.
    CutDownload f(resume);
    // The bytes written here replace the part the cut kept, so each row decides what the resumed
    // file starts with.
    if (resume)
        writeFile(f.keptPart(), kept);
    Recorder r(f.d);
    f.d.setExpectedHash(expected);
    f.d.GetFileInformation();
    r.events.clear();
    if (resume)
        f.d.DLResume();
    else
        f.d.downLoad();
    if (replaced) {
        QVERIFY2(r.events.contains(u"complete"_s), qPrintable(r.events.join(u'|')));
        QCOMPARE(readAll(f.target), f.body);
    } else {
        // A mismatch fails like any other download error, with code 1 and no complete.
        // HashMismatch is the reason given, and the old file is kept.
        QCOMPARE(r.only(u"code"_s), QStringList{u"1"_s});
        QVERIFY(!r.events.contains(u"complete"_s));
        QCOMPARE(f.d.lastFailure(), DownLoad::Failure::HashMismatch);
        QCOMPARE(readAll(f.target), QByteArray("old"));
    }
    QCOMPARE(filesIn(f.dir.path()), QStringList{u"big.bin"_s});
}

void TstDownLoad::rateText_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("text");
    // Below 1024 the rate shows as whole bytes, rounded half to even: 512.5 gives 512, and 513.5
    // gives 514.
    QTest::newRow("zero") << 0.0 << u"0 Bytes/S"_s;
    QTest::newRow("half to even, down") << 512.5 << u"512 Bytes/S"_s;
    QTest::newRow("half to even, up") << 513.5 << u"514 Bytes/S"_s;
    QTest::newRow("top of bytes") << 1023.0 << u"1023 Bytes/S"_s;
    // 1023.5 lies above the bytes range and below the KB range. Like a negative rate or a rate of
    // 1048576 and more, it gives an empty text.
    QTest::newRow("between the rows") << 1023.5 << QString();
    QTest::newRow("one KB") << 1024.0 << u"1 KB/S"_s;
    QTest::newRow("two decimals") << 1536.0 << u"1.5 KB/S"_s;
    // KB values are the rate divided by 1024, rounded to two decimals without trailing zeros.
    // 1234/1024 = 1.2051 gives 1.21, 1536/1024 gives 1.5, and 1048575/1024 = 1023.999 gives 1024.
    QTest::newRow("rounded to two decimals") << 1234.0 << u"1.21 KB/S"_s;
    QTest::newRow("top of KB") << 1048575.0 << u"1024 KB/S"_s;
    QTest::newRow("a MB and more") << 1048576.0 << QString();
    QTest::newRow("negative") << -1.0 << QString();
}

void TstDownLoad::rateText()
{
    QFETCH(double, rate);
    QFETCH(QString, text);
    QCOMPARE(DownLoad::rateText(rate), text);
}

void TstDownLoad::timeLeftText_data()
{
    QTest::addColumn<float>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0f << u"0 sec"_s;
    QTest::newRow("59") << 59.0f << u"59 sec"_s;
    // 59.5 is past the seconds range and short of the minutes one, so it takes the hours form with
    // its minutes rounded up to 1.
    QTest::newRow("between 59 and 60") << 59.5f << u"0 hr 1 min"_s;
    QTest::newRow("a minute") << 60.0f << u"1 min 0 sec"_s;
    // From 60 s on, minutes and seconds are shown: 125.4 = 2 × 60 + 5.4 gives 2 min 5 sec.
    QTest::newRow("125.4") << 125.4f << u"2 min 5 sec"_s;
    QTest::newRow("3599") << 3599.0f << u"59 min 59 sec"_s;
    QTest::newRow("an hour") << 3600.0f << u"1 hr 0 min"_s;
    // From 3600 s on, hours and minutes are shown and seconds are dropped: 3725 = 3600 + 2 × 60 +
    // 5 gives 1 hr 2 min.
    QTest::newRow("3725") << 3725.0f << u"1 hr 2 min"_s;
}

void TstDownLoad::timeLeftText()
{
    QFETCH(float, seconds);
    QFETCH(QString, text);
    QCOMPARE(DownLoad::timeLeftText(seconds), text);
}

void TstDownLoad::keepTypeTakesTheRemoteExtension_data()
{
    QTest::addColumn<QString>("urlPath");
    QTest::addColumn<QString>("saveName");
    QTest::addColumn<QString>("savedAs"); // empty: the download fails
    // With keepType set, the URL's extension replaces the one in the save name, so setup.zip and
    // File1.tmp give File1.zip. When either tail has no dot, the download fails with code 1 and
    // writes nothing.
    QTest::newRow("zip") << u"pub/setup.zip"_s << u"File1.tmp"_s << u"File1.zip"_s;
    QTest::newRow("no dot in the URL's tail") << u"pub/readme"_s << u"File1.tmp"_s << QString();
    QTest::newRow("no dot in the save path's tail") << u"pub/setup.zip"_s << u"Filename"_s << QString();
}

void TstDownLoad::keepTypeTakesTheRemoteExtension()
{
    QFETCH(QString, urlPath);
    QFETCH(QString, saveName);
    QFETCH(QString, savedAs);
    HttpFixture web([](const QString &) { return HttpFixture::Reply{200, "zip bytes", "application/zip"}; });
    QTemporaryDir dir;
    RecordingDesktop desktop;
    DownLoad d(desktop);
    d.setKeepType(true);
    Recorder r(d);
    d.setURL(web.baseUrl() + urlPath);
    d.GetFileInformation();
    d.setSaveLocation(dir.filePath(saveName));
    d.downLoad();
    if (savedAs.isEmpty()) {
        QCOMPARE(r.only(u"code"_s), QStringList{u"1"_s});
        QVERIFY(filesIn(dir.path()).isEmpty());
    } else {
        QVERIFY(r.events.contains(u"complete"_s));
        QCOMPARE(filesIn(dir.path()), QStringList{savedAs});
    }
}

void TstDownLoad::promptOverwriteAsks()
{
    HttpFixture web([](const QString &) { return HttpFixture::Reply{200, "new", "text/plain"}; });
    QTemporaryDir dir;
    const QString target = dir.filePath(u"f.txt"_s);
    const QString other = dir.filePath(u"g.txt"_s);
    RecordingDesktop desktop;
    DownLoad d(desktop);
    d.setPromptOverwrite(true);
    d.setURL(web.baseUrl() + u"f.txt"_s);
    // Each fetch writes "old" to the target first, so there is always a file to overwrite.
    const auto fetch = [&] {
        writeFile(target, "old");
        d.GetFileInformation();
        d.setSaveLocation(target);
        d.downLoad();
    };

    // Yes: replaced.
    fetch();
    QCOMPARE(readAll(target), QByteArray("new"));
    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(desktop.boxes[0].text, u"Would you like to overwrite the file at: "_s + target + u" ?"_s);
    QCOMPARE(desktop.boxes[0].title, u"Overwrite?"_s);
    QVERIFY(desktop.boxes[0].yesNo);
    QCOMPARE(desktop.boxes[0].icon, Desktop::Icon::Information);

    // No, then an empty answer, then the same path and "no other": the same path is written.
    desktop.boxes.clear();
    // The scripted answers are used in order. "No" to overwriting is followed by an empty path,
    // which brings an error box and a second prompt. Then comes the same path, which brings the
    // Try Again? box; that is answered "no", and the target itself is written.
    desktop.yesAnswers = {false, false};
    desktop.inputAnswers = {QString(), target};
    fetch();
    QCOMPARE(readAll(target), QByteArray("new"));
    // The three boxes are the overwrite question, the empty-path error and the Try Again?
    // question.
    QCOMPARE(desktop.boxes.size(), 3);
    QCOMPARE(desktop.boxes[1].text, u"You didn't specify a file!"_s);
    QCOMPARE(desktop.boxes[1].title, u"Error!"_s);
    QCOMPARE(desktop.boxes[1].icon, Desktop::Icon::Exclamation);
    QCOMPARE(desktop.boxes[2].text, u"You typed in the same file! Would you like type in a different file?"_s);
    QCOMPARE(desktop.boxes[2].title, u"Try Again?"_s);
    QCOMPARE(desktop.prompts.first(), u"Please type in a new file path and name.\r\nExample: C:\\File2.txt"_s);
    QCOMPARE(desktop.inputTitles.first(), u"New File..."_s);

    // No, then another path: the old file stays, the new one goes there.
    desktop.yesAnswers = {false};
    desktop.inputAnswers = {other};
    fetch();
    QCOMPARE(readAll(target), QByteArray("old"));
    QCOMPARE(readAll(other), QByteArray("new"));
}

void TstDownLoad::onlineCheck()
{
    HttpFixture web([](const QString &) { return HttpFixture::Reply{200, "body", "text/plain"}; });
    QTemporaryDir dir;
    RecordingDesktop desktop;
    DownLoad d(desktop);
    d.setOnlineCheck(true);
    Recorder r(d);
    d.setURL(web.baseUrl() + u"f"_s);
    d.setSaveLocation(dir.filePath(u"f"_s));

    // With all four connection flags false, the header read shows one box, reports code 5 with its
    // error and status, and leaves Connected false.
    d.setConnectionCheck([] { return DownLoad::ConnectionInfo{false, false, false, false}; });
    d.GetFileInformation();
    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(desktop.boxes[0].text,
             u"You are not currently connected to the internet!\r\nThe download will be aborted!"_s);
    QCOMPARE(r.events, (QStringList{u"code 5"_s, u"error No Connection Found!"_s,
                                    u"status Download aborted, no connection present!"_s}));
    QVERIFY(!d.Connected());
    r.events.clear();
    // After that, downLoad reports code 5 again and never sends a request to the server.
    d.downLoad();
    QCOMPARE(r.only(u"code"_s), QStringList{u"5"_s});
    QVERIFY(web.requests().isEmpty());

    r.events.clear();
    // With every flag true, three connection states are reported before the download completes:
    // modem, LAN and proxy, in that order.
    d.setConnectionCheck([] { return DownLoad::ConnectionInfo{true, true, true, true}; });
    d.GetFileInformation();
    QCOMPARE(r.only(u"state"_s),
             (QStringList{u"Connected Via Modem."_s, u"Connected Via LAN."_s, u"Connected Through A Proxy."_s}));
    QVERIFY(d.Connected());
    d.downLoad();
    QVERIFY(r.events.contains(u"complete"_s));
}

void TstDownLoad::storedPropertiesAreTheChangedOnes()
{
    RecordingDesktop desktop;
    DownLoad d(desktop);
    // Only properties set by a setter are stored, so a fresh downloader has none.
    QVERIFY(d.storedProperties().isEmpty());
    d.setCHUNK(4096);
    d.setKeepType(true);
    d.setSaveLocation(u"/tmp/x"_s);
    const QVariantMap stored = d.storedProperties();
    // QVariantMap keeps its keys sorted, so the list is alphabetical, not in the order of the
    // setter calls.
    QCOMPARE(stored.keys(), (QStringList{u"CHUNK"_s, u"KeepType"_s, u"SaveLocation"_s}));
    DownLoad e(desktop);
    // Reading the map into a second downloader restores the three values and leaves the URL at its
    // default.
    e.readProperties(stored);
    QCOMPARE(e.CHUNK(), 4096L);
    QVERIFY(e.KeepType());
    QCOMPARE(e.SaveLocation(), u"/tmp/x"_s);
    QCOMPARE(e.URL(), DownLoad::defaultUrl());
}

void TstDownLoad::rateFloorLooksAtTheLastStretch_data()
{
    QTest::addColumn<int>("atOnce"); // bytes sent at once before the drip
    QTest::addColumn<int>("dripped");
    QTest::addColumn<int>("dripMs");
    QTest::addColumn<bool>("completes");
    // The floor is 50 bytes a second over any second. A fast start does not pay for a slow tail:
    // averaged from the start, this tail would hold the line for all of its 15 s and then pass.
    QTest::newRow("fast start, slow tail") << 20000 << 30 << 500 << false;
    // 30 bytes at 500 ms take 15 s, a pace of 2 bytes a second. 600 bytes at 4 ms take about 2.4
    // s, about 250 bytes a second. 100 bytes at 40 ms take 4 s, 25 bytes a second, under the floor
    // of 50.
    QTest::newRow("steady line above the floor") << 0 << 600 << 4 << true;
    QTest::newRow("steady line below the floor") << 0 << 100 << 40 << false;
}

void TstDownLoad::rateFloorLooksAtTheLastStretch()
{
    QFETCH(int, atOnce);
    QFETCH(int, dripped);
    QFETCH(int, dripMs);
    QFETCH(bool, completes);
    const QByteArray body = bodyOf(atOnce + dripped);
    HttpFixture web([&](const QString &) {
        HttpFixture::Reply reply{200, body, "application/octet-stream"};
        reply.dripMs = dripMs;
        reply.dripFrom = atOnce;
        return reply;
    });
    QTemporaryDir dir;
    const QString target = dir.filePath(u"game.dat"_s);
    RecordingDesktop desktop;
    DownLoad d(desktop);
    // The 5 s silence timeout is longer than any drip gap, so only the rate floor can end the slow
    // rows.
    d.setTimeout(5s);
    d.setMinimumRate(50, 1s);
    Recorder r(d);
    d.setURL(web.baseUrl() + u"game.dat"_s);
    d.GetFileInformation();
    d.setSaveLocation(target);
    d.downLoad();
    QCOMPARE(r.events.contains(u"complete"_s), completes);
    // A failed new download leaves no file at the save path and nothing else in the folder.
    QCOMPARE(readAll(target), completes ? body : QByteArray("<missing>"));
    if (!completes)
        QCOMPARE(d.lastFailure(), DownLoad::Failure::TimedOut);
    QCOMPARE(filesIn(dir.path()), completes ? QStringList{u"game.dat"_s} : QStringList{});
}

void TstDownLoad::silenceEndsAWaitThatWakesForTheFloor()
{
    // The floor's checks wake the wait every second; the server's silence still adds up across them.
    HttpFixture web([](const QString &) {
        HttpFixture::Reply reply{200, bodyOf(3000), "application/octet-stream"};
        reply.stallAt = 1000;
        return reply;
    });
    QTemporaryDir dir;
    RecordingDesktop desktop;
    DownLoad d(desktop);
    // A floor of 1 byte per 60 s cannot trip within this test. So the TimedOut failure has to come
    // from the 1.5 s of silence after byte 1000, and its detail text confirms this.
    d.setTimeout(1500ms);
    d.setMinimumRate(1, 60s);
    d.setURL(web.baseUrl() + u"game.dat"_s);
    d.GetFileInformation();
    d.setSaveLocation(dir.filePath(u"game.dat"_s));
    d.downLoad();
    QCOMPARE(d.lastFailure(), DownLoad::Failure::TimedOut);
    QVERIFY2(d.lastFailureDetail().startsWith(u"no answer for"_s), qPrintable(d.lastFailureDetail()));
    QCOMPARE(filesIn(dir.path()), QStringList{});
}

QTEST_MAIN(TstDownLoad)
#include "tst_download.moc"
