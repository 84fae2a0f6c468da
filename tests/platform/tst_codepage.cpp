/*
 * Checks the Korean code page conversion and the safe-name filter. Round trips compare
 * CodePage::encode and decode against fixed byte strings, and a decoder from CodePage::decoder
 * must rebuild a character that is split across two decode calls. CodePage::StreamDecoder is
 * checked by feeding it bytes cut into pieces and comparing the result with a one-shot table
 * decode. The inputs are hand-picked edge cases plus 2000 seeded random streams.
 * SafePath::isSafeName and SafePath::join must agree on which single path components they accept.
 */
#include "codepage.h"
#include "safepath.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

class TstCodePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void decoderCompletesACharacterCutBetweenChunks();
    void streamDecoderMatchesTheTable_data();
    void streamDecoderMatchesTheTable();
    void streamDecoderMatchesTheTableOnRandomStreams();
    void safeNames_data();
    void safeNames();
};

void TstCodePage::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // 똠 and 펲 lie outside the older Korean table: only the full code page keeps them.
    QTest::newRow("extended syllables") << u"똠펲"_s << QByteArray("\x8c\x63\xbc\x84");
    QTest::newRow("common syllable") << u"가"_s << QByteArray("\xb0\xa1");
    // This row takes its bytes from encode itself, so it checks only that decode gives back the
    // text, not any fixed byte string.
    QTest::newRow("mixed") << u"[기능설정] a1"_s << CodePage::encode(u"[기능설정] a1"_s);
    QTest::newRow("ascii") << u"$Talk\r\nhi"_s << QByteArray("$Talk\r\nhi");
}

void TstCodePage::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(CodePage::encode(text), bytes);
    QCOMPARE(CodePage::decode(bytes), text);
}

void TstCodePage::decoderCompletesACharacterCutBetweenChunks()
{
    // Going by the first row, 똠 and 펲 take two bytes each and a takes one, giving 8C 63 | 61 | BC
    // 84. Cutting at 1 and 4 splits both characters after their lead byte.
    const QByteArray bytes = CodePage::encode(u"똠a펲"_s);
    // One decoder has to serve all three chunks, because the unfinished lead byte is held inside
    // it between calls.
    auto decoder = CodePage::decoder();
    QString text = decoder.decode(bytes.left(1));
    text += decoder.decode(bytes.mid(1, 3));
    text += decoder.decode(bytes.mid(4));
    QCOMPARE(text, u"똠a펲"_s);
}

namespace {

// This is the reference: a single decode over the whole buffer, so there are no chunk boundaries.
QString tableDecode(const QByteArray &bytes)
{
    auto d = CodePage::decoder();
    return d.decode(bytes);
}

// Decodes `bytes` handed in pieces cut at `cuts` (ascending offsets).
QString streamDecode(const QByteArray &bytes, const QList<int> &cuts)
{
    // A fresh decoder is used each time. Because from moves on to every cut, the pieces cover the
    // bytes with no gap and no overlap. For example, size 4 with cuts {2} gives [0,2) and [2,4).
    // Cuts must ascend and stay within the size.
    CodePage::StreamDecoder d;
    QString text;
    int from = 0;
    for (int cut : cuts) {
        text += d.decode(QByteArrayView(bytes).sliced(from, cut - from));
        from = cut;
    }
    // The last piece is everything after the last cut, or the whole buffer when there are no cuts.
    return text + d.decode(QByteArrayView(bytes).sliced(from));
}

} // namespace

