/*
 * Checks the sample street data shipped in the program directory, and the painter that draws it.
 * One case loads map, body and item pictures and reads the headers of tune and sound files. Two
 * cases check that every item has a picture distinct from the others, and that colour words in
 * item names match the picture's commonest hue. The last case fills a street with avatars, items
 * and speech bubbles, then compares the painted frame with a painting of the bare ground in each
 * area that one of them should cover.
 */
#include "pictureloader.h"
#include "streetitems.h"
#include "streetpainter.h"
#include "twips.h"
#include "world.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// The directory comes from a build definition, and every path below is built from it.
const QString kProgramDir = QStringLiteral(VELKO_PROGRAM_DIR);

QByteArray head(const QString &relative, int bytes)
{
    // An unopenable file gives an empty array, so a missing file fails the comparison.
    QFile file(QDir(kProgramDir).filePath(QStringLiteral("Street/") + relative));
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

bool anyPixel(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &test)
{
    // The area is clipped to the image, so a rectangle reaching past an edge is tested only where
    // it overlaps.
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            if (test(image.pixel(x, y)))
                return true;
    return false;
}

QImage itemPicture(PictureLoader &loader, const ItemInfo &item)
{
    // Item pictures are looked up by the item's picture number under Street/I.
    return loader.load(QDir(kProgramDir).filePath(QStringLiteral("Street/I/%1.zvs").arg(item.picture)));
}

} // namespace

