/*
 * Tests the GIF encoder, the low-level reader Gif::read and the GifAnimation player against each
 * other. Streams come from GifEncoder, from GifSamples helpers or are assembled and byte-patched
 * by hand following the GIF layout. Encoded pictures are checked both through Qt's own image
 * reader and through GifAnimation, which must give back the exact indexes. Other tests cover
 * interlacing, local colour tables, extension blocks, disposal and clipping on the composed
 * canvas, decoding on demand, and malformed input that must fail with a matching error text.
 * GifAnimation numbers frames from 1, while Gif::Picture::frames is indexed from 0.
 */
#include "gifanimation.h"
#include "gifencoder.h"
#include "gifreader.h"
#include "gifsamples.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTest>

using namespace GifSamples;
using namespace Qt::StringLiterals;
using Gif::putWord;

namespace {

// A picture without a global table whose one image brings its own table of four colours.
QByteArray localTablePicture(const QImage &image, const QList<QRgb> &table)
{
    // Laid out by hand after the standard: a 6-byte header, then a 7-byte screen descriptor whose
    // packed byte, background index and aspect byte are the three zeros, so no global table
    // follows.
    QByteArray out("GIF87a");
    putWord(out, image.width());
    putWord(out, image.height());
    out.append(3, char(0));
    // The image descriptor begins here, and the local table follows right after it, as 4 entries
    // of 3 bytes each.
    out.append(char(0x2c));
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, image.width());
    putWord(out, image.height());
    out.append(char(0x81)); // a local table of 4 entries
    for (const QRgb c : table) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // The 2 passed here matches the two index bits that a four-entry table needs.
    out.append(GifEncoder::imageData(image, 2));
    out.append(char(0x3b));
    return out;
}

QRgb pixelAt(const QImage &canvas, int x, int y)
{
    // Converting first means pixel() returns plain ARGB, whatever format the canvas is stored in,
    // so results compare directly with palette entries and kNone.
    return canvas.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

constexpr QRgb kNone = 0; // fully transparent

} // namespace

class TestGifCodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encoderOutputDecodesToSameIndexes_data();
    void encoderOutputDecodesToSameIndexes();
    void interlacedFrameComesOutInRowOrder();
    void localColourTableIsAPaletteOfItsOwn();
    void blocksAreReadAsStored();
    void disposalPreparesTheNextFrame_data();
    void disposalPreparesTheNextFrame();
    void hostileDataFailsCleanly_data();
    void hostileDataFailsCleanly();
    void everyTruncationFails();
    void frameOutsideTheScreenIsClipped();
    void framesDecodeOnFirstUse();
};

void TestGifCodec::encoderOutputDecodesToSameIndexes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("colours");
    QTest::addColumn<bool>("noisy");

    QTest::newRow("one pixel, two colours") << 1 << 1 << 2 << true;
    QTest::newRow("long runs, four colours") << 400 << 300 << 4 << false;
    QTest::newRow("noise, 16 colours") << 97 << 61 << 16 << true;
    // Noise fills the string table many times over: every code width up to 12 bits and the resets.
    QTest::newRow("noise, 256 colours") << 300 << 200 << 256 << true;
}

void TestGifCodec::encoderOutputDecodesToSameIndexes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, colours);
    QFETCH(bool, noisy);

    // Seeding from the size makes each data row draw the same noise on every run.
    QRandomGenerator random(width * 7919 + height);
    QImage image = indexes(width, height, {0});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(noisy ? random.bounded(colours) : ((x / 37 + y / 11) % colours));
    }
    QList<QRgb> palette;
    for (int n = 0; n < colours; ++n)
        palette.append(qRgb(n, 255 - n, (n * 37) % 256));

    const QByteArray gif = GifEncoder::encodeStill(image, palette);
    // Qt's own reader sees the colours we meant ...
    const QImage qt = readWithQt(gif);
    QCOMPARE(qt.size(), image.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            QCOMPARE(qt.pixel(x, y), palette.at(image.scanLine(y)[x]));
    }
    // ... and our reader the indexes.
    GifAnimation animation;
    QVERIFY(animation.load(gif, true));
    QCOMPARE(animation.frameCount(), 1);
    const QImage back = animation.frameIndexes(1);
    for (int y = 0; y < height; ++y)
        QVERIFY(std::memcmp(back.constScanLine(y), image.constScanLine(y), size_t(width)) == 0);
}