void TstCodePage::streamDecoderMatchesTheTable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("cuts");
    const QByteArray mixed = CodePage::encode(u"$Talk\r\n255\r\n손님7\r\n오늘 똠펲 hello 가a"_s);
    QTest::newRow("whole") << mixed << QList<int>{};
    // Cuts at every offset from 1 to size-1, so each lead byte arrives in a piece of its own.
    QTest::newRow("every byte") << mixed << [&] {
        QList<int> all;
        for (int i = 1; i < mixed.size(); ++i)
            all << i;
        return all;
    }();
    // 똠 is 8C 63: its trail byte is the ASCII letter c.
    QTest::newRow("trail byte is a letter, cut between") << QByteArray("a\x8c"
                                                                       "cb")
                                                         << QList<int>{2};
    // No trail byte ever follows here. Whatever the table decoder makes of this is the expected
    // output.
    QTest::newRow("lead byte at the very end") << QByteArray("ab\xb0") << QList<int>{};
    QTest::newRow("lead then line end") << QByteArray("\xb0\r\nx") << QList<int>{1};
    QTest::newRow("invalid 80 then letters") << QByteArray("\x80\xb0"
                                                           "A"
                                                           "x")
                                             << QList<int>{1, 2};
    QTest::newRow("invalid FF") << QByteArray("a\xff\xff"
                                              "b\xff")
                                << QList<int>{2, 4};
    // The cut falls between a lead byte and a control byte that follows it.
    QTest::newRow("lead with bad trail") << QByteArray("\x81\x0a$Talk") << QList<int>{1};
    // The explicit length is needed because the literal holds NUL bytes. Without it the array
    // would stop at the first NUL and hold only "a".
    QTest::newRow("NUL bytes") << QByteArray("a\0\xb0\xa1\0", 5) << QList<int>{3};
}

void TstCodePage::streamDecoderMatchesTheTable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, cuts);
    // The table decoder is taken as the truth, so this checks agreement rather than a fixed text.
    QCOMPARE(streamDecode(bytes, cuts), tableDecode(bytes));
}

void TstCodePage::streamDecoderMatchesTheTableOnRandomStreams()
{
    // Streams weighted towards the service's mix: ASCII, valid pairs, stray high bytes.
    QRandomGenerator random(949);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        // The target length is 1 to 64 bytes. The loop can overshoot it, because one step may add
        // two or three bytes.
        const int length = 1 + int(random.bounded(64));
        while (bytes.size() < length) {
            // Four equally likely kinds of step: any ASCII byte; a pair with lead 0x81-0xFE and
            // trail 0x41-0xFE; a lone byte from 0x80 to 0xFF; or CR LF followed by $.
            switch (random.bounded(4)) {
            case 0:
                bytes += char(random.bounded(0x80));
                break;
            case 1:
                bytes += char(0x81 + random.bounded(0x7e));
                bytes += char(0x41 + random.bounded(0xbe));
                break;
            case 2:
                bytes += char(0x80 + random.bounded(0x80));
                break;
            default:
                bytes += "\r\n$";
            }
        }
        QList<int> cuts;
        // Each inner offset becomes a cut with probability one in four.
        for (int i = 1; i < bytes.size(); ++i) {
            if (random.bounded(4) == 0)
                cuts << i;
        }
        QCOMPARE(streamDecode(bytes, cuts), tableDecode(bytes));
    }
}

void TstCodePage::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("number") << u"12"_s << true;
    QTest::newRow("korean") << u"모자"_s << true;
    QTest::newRow("dotted file") << u"b-007.mid"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot dot") << u".."_s << false;
    QTest::newRow("dot") << u"."_s << false;
    QTest::newRow("slash") << u"a/b"_s << false;
    QTest::newRow("backslash") << u"..\\x"_s << false;
    QTest::newRow("root") << u"/etc"_s << false;
    QTest::newRow("drive") << u"C:"_s << false;
    QTest::newRow("control") << u"a\nb"_s << false;
}

void TstCodePage::safeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(SafePath::isSafeName(name), safe);
    // Join is called under a fixed root with a fixed first component. It must return no value
    // exactly when isSafeName rejects the name.
    QCOMPARE(SafePath::join(u"/tree"_s, {u"C"_s, name}).has_value(), safe);
}

QTEST_APPLESS_MAIN(TstCodePage)
#include "tst_codepage.moc"
