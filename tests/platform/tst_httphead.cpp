/*
 * Drives the incremental HttpHead parser with whole responses fed in one piece, a byte at a time
 * and three bytes at a time. Every split must give the same step, status, content length, chunked
 * flag and leftover body. Rows cover bare LF line ends, any-case header names, leading blank
 * lines, skipped 1xx interim heads, chunked answers, bad status and length values, and the
 * kMaxLine, kMaxLines and kMaxBytes limits. rangeStart is checked on its own, as a static helper
 * that reads the first byte offset of a Content-Range value.
 */
#include "httphead.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TstHttpHead : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheHeadInAnyPieces_data();
    void readsTheHeadInAnyPieces();
    void rangeStart_data();
    void rangeStart();
};

void TstHttpHead::readsTheHeadInAnyPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<HttpHead::Step>("step");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("length"); // -1: none
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<QByteArray>("body"); // what is left once the head is over

    using S = HttpHead::Step;
    QTest::newRow("CR LF") << "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"_ba << S::Done << 200 << 5LL << false
                           << "hello"_ba;
    // Leading zeros and blanks around the length are accepted, so 007 gives 7. The \r\n after the
    // LF-only blank line belongs to the body, because that blank line already ended the head.
    QTest::newRow("LF alone, any case") << "HTTP/1.0 200 OK\ncontent-LENGTH:  007 \n\n\r\nbody"_ba << S::Done << 200
                                        << 7LL << false << "\r\nbody"_ba;
    QTest::newRow("blank lines before the answer")
        << "\r\n\nHTTP/1.1 404 Not Found\r\n\r\n"_ba << S::Done << 404 << -1LL << false << QByteArray();
    // Only the final 206 head is reported. The 100 and 103 heads, with their own header lines, are
    // consumed and dropped.
    QTest::newRow("interim answers passed over")
        << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\nLink: x\r\n\r\nHTTP/1.1 206 Partial\r\n"
           "Content-Length: 3\r\n\r\nabc"_ba
        << S::Done << 206 << 3LL << false << "abc"_ba;
    // Transfer-Encoding overrides Content-Length: the length reads as absent, and the chunk
    // framing is left unparsed in the body.
    QTest::newRow("chunked has no length")
        << "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello"_ba << S::Done << 200
        << -1LL << true << "5\r\nhello"_ba;
    QTest::newRow("length not a whole number")
        << "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"_ba << S::Done << 200 << -1LL << false << QByteArray();
    // The value fits in qint64, yet 19 digits still read as no length.
    QTest::newRow("length of 19 digits") << "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000000\r\n\r\n"_ba
                                         << S::Done << 200 << -1LL << false << QByteArray();
    // A bad status line does not fail the parse: the head still completes, with status 0.
    QTest::newRow("status not a number") << "HTTP/1.1 2x0 OK\r\n\r\n"_ba << S::Done << 0 << -1LL << false
                                         << QByteArray();
    QTest::newRow("status with a sign") << "HTTP/1.1 -19 x\r\n\r\n"_ba << S::Done << 0 << -1LL << false << QByteArray();
    QTest::newRow("status with a blank") << "HTTP/1.1  20 x\r\n\r\n"_ba << S::Done << 0 << -1LL << false
                                         << QByteArray();
    QTest::newRow("not HTTP") << "<html>\r\n\r\n"_ba << S::Failed << 0 << -1LL << false << QByteArray();
    QTest::newRow("head not over yet") << "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"_ba << S::More << 0 << -1LL << false
                                       << QByteArray();
    // The header line is kMaxLine plus three bytes long, so a single over-long line fails an
    // otherwise well-formed head.
    QTest::newRow("one line too long") << "HTTP/1.1 200 OK\r\nX: "_ba + QByteArray(HttpHead::kMaxLine, 'a') + "\r\n\r\n"
                                       << S::Failed << 0 << -1LL << false << QByteArray();
    QByteArray many = "HTTP/1.1 200 OK\r\n"_ba;
    for (int n = 0; n < HttpHead::kMaxLines; ++n)
        many += "X: y\r\n";
    QTest::newRow("too many lines") << many + "\r\n" << S::Failed << 0 << -1LL << false << QByteArray();
    // A server that sends interim answers without end is broken, not slow.
    QByteArray interim;
    // The 100 Continue heads repeat until they pass kMaxBytes, so the byte cap counts every head,
    // interim ones included, not just the last.
    while (interim.size() <= HttpHead::kMaxBytes)
        interim += "HTTP/1.1 100 Continue\r\n\r\n";
    QTest::newRow("interim answers without end") << interim + "HTTP/1.1 200 OK\r\n\r\n"
                                                 << S::Failed << 0 << -1LL << false << QByteArray();
    // kMaxBytes + 2 bare LFs, which shows that leading blank lines count toward the byte cap too.
    QTest::newRow("blank lines without end")
        << QByteArray(HttpHead::kMaxBytes + 2, '\n') << S::Failed << 0 << -1LL << false << QByteArray();
    QByteArray tall = "HTTP/1.1 200 OK\r\n"_ba;
    while (tall.size() <= HttpHead::kMaxBytes)
        tall += "X: " + QByteArray(1000, 'a') + "\r\n";
    QTest::newRow("whole head too long") << tall + "\r\n" << S::Failed << 0 << -1LL << false << QByteArray();
}

