/*
 * Tests that the street painter stacks avatars by their place on the street, places item, body,
 * stand, icon, name and speech-bubble pictures at exact pixels, and survives malformed input. Each
 * test builds a PaintedStreet, or a bare StreetFixture when it only needs the world's depth order.
 * It changes the world through avatar, item_draw or showSpeechBubble and then paints a fresh
 * frame. Pixel positions follow from 15 twips per pixel, so an avatar at 3000 by 4000 twips has
 * its feet point at (200, 267).
 */
#include "streetfixture.h"
#include "streetpainter.h"
#include "twips.h"

#include <QTest>
#include <random>

namespace {

constexpr QRgb kGround = 0xff808080;
constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kBlue = 0xff0000ff;
constexpr QRgb kGreen = 0xff00ff00;

// A street of one grey colour, with red and blue looks for body 1 and a green item 4.
struct PaintedStreet : StreetFixture
{
    PaintedStreet()
    {
        map(QStringLiteral("0"), kGround);
        layer(QStringLiteral("1"), 1, QStringLiteral("red"), kRed);
        layer(QStringLiteral("1"), 1, QStringLiteral("blue"), kBlue);
        picture(QStringLiteral("I/4.zvs"), QSize(50, 49), kGreen);
        world->setMap(QStringLiteral("0"), QString());
        world->loadMapPicture();
    }
    QImage paint() const { return StreetPainter::paint(*world); }
};

// Scales a channel by 105/255 with rounding to nearest, so a channel of 200 becomes (21000 + 127)
// / 255 = 82; the bubble tests expect this shade wherever the box covers plain ground.
int darken(int channel)
{
    return (channel * 105 + 127) / 255;
}
QRgb darkened(QRgb colour)
{
    return qRgb(darken(qRed(colour)), darken(qGreen(colour)), darken(qBlue(colour)));
}

// Returns the bounding rectangle of every pixel that differs between two images of the same size,
// or an empty QRect when they match.
QRect changedArea(const QImage &a, const QImage &b)
{
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

// Bounds are inclusive. Pixels outside the image are skipped, so an area that overhangs the frame
// edge can still be searched.
bool contains(const QImage &image, const QRect &area, QRgb colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && image.pixel(x, y) == colour)
                return true;
    return false;
}

} // namespace