void TestGifCodec::interlacedFrameComesOutInRowOrder()
{
    const int height = 11;
    QImage image = indexes(3, height, {0});
    for (int y = 0; y < height; ++y)
        std::fill(image.scanLine(y), image.scanLine(y) + 3, uchar(y % 4));
    // Rows stored in the four interlace passes: every 8th from 0, every 8th from 4, every 4th from 2,
    // every 2nd from 1.
    QImage stored = image.copy();
    int row = 0;
    // With height 11 the passes take rows 0,8 then 4 then 2,6,10 then 1,3,5,7,9, which fills all
    // 11 stored rows in that order.
    for (const auto &[first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = first; y < height; y += step)
            std::memcpy(stored.scanLine(row++), image.constScanLine(y), 3);
    }
    QByteArray gif = GifEncoder::encodeStill(stored, kPalette);
    // The search starts after the 13-byte header and screen descriptor and the 12-byte global
    // table, so a 0x2c byte among the colours is not mistaken for the image separator.
    const qsizetype descriptor = gif.indexOf(char(0x2c), 13 + 12);
    QVERIFY(descriptor > 0);
    // Offset 9 is the descriptor's packed byte (1 separator byte plus four 2-byte words), and 0x40
    // is its interlace flag. The flag is set after encoding, so the rows stay in pass order and
    // the reader alone must reorder them.
    gif[descriptor + 9] = char(0x40);

    GifAnimation animation;
    QVERIFY(animation.load(gif, true));
    QVERIFY(animation.frame(1).interlaced);
    const QImage back = animation.frameIndexes(1);
    for (int y = 0; y < height; ++y)
        QCOMPARE(int(back.constScanLine(y)[1]), y % 4);
}

void TestGifCodec::localColourTableIsAPaletteOfItsOwn()
{
    const QList<QRgb> table{qRgb(10, 20, 30), qRgb(40, 50, 60), qRgb(70, 80, 90), qRgb(1, 2, 3)};
    GifAnimation animation;
    QVERIFY(animation.load(localTablePicture(indexes(2, 1, {2, 1}), table), true));
    // Without a global table, palette 0 stays empty and the local table becomes palette 1.
    QCOMPARE(animation.paletteCount(), 2);
    QVERIFY(animation.palette(0).isEmpty());
    QCOMPARE(animation.frame(1).palette, 1);
    const QImage shown = animation.canvas(1);
    QCOMPARE(pixelAt(shown, 0, 0), table.at(2));
    QCOMPARE(pixelAt(shown, 1, 0), table.at(1));

    // Only two entries are given, yet the palette keeps its four entries: entry 1 changes, and
    // entry 2 keeps its colour on the redrawn canvas.
    animation.setPalette(1, {qRgb(0, 0, 0), qRgb(9, 9, 9)});
    QCOMPARE(animation.palette(1).size(), 4);
    QCOMPARE(pixelAt(animation.canvas(1), 1, 0), qRgb(9, 9, 9));
    QCOMPARE(pixelAt(animation.canvas(1), 0, 0), table.at(2));
}

void TestGifCodec::blocksAreReadAsStored()
{
    QByteArray gif = animation(
        {4, 2}, {frame(indexes(4, 2, {kRed}), 0, 0, 12, 3, -1), frame(indexes(2, 1, {kGreen}), 2, 1, 0, 2, kBlue)}, 7);
    // A comment and an unknown application block on the way change nothing.
    const QByteArray extras("\x21\xfe\x03"
                            "abc\x00\x21\xff\x0bOTHERAPP1.0\x03\x01\x09\x00\x00",
                            26);
    // The extras go in front of the first graphic control extension, so the reader meets them
    // before any frame.
    gif.insert(gif.indexOf("\x21\xf9"), extras);
    // The loop block's name is read in capitals.
    gif.replace("NETSCAPE2.0", "netscape2.0");

    const Gif::ReadResult result = Gif::read(gif);
    QVERIFY2(result.picture, qPrintable(result.error));
    const Gif::Picture &p = *result.picture;
    QCOMPARE(QSize(p.width, p.height), QSize(4, 2));
    QCOMPARE(p.loopCount, 7);
    QCOMPARE(p.frames.size(), 2);
    // The stored delay of 12 is reported as 120.
    QCOMPARE(p.frames[0].delay, 120);
    QCOMPARE(p.frames[0].disposal, 0); // restoring before the first frame means nothing
    QVERIFY(!p.frames[0].hasTransparency);
    QCOMPARE(QRect(p.frames[1].left, p.frames[1].top, p.frames[1].width, p.frames[1].height), QRect(2, 1, 2, 1));
    QCOMPARE(p.frames[1].disposal, 2);
    QVERIFY(p.frames[1].hasTransparency);
    QCOMPARE(p.frames[1].transparentIndex, kBlue);
    QCOMPARE(p.palettes.size(), 1);
    QCOMPARE(p.palettes[0].first(4), kPalette);
}

