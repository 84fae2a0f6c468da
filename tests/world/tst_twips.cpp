/*
 * Tests the Twips number helpers: half-to-even rounding of pixel values clamped to plus or minus
 * 1000000, twip-to-pixel conversion dividing by 15, strict parsing of decimal text, and rounding
 * parsed text to a whole number. Data-driven rows pair each input with its expected result.
 */
#include "twips.h"

#include <QTest>

class TestTwips : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pixelsRoundHalvesToEven_data()
    {
        QTest::addColumn<double>("pixels");
        QTest::addColumn<int>("whole");
        // Exact halves go to the even neighbour: 147.5 to 148, 148.5 to 148, -0.5 to 0 and -1.5 to
        // -2. Other values round to the nearest whole number.
        QTest::newRow("147.5 up to even") << 147.5 << 148;
        QTest::newRow("148.5 down to even") << 148.5 << 148;
        QTest::newRow("117.5") << 117.5 << 118;
        // 4840 / 15 = 322.67, and subtracting 231 gives 91.67, which rounds to 92. tst_world uses
        // the same expression as the top pixel of a body-1 avatar.
        QTest::newRow("91.67") << 4840.0 / 15 - 231 << 92;
        QTest::newRow("-0.5") << -0.5 << 0;
        QTest::newRow("-1.5") << -1.5 << -2;
        QTest::newRow("below half") << 10.49 << 10;
        // Values far beyond int range clamp to plus or minus 1000000 instead of overflowing.
        QTest::newRow("far off the street") << 1.0e300 << 1000000;
        QTest::newRow("far off the other way") << -1.0e300 << -1000000;
    }
    void pixelsRoundHalvesToEven()
    {
        QFETCH(double, pixels);
        QFETCH(int, whole);
        QCOMPARE(Twips::roundPixel(pixels), whole);
    }

    void twipsBecomePixelsByFifteen()
    {
        QCOMPARE(Twips::toPixel(3000), 200);
        // 2212.5 / 15 = 147.5 and 2227.5 / 15 = 148.5, so both round to 148 under half-to-even.
        QCOMPARE(Twips::toPixel(2212.5), 148); // 147.5
        QCOMPARE(Twips::toPixel(2227.5), 148); // 148.5
    }

    void numbersRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << QStringLiteral("3000") << true << 3000.0;
        // Blanks around the digits are accepted.
        QTest::newRow("blanks around") << QStringLiteral(" 950 ") << true << 950.0;
        QTest::newRow("negative") << QStringLiteral("-15") << true << -15.0;
        QTest::newRow("fraction") << QStringLiteral("12.5") << true << 12.5;
        // Empty, non-numeric, infinite and out-of-range text all give no value; 1e999 overflows a
        // double. Full-width digits are refused as well.
        QTest::newRow("empty") << QString() << false << 0.0;
        QTest::newRow("word") << QStringLiteral("abc") << false << 0.0;
        QTest::newRow("infinity") << QStringLiteral("inf") << false << 0.0;
        QTest::newRow("overflow") << QStringLiteral("1e999") << false << 0.0;
        QTest::newRow("wide digits") << QStringLiteral("１２") << false << 0.0;
    }
    void numbersRead()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(double, value);
        const std::optional<double> read = Twips::readNumber(text);
        QCOMPARE(read.has_value(), readable);
        if (readable)
            QCOMPARE(*read, value);
    }

    void wholeNumbersRoundLikeAnIndex()
    {
        QCOMPARE(Twips::readWhole(u"7"), 7);
        // readWhole rounds the same way: 7.5 gives 8 and 8.5 gives 8. A value as large as
        // 99999999999, or text that is not a number, gives nothing.
        QCOMPARE(Twips::readWhole(u"7.5"), 8);
        QCOMPARE(Twips::readWhole(u"8.5"), 8);
        QVERIFY(!Twips::readWhole(u"99999999999"));
        QVERIFY(!Twips::readWhole(u"x"));
    }
};

QTEST_APPLESS_MAIN(TestTwips)
#include "tst_twips.moc"