class TestStreetPainter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lowerOnTheStreetIsPaintedInFront_data()
    {
        QTest::addColumn<int>("blueSlot");
        QTest::addColumn<QString>("blueY");
        QTest::addColumn<int>("redSlot");
        QTest::addColumn<QString>("redY");
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<QRgb>("front");
        QTest::newRow("4500 over 3000, front slot first")
            << 0 << QStringLiteral("4500") << 1 << QStringLiteral("3000") << QPoint(200, 200) << kBlue;
        QTest::newRow("4500 over 3000, front slot last")
            << 6 << QStringLiteral("4500") << 2 << QStringLiteral("3000") << QPoint(200, 200) << kBlue;
        // As text "950" would sort after "1000", so this row expects the coordinates to be
        // compared as numbers.
        QTest::newRow("1000 over 950 as numbers")
            << 0 << QStringLiteral("1000") << 1 << QStringLiteral("950") << QPoint(200, 40) << kBlue;
        // The same positions as the row above with the slots swapped, so the result cannot depend
        // on slot order.
        QTest::newRow("950 under 1000 whatever the slots")
            << 1 << QStringLiteral("950") << 0 << QStringLiteral("1000") << QPoint(200, 40) << kRed;
    }
    void lowerOnTheStreetIsPaintedInFront()
    {
        QFETCH(int, blueSlot);
        QFETCH(QString, blueY);
        QFETCH(int, redSlot);
        QFETCH(QString, redY);
        QFETCH(QPoint, probe);
        QFETCH(QRgb, front);
        PaintedStreet street;
        street.avatar(blueSlot, QStringLiteral("b"), QStringLiteral("3000"), blueY, QStringLiteral("1"),
                      QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("blue"));
        street.avatar(redSlot, QStringLiteral("r"), QStringLiteral("3000"), redY, QStringLiteral("1"),
                      QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("red"));
        // Both bodies stand at x 3000 and overlap at the probe, so whichever colour shows there is
        // the one painted on top.
        QCOMPARE(street.paint().pixel(probe), front);
    }

    // The depth order must be exactly the exchange procedure run over the full table, empty
    // positions included, ties and unreadable rows too.
    void depthOrderIsTheExchangeOverTheWholeTable()
    {
        // The fixed seed makes the random table, and so the expected order, the same on every run.
        StreetFixture street;
        std::mt19937 random(7);
        const int last = 300;
        std::vector<std::optional<std::pair<int, double>>> table(last + 1);
        for (int slot = 0; slot <= last; ++slot) {
            // About a third of the slots stay empty, so the order must skip gaps rather than rely
            // on packed slots.
            if (random() % 3 == 0)
                continue;
            // Twelve possible rows, 0 to 2750 in steps of 250, so many avatars share a row and
            // tie-breaking is pinned down.
            const int y = static_cast<int>(random() % 12) * 250; // many ties
            street.avatar(slot, QStringLiteral("u%1").arg(slot), QStringLiteral("100"), QString::number(y));
            table[static_cast<size_t>(slot)] = std::make_pair(slot, static_cast<double>(y));
        }
        // For each position i, every later present entry with a larger y is swapped into it. Empty
        // positions never move. Present entries end in descending y, and tied entries keep
        // whatever order these swaps leave.
        for (int i = 0; i <= last; ++i)
            for (int j = i; j <= last; ++j) {
                auto &a = table[static_cast<size_t>(i)];
                auto &b = table[static_cast<size_t>(j)];
                if (a && b && a->second < b->second)
                    std::swap(a, b);
            }
        std::vector<int> expected;
        for (const auto &position : table)
            if (position)
                expected.push_back(position->first);
        QCOMPARE(street.world->avatarDepthOrder(), expected);
    }

    void itemLiesUnderAnAvatarOnTheSameRow()
    {
        PaintedStreet street;
        street.world->item_draw(QStringLiteral("9"), QStringLiteral("4"), QString(), QStringLiteral("3000"),
                                QStringLiteral("4000"));
        // 4000 twips is 266.7 pixels, so the item covers (200, 265). Once the avatar stands on the
        // same row, its red body must cover the item there.
        QCOMPARE(street.paint().pixel(200, 265), kGreen);
        street.avatar(0, QStringLiteral("a"), QStringLiteral("3000"), QStringLiteral("4000"), QStringLiteral("1"),
                      QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("red"));
        QCOMPARE(street.paint().pixel(200, 265), kRed);
    }

    void itemPictureCoversItsFiftyByFortyNine()
    {
        PaintedStreet street;
        street.world->item_draw(QStringLiteral("1"), QStringLiteral("4"), QString(), QStringLiteral("3000"),
                                QStringLiteral("2000"));
        const QImage frame = street.paint();
        // The picture spans x 175 to 224 and y 108 to 156, 50 by 49 pixels. Only its top-left
        // pixel stays ground, and the probes just outside each edge stay ground too.
        QCOMPARE(frame.pixel(175, 108), kGround); // the picture's key pixel
        QCOMPARE(frame.pixel(176, 108), kGreen);
        QCOMPARE(frame.pixel(175, 109), kGreen);
        QCOMPARE(frame.pixel(224, 156), kGreen);
        QCOMPARE(frame.pixel(225, 130), kGround);
        QCOMPARE(frame.pixel(174, 130), kGround);
        QCOMPARE(frame.pixel(200, 157), kGround);
    }

    void bodyOneAt3000By4000IsPaintedAt118By92()
    {
        PaintedStreet street;
        // Adds an unnamed look on layer 0 so that the avatar below, given no look, is painted with
        // this red layer.
        street.layer(QStringLiteral("1"), 0, {}, kRed);
        street.avatar(0, QStringLiteral("n"), QStringLiteral("3000"), QStringLiteral("4000"), QStringLiteral("1"),
                      QStringLiteral("0"));
        const QImage frame = street.paint();
        // Only the corner pixel (118, 92) stays ground. Its right and lower neighbours are already
        // red, so the corner alone acts as the colour key.
        QCOMPARE(frame.pixel(118, 92), kGround); // the composite's key corner
        QCOMPARE(frame.pixel(119, 92), kRed);
        QCOMPARE(frame.pixel(118, 93), kRed);
        QCOMPARE(frame.pixel(117, 150), kGround);
        QCOMPARE(frame.pixel(200, 91), kGround);
        // 165 of 178 columns and 231 of 249 rows carry the layer: the rest is the magenta margin.
        QCOMPARE(frame.pixel(270, 150), kRed);
        QCOMPARE(frame.pixel(271, 150), kGround);
        QCOMPARE(frame.pixel(200, 305), kRed);
        QCOMPARE(frame.pixel(200, 306), kGround);
    }

    void standSitsUnderTheFeetPoint()
    {
        PaintedStreet street;
        street.avatar(0, QStringLiteral("s"), QStringLiteral("3000"), QStringLiteral("4000"), QStringLiteral("9"),
                      QStringLiteral("0"), QStringLiteral("0"));
        // The two frames differ only in the last avatar argument, 0 against 1, so any changed
        // pixel comes from the stand.
        const QImage without = street.paint();
        street.avatar(0, QStringLiteral("s"), QStringLiteral("3000"), QStringLiteral("4000"), QStringLiteral("9"),
                      QStringLiteral("0"), QStringLiteral("1"));
        const QImage with = street.paint();
        // The stand's own picture, laid with its top-left 105 left of and 45 above the feet point.
        const QImage stand = street.world->res().standKeyed().image();
        // The bounding box of the stand picture's non-transparent pixels must equal exactly the
        // area that changed between the frames.
        QRect opaque;
        for (int y = 0; y < stand.height(); ++y)
            for (int x = 0; x < stand.width(); ++x)
                if (qAlpha(stand.pixel(x, y)) != 0)
                    opaque |= QRect(x, y, 1, 1);
        QCOMPARE(changedArea(without, with), opaque.translated(200 - 105, 267 - 45));
        QCOMPARE(street.world->res().standjob().size(), QSize(211, 97));
    }

    void onlyLevelsOneToTenHaveAnIcon_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("icon");
        QTest::newRow("5") << QStringLiteral("5") << true;
        QTest::newRow("10") << QStringLiteral("10") << true;
        QTest::newRow("0") << QStringLiteral("0") << false;
        QTest::newRow("11") << QStringLiteral("11") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("word") << QStringLiteral("high") << false;
    }
    void onlyLevelsOneToTenHaveAnIcon()
    {
        QFETCH(QString, level);
        QFETCH(bool, icon);
        PaintedStreet street;
        street.avatar(0, QStringLiteral("이름표"), QStringLiteral("3000"), QStringLiteral("4000"), QStringLiteral("9"),
                      level);
        const QImage frame = street.paint();
        const AvatarSlot &slot = street.world->avatar(0);
        // The icon rectangle is 25 by 22 pixels. It counts as drawn if any pixel in it differs
        // from the ground.
        const QRect iconArea(Twips::toPixel(slot.iconLeft), Twips::toPixel(slot.iconTop), 25, 22);
        QCOMPARE(iconArea.right() + 1 + 2, Twips::toPixel(slot.tagLeft)); // two pixels before the name
        bool drawn = false;
        for (int y = iconArea.top(); y <= iconArea.bottom(); ++y)
            for (int x = iconArea.left(); x <= iconArea.right(); ++x)
                drawn = drawn || frame.pixel(x, y) != kGround;
        QCOMPARE(drawn, icon);
        // The name must show at least one white pixel inside a 13-pixel-high box that is as wide
        // as the name in the world's font.
        const int nameWidth = street.world->font().widthPixels(QStringLiteral("이름표"));
        QVERIFY(contains(frame, QRect(Twips::toPixel(slot.tagLeft), Twips::toPixel(slot.tagTop), nameWidth, 13),
                         0xffffffff));
    }

    void bubbleBoxIsOneOrTwoLinesHigh_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("height");
        // Fifteen characters fit on one line and give a 22-pixel box. Sixteen or more wrap to two
        // lines and a 40-pixel box.
        QTest::newRow("15 characters") << 15 << 22;
        QTest::newRow("16 characters") << 16 << 40;
        QTest::newRow("44 characters") << 44 << 40;
    }
    void bubbleBoxIsOneOrTwoLinesHigh()
    {
        QFETCH(int, length);
        QFETCH(int, height);
        PaintedStreet street;
        World &world = *street.world;
        street.avatar(3, QStringLiteral("말"), QStringLiteral("6000"), QStringLiteral("5000"), QStringLiteral("2"),
                      QStringLiteral("0"));
        const QString text = QString(length, u'말');
        world.showSpeechBubble(3, text, QStringLiteral("65535")); // yellow
        const QImage frame = street.paint();
        const QRect box = StreetPainter::bubbleBox(world, 3);
        const BubbleText lines = splitBubbleText(text);
        const int widest = std::max(world.font().widthPixels(lines.line1), world.font().widthPixels(lines.line2));
        QCOMPARE(box.height(), height);
        // The box is 6 pixels of margin either side of the wider line.
        QCOMPARE(box.width(), widest + 12);
        // The box sits above the name tag: text 60 twips above the name plus the box's margin.
        const double textTop = 5000 - 60 - 1995 - 15.0 * height;
        QCOMPARE(box.top(), Twips::roundPixel((textTop - 90) / 15));
        const QRgb shade = darkened(kGround);
        QCOMPARE(frame.pixel(box.left() + 1, box.top() + 1), shade);
        QCOMPARE(frame.pixel(box.right() - 1, box.bottom()), shade);
        QCOMPARE(frame.pixel(box.left() + 1, box.top() - 1), kGround);
        // Rounded ends: three columns each side, one row shorter at each end per step out.
        QCOMPARE(frame.pixel(box.left() - 1, box.top() + 1), shade);
        QCOMPARE(frame.pixel(box.left() - 1, box.top()), kGround);
        QCOMPARE(frame.pixel(box.left() - 3, box.top() + 3), shade);
        QCOMPARE(frame.pixel(box.left() - 4, box.center().y()), kGround);
        QCOMPARE(frame.pixel(box.right() + 3, box.bottom() - 3), shade);
        QCOMPARE(frame.pixel(box.right() + 4, box.center().y()), kGround);
        // The tail ends six rows down, under the feet point shifted by the body's bubble shift.
        const int tip = Twips::roundPixel((6000 - 135) / 15.0);
        QCOMPARE(frame.pixel(tip, box.bottom() + 1), shade);
        QCOMPARE(frame.pixel(tip, box.bottom() + 6), shade);
        QCOMPARE(frame.pixel(tip, box.bottom() + 7), kGround);
        // The tail's first row spans from the tip to six columns left of it, and narrows over the
        // six rows down to its end.
        QCOMPARE(frame.pixel(tip - 6, box.bottom() + 1), shade);
        QCOMPARE(frame.pixel(tip - 7, box.bottom() + 1), kGround);
        // The text in the speaker's colour, the second line 18 pixels under the first.
        QVERIFY(contains(frame, QRect(box.left() + 6, box.top() + 6, widest, 12), 0xffffff00));
        // The second line, 18 pixels below the first, holds yellow text only when the bubble
        // wrapped.
        QCOMPARE(contains(frame, QRect(box.left() + 6, box.top() + 24, widest, 12), 0xffffff00), height == 40);
    }

    void emptyStreetShowsOnlyTheMapAndItsName()
    {
        PaintedStreet street;
        street.world->setMap(QStringLiteral("0"), QStringLiteral("중앙 광장"));
        const QImage frame = street.paint();
        // Compares the frame with a plain 809 by 433 ground image, so the only changes left are
        // the printed map name.
        const QRect changed = changedArea(frame, [] {
            QImage ground(809, 433, QImage::Format_RGB32);
            ground.fill(kGround);
            return ground;
        }());
        // Printed from (180, 180) twips; a bold Hangul glyph may reach a pixel above its ascent.
        const int width = street.world->font().bold().pixelSize() * 5 + 8;
        QVERIFY(QRect(12, 11, width, 15).contains(changed));
        QVERIFY(contains(frame, changed, kGreen));
        // Every changed pixel must be pure ground or pure green, so no blended edge colours are
        // allowed.
        for (int y = changed.top(); y <= changed.bottom(); ++y)
            for (int x = changed.left(); x <= changed.right(); ++x)
                QVERIFY(frame.pixel(x, y) == kGround || frame.pixel(x, y) == kGreen);
    }

    void hostileFieldsPaintWithoutHarm()
    {
        PaintedStreet street;
        World &world = *street.world;
        // Feeds a 20000-character name, a negative slot, overflowing numbers, nan, a non-number, a
        // huge item id and an oversized bubble.
        world.avatar_draw(QStringLiteral("0"), QString(20000, u'가'), QStringLiteral("-5"), QStringLiteral("1e300"),
                          QStringLiteral("-1e300"), QStringLiteral("1"), QStringLiteral("red"), {}, {}, {}, {},
                          QStringLiteral("1"));
        world.avatar_draw(QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("nan"),
                          QStringLiteral("abc"), QStringLiteral("1"), {}, {}, {}, {}, {}, QStringLiteral("1"));
        world.item_draw(QStringLiteral("0"), QStringLiteral("99999999"), QString(5000, u'x'), QStringLiteral("-99999"),
                        QStringLiteral("99999"));
        world.showSpeechBubble(0, QString(100, u'나'), QStringLiteral("-1"));
        const QImage frame = street.paint();
        // The only check is that painting still returns a full-size 809 by 433 frame.
        QCOMPARE(frame.size(), QSize(809, 433));
    }
};

QTEST_MAIN(TestStreetPainter)
#include "tst_streetpainter.moc"