void TestGifCodec::disposalPreparesTheNextFrame_data()
{
    QTest::addColumn<int>("disposal");
    QTest::addColumn<QRgb>("left");
    QTest::addColumn<QRgb>("middle");

    // Frame 1 paints the screen blue; frame 2 puts red at column 0 and a transparent pixel at
    // column 1, then is disposed as the row says; frame 3 puts green at column 2.
    QTest::newRow("0 leaves") << 0 << kPalette[kRed] << kPalette[kBlue];
    // Disposal 1 behaves like 0 here: frame 2 stays as drawn under frame 3.
    QTest::newRow("1 leaves") << 1 << kPalette[kRed] << kPalette[kBlue];
    QTest::newRow("2 clears to transparent") << 2 << kNone << kNone;
    // Disposal 3 brings back the canvas as it was before frame 2, which is all blue.
    QTest::newRow("3 restores") << 3 << kPalette[kBlue] << kPalette[kBlue];
}

void TestGifCodec::disposalPreparesTheNextFrame()
{
    QFETCH(int, disposal);
    QFETCH(QRgb, left);
    QFETCH(QRgb, middle);

    const QByteArray gif = animation({4, 2}, {frame(indexes(4, 2, {kBlue}), 0, 0, 0, 1),
                                              frame(indexes(2, 2, {kRed, kClear, kRed, kClear}), 0, 0, 0, disposal),
                                              frame(indexes(2, 1, {kGreen, kClear}), 2, 0)});
    GifAnimation animation;
    QVERIFY(animation.load(gif, true));

    const QImage second = animation.canvas(2);
    QCOMPARE(pixelAt(second, 0, 0), kPalette[kRed]);
    // The transparent pixel of frame 2 lets frame 1's blue show through.
    QCOMPARE(pixelAt(second, 1, 1), kPalette[kBlue]);

    // copy() keeps frame 3's picture as it is now, apart from the later canvas(1) call.
    const QImage third = animation.canvas(3).copy();
    QCOMPARE(pixelAt(third, 0, 0), left);
    QCOMPARE(pixelAt(third, 1, 1), middle);
    QCOMPARE(pixelAt(third, 2, 0), kPalette[kGreen]);
    // No later frame touches column 3, so it keeps frame 1's blue in every row.
    QCOMPARE(pixelAt(third, 3, 0), kPalette[kBlue]);

    // Back at frame 1 the screen starts afresh; reaching frame 3 again gives the same picture.
    QCOMPARE(pixelAt(animation.canvas(1), 0, 0), kPalette[kBlue]);
    QCOMPARE(animation.canvas(3), third);
}