class TestSampleStreet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void treeHoldsPicturesTunesAndSounds()
    {
        PictureLoader loader;
        for (int map : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18}) {
            const QImage picture = loader.load(QDir(kProgramDir).filePath(QStringLiteral("Street/M/%1.map").arg(map)));
            // Each listed map picture must be 809 by 433 pixels, the same size as the engine's
            // frame.
            QCOMPARE(picture.size(), QSize(809, 433));
        }
        for (int body = 1; body <= 7; ++body) {
            const QImage picture =
                loader.load(QDir(kProgramDir).filePath(QStringLiteral("Street/C/%1/0.zvs").arg(body)));
            // The top-left pixel of each body picture is opaque magenta, the key colour that the
            // hue test below leaves out.
            QCOMPARE(picture.pixel(0, 0), 0xffff00ffu);
        }
        QVERIFY(!loader.load(QDir(kProgramDir).filePath(QStringLiteral("Street/C/3/2/4.zvs"))).isNull());
        QVERIFY(!loader.load(QDir(kProgramDir).filePath(QStringLiteral("Street/C/7/1/9.zvs"))).isNull());
        QVERIFY(!loader.load(QDir(kProgramDir).filePath(QStringLiteral("Street/I/12.zvs"))).isNull());
        // MIDI files begin with "MThd", and RIFF WAVE files carry "WAVE" in bytes 8 to 11, so both
        // kinds of .rms file checked here are RIFF audio.
        QCOMPARE(head(QStringLiteral("W/Bks/b-001.mid"), 4), QByteArray("MThd"));
        QCOMPARE(head(QStringLiteral("W/Eft/eft5.rms"), 12).mid(8), QByteArray("WAVE"));
        QCOMPARE(head(QStringLiteral("W/Chr/chr3.rms"), 4), QByteArray("RIFF"));
    }

    // No two things the service hands out share a picture, and none lacks one.
    void everyItemHasAPictureOfItsOwn()
    {
        PictureLoader loader;
        QList<QImage> seen;
        for (const ItemInfo &item : StreetItems::all()) {
            const QImage picture = itemPicture(loader, item);
            QVERIFY2(!picture.isNull(), qPrintable(StreetItems::name(item)));
            // QImage equality compares pixels, so two items with identical drawings also fail
            // here.
            QVERIFY2(!seen.contains(picture), qPrintable(StreetItems::name(item)));
            seen.append(picture);
        }
    }

    // A name that says a colour is drawn in it: the commonest colour of its picture, the key aside,
    // has that hue.
    void itemNamesMatchTheirPictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("hueFrom");
        QTest::addColumn<int>("hueTo");
        QTest::newRow("red apple") << QStringLiteral("빨간 사과") << -20 << 20;
        QTest::newRow("gold coin") << QStringLiteral("금화") << 35 << 55;
        QTest::newRow("yellow star") << QStringLiteral("노란 별") << 40 << 65;
        QTest::newRow("pink heart") << QStringLiteral("분홍 하트") << 320 << 350;
        QTest::newRow("blue book") << QStringLiteral("파란 책") << 210 << 250;
        QTest::newRow("sky-blue balloon") << QStringLiteral("하늘색 풍선") << 185 << 215;
    }

    void itemNamesMatchTheirPictures()
    {
        QFETCH(QString, name);
        QFETCH(int, hueFrom);
        QFETCH(int, hueTo);
        const auto items = StreetItems::all();
        const auto item = std::find_if(items.begin(), items.end(),
                                       [&](const ItemInfo &info) { return StreetItems::name(info) == name; });
        QVERIFY2(item != items.end(), "no such item");
        PictureLoader loader;
        const QImage picture = itemPicture(loader, *item);
        QMap<QRgb, int> counts;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (const QRgb c = picture.pixel(x, y); c != 0xffff00ffu)
                    ++counts[c];
        QVERIFY(!counts.isEmpty());
        // max_element keeps the first of equal counts, and the map is ordered by colour value, so
        // a tie goes to the lower QRgb.
        const QRgb commonest = std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
                                   return a.second < b.second;
                               })->first;
        int hue = QColor(commonest).hue();
        // Hue wraps around: with red's range of -20 to 20, a hue of 350 becomes -10 and passes.
        if (hue > hueTo)
            hue -= 360;
        QVERIFY2(hue >= hueFrom && hue <= hueTo, qPrintable(QStringLiteral("hue %1").arg(hue)));
    }

    // A whole street from the sample tree: stands, items with titles, avatars of every body type
    // with names and level badges, two-line bubbles and the street's name.
    void busyStreetIsPaintedWhole()
    {
        PictureLoader loader;
        World world(kProgramDir, loader);
        world.setMap(QStringLiteral("0"), QStringLiteral("젤바네 중앙 광장"));
        QVERIFY(world.loadMapPicture());
        StreetPainter::Painter painter;
        // The ground is painted before anyone is placed, so later comparisons show what the
        // avatars, items and bubbles added.
        const QImage ground = painter.paint(world);
        // Bus sign: a blue board inside the bus click area.
        QVERIFY(anyPixel(ground, QRect(640, 208, 137, 121), [](QRgb c) { return qBlue(c) > 170 && qRed(c) < 80; }));

        struct Walker
        {
            const char *name;
            int x, y;
            const char *body, *l1, *l2, *l3, *l4, *l5, *level, *stand;
        };
        // The fields are name, x and y in twips, body type, five look codes, level and stand.
        // Bodies 1 to 7 all appear, and both body-7 walkers leave three look codes empty.
        const Walker walkers[] = {
            {"하늘", 1500, 3400, "1", "1", "1", "2", "2", "1", "3", "0"},
            {"바다", 3300, 3000, "2", "2", "4", "3", "2", "2", "5", "0"},
            {"민준", 5200, 4200, "3", "1", "2", "1", "1", "3", "7", "1"},
            {"서연", 7300, 3700, "4", "2", "3", "2", "4", "4", "9", "0"},
            {"도윤", 8800, 5400, "5", "3", "1", "4", "3", "1", "2", "0"},
            {"하윤", 10600, 4900, "6", "4", "4", "3", "4", "2", "10", "1"},
            {"곰돌", 4200, 5900, "7", "1", "", "", "1", "", "4", "0"},
            {"말랑", 2100, 6000, "7", "9", "", "", "3", "", "1", "0"},
        };
        for (int i = 0; i < 8; ++i) {
            const Walker &w = walkers[i];
            // Slot numbers are multiples of 37, so slots 37 and 148 belong to the second and fifth
            // walkers, who get the bubbles below.
            world.avatar_draw(QString::number(i * 37), QString::fromUtf8(w.name), QString::fromLatin1(w.level),
                              QString::number(w.x), QString::number(w.y), QString::fromLatin1(w.body),
                              QString::fromLatin1(w.l1), QString::fromLatin1(w.l2), QString::fromLatin1(w.l3),
                              QString::fromLatin1(w.l4), QString::fromLatin1(w.l5), QString::fromLatin1(w.stand));
        }
        const char *titles[] = {"선물", "화분", "사과", "동전"};
        for (int i = 0; i < 4; ++i)
            world.item_draw(QString::number(i), QString::number(i + 1), QString::fromUtf8(titles[i]),
                            QString::number(2400 + i * 2300), QString::number(6200 - (i % 2) * 300));
        world.showSpeechBubble(37, QStringLiteral("안녕! 오늘 광장에 사람이 많네요"), QStringLiteral("16777215"));
        world.showSpeechBubble(4 * 37, QStringLiteral("버스 타러 정류장에 가는 중이에요~"), QStringLiteral("65535"));

        const QImage frame = painter.paint(world);
        // When this environment variable is set, the painted frame is saved to the named file.
        if (const QByteArray shot = qgetenv("VELKO_STREET_SHOT"); !shot.isEmpty())
            frame.save(QString::fromLocal8Bit(shot));

        for (int i = 0; i < 8; ++i) {
            const AvatarSlot &slot = world.avatar(i * 37);
            // For each figure, a 165 by 231 pixel area from the slot's rounded pixel corner must
            // differ from the ground.
            const QRect figure(Twips::roundPixel(*slot.leftPx), Twips::roundPixel(*slot.topPx), 165, 231);
            QVERIFY2(frame.copy(figure) != ground.copy(figure), slot.name.toUtf8());
            const QRect name(Twips::toPixel(slot.tagLeft), Twips::toPixel(slot.tagTop),
                             world.font().widthPixels(slot.name), 13);
            // The name tag must hold at least one white pixel, in a box as wide as the name's text
            // and 13 pixels high.
            QVERIFY2(anyPixel(frame, name, [](QRgb c) { return c == 0xffffffff; }), slot.name.toUtf8());
            const QRect badge(Twips::toPixel(slot.iconLeft), Twips::toPixel(slot.iconTop), 25, 22);
            QVERIFY2(frame.copy(badge) != ground.copy(badge), slot.name.toUtf8());
        }
        for (int i = 0; i < 4; ++i) {
            const ItemSlot &item = world.item(i);
            // Item positions are stored as text in twips, and an unreadable one counts as 0. The
            // box checked is 50 by 49 pixels around the converted position.
            const QRect picture(Twips::toPixel(Twips::readNumber(item.x).value_or(0)) - 25,
                                Twips::toPixel(Twips::readNumber(item.y).value_or(0)) - 25, 50, 49);
            QVERIFY(frame.copy(picture) != ground.copy(picture));
        }
        for (int slot : {37, 148}) {
            const QRect box = StreetPainter::bubbleBox(world, slot);
            // Both bubbles are 40 pixels high, the height that fits two lines of text.
            QCOMPARE(box.height(), 40);
            // The sample is taken 2 pixels inside the box's corner, clear of its edge.
            const QRgb under = ground.pixel(box.left() + 2, box.top() + 2);
            const auto dark = [](int c) {
                // The bubble darkens what lies beneath it to 105/255 of each channel, rounded to
                // nearest: 200 becomes (200*105+127)/255 = 82.
                return (c * 105 + 127) / 255;
            };
            QCOMPARE(frame.pixel(box.left() + 2, box.top() + 2),
                     qRgb(dark(qRed(under)), dark(qGreen(under)), dark(qBlue(under))));
        }
        // At least one pure green pixel is expected near the top-left corner, where the street's
        // name is drawn.
        QVERIFY(anyPixel(frame, QRect(12, 12, 120, 13), [](QRgb c) { return c == 0xff00ff00; }));
    }
};

QTEST_MAIN(TestSampleStreet)
#include "tst_samplestreet.moc"