void TstHttpHead::readsTheHeadInAnyPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(HttpHead::Step, step);
    QFETCH(int, status);
    QFETCH(qint64, length);
    QFETCH(bool, chunked);
    QFETCH(QByteArray, body);

    // All at once, a byte at a time, and cut at every third byte: the same head and the same body.
    for (const qsizetype piece : {bytes.size(), qsizetype(1), qsizetype(3)}) {
        HttpHead head;
        qsizetype taken = 0;
        // Feeding stops as soon as the step leaves More. taken sums what each feed consumed, so
        // bytes.sliced(taken) is exactly what lies past the head, however the input was cut.
        for (qsizetype at = 0; at < bytes.size() && head.step() == HttpHead::Step::More; at += piece)
            taken += head.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        QCOMPARE(head.step(), step);
        QCOMPARE(head.error().isEmpty(), step != HttpHead::Step::Failed);
        if (step != HttpHead::Step::Done) {
            QVERIFY(head.block().isEmpty());
            continue;
        }
        // block() holds only the final head, so it starts with HTTP/ even after leading blank
        // lines or interim heads.
        QVERIFY(head.block().startsWith("HTTP/"));
        QCOMPARE(head.status(), status);
        QCOMPARE(head.contentLength().value_or(-1), length);
        QCOMPARE(head.chunked(), chunked);
        QCOMPARE(bytes.sliced(taken), body);
        // Once Done, feed consumes nothing further.
        QCOMPARE(head.feed("more"), qsizetype(0));
    }
}

void TstHttpHead::rangeStart_data()
{
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<qint64>("start"); // -1: none

    QTest::newRow("range") << "bytes 100-199/200"_ba << 100LL;
    QTest::newRow("length unknown") << "bytes 0-9/*"_ba << 0LL;
    QTest::newRow("unsatisfied") << "bytes */200"_ba << -1LL;
    QTest::newRow("other unit") << "items 1-2/3"_ba << -1LL;
    QTest::newRow("no start") << "bytes -5/10"_ba << -1LL;
    QTest::newRow("empty") << QByteArray() << -1LL;
}

void TstHttpHead::rangeStart()
{
    QFETCH(QByteArray, contentRange);
    QFETCH(qint64, start);
    QCOMPARE(HttpHead::rangeStart(contentRange).value_or(-1), start);
    // A missing header, nullopt, never gives a start.
    QVERIFY(!HttpHead::rangeStart(std::nullopt));
}

QTEST_APPLESS_MAIN(TstHttpHead)
#include "tst_httphead.moc"
