/*
 * Checks the pixel routines in Copies: keyed stretch copy with clipping, prepared keyed pictures
 * laid down by overlay, mask-and then paint-or, constant blending and flattening onto a surface
 * colour. Each test builds small RGB32 images with solid(), runs one or two Copies calls on a
 * destination and compares exact pixels. Every expected value below follows from the sizes and
 * rectangles chosen.
 */
#include "copies.h"

#include <QTest>

namespace {

// Returns an opaque RGB32 image filled with one colour, so pixels a call leaves alone keep a known
// value.
QImage solid(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

class TestCopies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyedCopyLeavesOutTheTopLeftColourAndStretches()
    {
        // 2 x 2 source: key, red / green, blue; stretched to 4 x 4 each source pixel covers 2 x 2.
        QImage source = solid(QSize(2, 2), 0xffff00ff);
        source.setPixel(1, 0, 0xffff0000);
        source.setPixel(0, 1, 0xff00ff00);
        source.setPixel(1, 1, 0xff0000ff);
        QImage destination = solid(QSize(6, 6), 0xff101010);
        // The target rect (1,1,4,4) maps each source pixel to a 2 x 2 block. (3,1) and (4,2) read
        // source (1,0), which is red. (1,3) reads (0,1), green, and (4,4) reads (1,1), blue. (1,1)
        // and (2,2) fall on the key pixel and keep the background.
        Copies::keyedCopy(destination, QRect(1, 1, 4, 4), source);
        QCOMPARE(destination.pixel(1, 1), 0xff101010u);
        QCOMPARE(destination.pixel(2, 2), 0xff101010u);
        QCOMPARE(destination.pixel(3, 1), 0xffff0000u);
        QCOMPARE(destination.pixel(4, 2), 0xffff0000u);
        QCOMPARE(destination.pixel(1, 3), 0xff00ff00u);
        QCOMPARE(destination.pixel(4, 4), 0xff0000ffu);
        // Pixels outside the rectangle, past either corner, are not written.
        QCOMPARE(destination.pixel(5, 5), 0xff101010u);
        QCOMPARE(destination.pixel(0, 0), 0xff101010u);
    }

    void keyedCopyClipsAtTheEdges()
    {
        QImage source = solid(QSize(10, 10), 0xff00ff00);
        source.setPixel(0, 0, 0xffff00ff);
        QImage destination = solid(QSize(4, 4), 0xff000000);
        // The rect covers x -100000..99999 and rows -5..2, so only rows 0..2 of the destination
        // are written. Destination x 0 lies 100000 into the rect, which samples source x 5, green
        // rather than the key at (0,0).
        Copies::keyedCopy(destination, QRect(-100000, -5, 200000, 8), source); // far beyond the edges
        // A null source leaves the destination as it was.
        Copies::keyedCopy(destination, QRect(2, 2, 10, 10), QImage());
        QCOMPARE(destination.pixel(0, 0), 0xff00ff00u);
        QCOMPARE(destination.pixel(3, 2), 0xff00ff00u);
        QCOMPARE(destination.pixel(3, 3), 0xff000000u);
    }

    // The painter copies composites prepared ahead; they must give exactly the pixels of
    // stretching with the key at paint time.
    void preparedKeyedPictureMatchesKeyedCopy_data()
    {
        QTest::addColumn<QSize>("sourceSize");
        QTest::addColumn<QSize>("targetSize");
        // The rows shrink, enlarge and keep the size, so both paths are compared under each kind
        // of scaling.
        QTest::newRow("composite 178x249 to 165x231") << QSize(178, 249) << QSize(165, 231);
        QTest::newRow("item 64x64 to 50x49") << QSize(64, 64) << QSize(50, 49);
        QTest::newRow("small item 20x20 to 50x49") << QSize(20, 20) << QSize(50, 49);
        QTest::newRow("same size") << QSize(211, 97) << QSize(211, 97);
    }
    void preparedKeyedPictureMatchesKeyedCopy()
    {
        QFETCH(QSize, sourceSize);
        QFETCH(QSize, targetSize);
        QImage source(sourceSize, QImage::Format_RGB32);
        // Key pixels are scattered on a diagonal rhythm and every other pixel gets a
        // position-derived colour, so any off-by-one in sampling or keying changes some pixel.
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(
                    x, y, ((x * 7 + y * 3) % 5 == 0) ? 0xffff00ff : qRgb(x * 5 % 256, y * 3 % 256, (x ^ y) % 256));
        // The top-left pixel is the key colour for both keyedCopy and keyedPicture.
        source.setPixel(0, 0, 0xffff00ff);
        QImage painted = solid(QSize(300, 300), 0xff204060);
        // Both paths start from identical backgrounds, so the comparison judges only the painting.
        QImage prepared = painted.copy();
        Copies::keyedCopy(painted, QRect(QPoint(7, 9), targetSize), source);
        // keyedPicture stretches and keys ahead of time to targetSize. overlay then lays the
        // result at the same corner without scaling.
        Copies::overlay(prepared, QPoint(7, 9), Copies::keyedPicture(source, targetSize));
        QCOMPARE(prepared, painted);
    }

    void maskAndThenPaintOrLaysABadgeDown()
    {
        QImage street = solid(QSize(3, 1), 0xff808080);
        QImage mask = solid(QSize(3, 1), 0xffffffff);
        QImage icon = solid(QSize(3, 1), 0xff000000);
        mask.setPixel(1, 0, 0xff000000);
        icon.setPixel(1, 0, 0xff12ab34);
        // Where the mask is white, the AND keeps the street and the black icon ORs in nothing. At
        // x 1, the black mask clears the street and the icon colour is ORed onto zero.
        Copies::maskAnd(street, QPoint(0, 0), mask);
        Copies::paintOr(street, QPoint(0, 0), icon);
        QCOMPARE(street.pixel(0, 0), 0xff808080u);
        QCOMPARE(street.pixel(1, 0), 0xff12ab34u);
        QCOMPARE(street.pixel(2, 0), 0xff808080u);
    }

    void constantBlendKeeps105Of255OfTheStreetUnderBlack()
    {
        QImage street = solid(QSize(4, 4), qRgb(200, 100, 51));
        // A black source at weight 150 leaves 105 of 255 parts of the street, rounded to nearest.
        // Red 200 becomes (21000 + 127) / 255 = 82. Only the 2 x 2 rect changes.
        Copies::blendConstant(street, QRect(1, 1, 2, 2), solid(QSize(30, 30), 0xff000000), 150);
        const auto darken = [](int c) {
            return (c * 105 + 127) / 255;
        };
        QCOMPARE(street.pixel(1, 1), qRgb(darken(200), darken(100), darken(51)));
        QCOMPARE(street.pixel(0, 0), qRgb(200, 100, 51));
        QCOMPARE(street.pixel(3, 3), qRgb(200, 100, 51));
    }

    void transparentPixelsShowTheSurfaceColour()
    {
        QImage picture(2, 1, QImage::Format_ARGB32);
        picture.setPixel(0, 0, 0x00000000);
        picture.setPixel(1, 0, 0xff00ff00);
        // The fully transparent pixel takes the given surface colour, and the opaque green pixel
        // is kept.
        const QImage flat = Copies::flattened(picture, Copies::kMagenta);
        QCOMPARE(flat.pixel(0, 0), Copies::kMagenta);
        QCOMPARE(flat.pixel(1, 0), 0xff00ff00u);
    }
};

QTEST_APPLESS_MAIN(TestCopies)
#include "tst_copies.moc"