void TestGifCodec::hostileDataFailsCleanly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");

    const QByteArray good = solidFrames(2);
    // The bytes are taken by value, so each row patches its own copy and good stays unchanged.
    auto patched = [](QByteArray bytes, qsizetype at, QByteArrayView with) {
        return bytes.replace(at, with.size(), with.toByteArray());
    };
    // The same search as in the interlace test. The offsets below follow the descriptor layout: +5
    // width, +7 height, +10 the LZW minimum code size, since no local table follows.
    const qsizetype descriptor = good.indexOf(char(0x2c), 13 + 12);
    QVERIFY(descriptor > 0);

    QTest::newRow("empty") << QByteArray() << u"not a GIF"_s;
    QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << u"not a GIF"_s;
    QTest::newRow("header only") << QByteArray("GIF89a") << u"End of File"_s;
    // Offset 6 is the screen width, stored little-endian, and offset 8 is the height.
    QTest::newRow("screen 5000 wide") << patched(good, 6, "\x88\x13") << u"logical screen"_s;
    QTest::newRow("screen of no size") << patched(good, 8, QByteArrayView("\0\0", 2)) << u"logical screen"_s;
    QTest::newRow("frame of no width") << patched(good, descriptor + 5, QByteArrayView("\0\0", 2)) << u"frame of"_s;
    QTest::newRow("frame too tall") << patched(good, descriptor + 7, "\xff\xff") << u"frame of"_s;
    QTest::newRow("LZW code size 0") << patched(good, descriptor + 10, QByteArrayView("\0", 1)) << u"LZW code size"_s;
    // The reader must reject 12 as an LZW minimum code size, just as it rejects 0.
    QTest::newRow("LZW code size 12") << patched(good, descriptor + 10, "\x0c") << u"LZW code size"_s;
    QTest::newRow("no image") << QByteArray("GIF89a\x04\0\x02\0\0\0\0\x3b", 14) << u"no image"_s;

    QByteArray comments = good.left(13 + 12);
    // 200000 comments of 5 bytes each add a million bytes, and the reader must still end with an
    // error rather than run on.
    for (int n = 0; n < 200000; ++n)
        comments.append("\x21\xfe\x01x\x00", 5);
    QTest::newRow("endless comments, no end") << comments << u"End of File"_s;
    QTest::newRow("endless comments, no image") << comments + "\x3b" << u"no image"_s;

    // Frames of the largest size, each of a few bytes, beyond the bound on decoded pixels.
    QByteArray huge("GIF89a\x00\x10\x00\x10\x80\0\0\0\0\0\xff\xff\xff", 19);
    for (int n = 0; n < 5; ++n)
        huge.append("\x2c\0\0\0\0\x00\x10\x00\x10\0\x02\x02\x4c\x01\x00", 15);
    QTest::newRow("frames beyond the pixel bound") << huge + "\x3b" << u"too many pixels"_s;

    QByteArray many = good.left(13 + 12);
    // The loop runs kMaxFrames + 1 times, one frame over the limit, each frame a 1x1 image.
    for (int n = 0; n <= Gif::kMaxFrames; ++n)
        many.append("\x2c\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\x00", 15);
    QTest::newRow("too many frames") << many + "\x3b" << u"too many frames"_s;
}

void TestGifCodec::hostileDataFailsCleanly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const Gif::ReadResult result = Gif::read(bytes);
    QVERIFY(!result.picture);
    QVERIFY2(result.error.contains(why), qPrintable(result.error));
    GifAnimation animation;
    // The rejected load must leave the animation empty as well as return false.
    QVERIFY(!animation.load(bytes, true));
    QVERIFY(animation.isNull());
    QCOMPARE(animation.frameCount(), 0);
}

void TestGifCodec::everyTruncationFails()
{
    const QByteArray gif = animation({4, 2}, {frame(indexes(4, 2, {kBlue})), frame(indexes(2, 1, {kRed}), 1, 1)}, 0);
    QVERIFY(Gif::read(gif).picture);
    // Every strict prefix, down to the empty array, must fail. The message names the length that
    // was wrongly accepted.
    for (qsizetype n = 0; n < gif.size(); ++n)
        QVERIFY2(!Gif::read(gif.left(n)).picture, qPrintable(QString::number(n)));
}

void TestGifCodec::frameOutsideTheScreenIsClipped()
{
    const QByteArray gif = animation({4, 2}, {frame(indexes(4, 2, {kBlue})), frame(indexes(3, 3, {kRed}), 2, 1),
                                              frame(indexes(1, 1, {kRed}), 900, 900)});
    GifAnimation animation;
    QVERIFY(animation.load(gif, true));
    QCOMPARE(animation.canvas(2).size(), QSize(4, 2));
    QCOMPARE(pixelAt(animation.canvas(2), 3, 1), kPalette[kRed]);
    QCOMPARE(pixelAt(animation.canvas(2), 1, 1), kPalette[kBlue]);
    // The off-screen third frame leaves frame 2's canvas as it was.
    QCOMPARE(pixelAt(animation.canvas(3), 3, 1), kPalette[kRed]);
}

void TestGifCodec::framesDecodeOnFirstUse()
{
    GifAnimation animation;
    // With false, only frame 1 is decoded during load, and later frames wait until first asked
    // for.
    QVERIFY(animation.load(solidFrames(3), false));
    QVERIFY(animation.isDecoded(1));
    QVERIFY(!animation.isDecoded(3));
    QCOMPARE(pixelAt(animation.canvas(3), 0, 0), kPalette[kBlue]);
    QVERIFY(animation.isDecoded(3));
    // decodeRemaining decodes frame 2, which reaching frame 3 did not need to mark as decoded.
    animation.decodeRemaining();
    QVERIFY(animation.isDecoded(2));
}

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestGifCodec)
#include "tst_gifcodec.moc"
