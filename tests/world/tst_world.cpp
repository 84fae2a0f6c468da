/*
 * Tests World, the street state driven by text-field calls such as avatar_draw, item_draw,
 * item_hide and avatar_close. Each test runs against a StreetFixture that owns a World, a folder
 * holding a Street tree and a loader that counts file reads. The tests cover slot bounds and
 * numbering, how a body number and layer fields set avatar offsets, when files are read again, and
 * that fields naming files stay inside the tree. They also cover sharing of identical layer
 * pictures between slots, item and map pictures, and the redraw signal each operation emits.
 */
#include "copies.h"
#include "streetfixture.h"

#include <QSignalSpy>
#include <QTest>

class TestWorld : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void slotsRunFrom0To10000()
    {
        StreetFixture street;
        World &world = *street.world;
        street.avatar(10000, QStringLiteral("last"), QStringLiteral("300"), QStringLiteral("300"));
        // Slots 10001 and -1 lie outside 0..10000 and are ignored. No speaker named "beyond"
        // exists, and the last number stays 10000.
        street.avatar(10001, QStringLiteral("beyond"), QStringLiteral("300"), QStringLiteral("300"));
        street.avatar(-1, QStringLiteral("before"), QStringLiteral("300"), QStringLiteral("300"));
        QCOMPARE(world.avatar(10000).name, QStringLiteral("last"));
        QCOMPARE(world.avatar_last_no(), 10000);
        QCOMPARE(world.speakerSlot(QStringLiteral("beyond")), std::nullopt);

        // Item slots arrive as text. 10001 and the non-numeric "x" are dropped, leaving only 10000
        // in the depth order.
        world.item_draw(QStringLiteral("10000"), QStringLiteral("1"), QStringLiteral("t"), QStringLiteral("0"),
                        QStringLiteral("0"));
        world.item_draw(QStringLiteral("10001"), QStringLiteral("1"), QStringLiteral("t"), QStringLiteral("0"),
                        QStringLiteral("0"));
        world.item_draw(QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("t"), QStringLiteral("0"),
                        QStringLiteral("0"));
        QVERIFY(world.item(10000).present());
        QCOMPARE(world.item_last_no(), 10000);
        QCOMPARE(world.itemDepthOrder(), std::vector<int>{10000});
    }

    void lastSlotNumbersOnlyGrow()
    {
        StreetFixture street;
        World &world = *street.world;
        street.avatar(7, QStringLiteral("seven"), QStringLiteral("100"), QStringLiteral("100"));
        QCOMPARE(world.avatar_last_no(), 7);
        // avatar_last_no records the highest slot ever used. Closing slot 7, or later filling the
        // lower slot 3, does not lower it.
        world.avatar_close(QStringLiteral("7"));
        QCOMPARE(world.avatar_last_no(), 7);
        street.avatar(3, QStringLiteral("three"), QStringLiteral("100"), QStringLiteral("100"));
        QCOMPARE(world.avatar_last_no(), 7);

        world.item_draw(QStringLiteral("12"), QStringLiteral("1"), QString(), QStringLiteral("0"), QStringLiteral("0"));
        // Hiding item 12 likewise keeps item_last_no at 12.
        world.item_hide(QStringLiteral("12"));
        QCOMPARE(world.item_last_no(), 12);

        // A change of street empties every slot but keeps both numbers.
        world.clearStreet();
        QCOMPARE(world.avatar_last_no(), 7);
        QCOMPARE(world.item_last_no(), 12);
        QVERIFY(!world.avatar(3).present());
        QVERIFY(world.avatarDepthOrder().empty());
    }

    void closedSlotIsFreeThoughFieldsRemain()
    {
        StreetFixture street;
        World &world = *street.world;
        street.avatar(2, QStringLiteral("kim"), QStringLiteral("100"), QStringLiteral("100"));
        world.showSpeechBubble(2, QStringLiteral("hello"), QStringLiteral("255"));
        // Closing clears the bubble text and the composite but leaves geometry such as tagRise as
        // it was.
        world.avatar_close(QStringLiteral("2"));
        const AvatarSlot &slot = world.avatar(2);
        QVERIFY(!slot.present());
        QVERIFY(slot.bubbleLine1.isEmpty());
        QVERIFY(slot.composite.isNull());
        QCOMPARE(slot.tagRise, 2175.0); // kept, but plays no part while the slot is free
    }

    void bodyOneIsPlacedByTheFeetPoint()
    {
        StreetFixture street;
        World &world = *street.world;
        // Body 1 stands at x 3000, y 4000 twips.
        street.avatar(0, QStringLiteral("mina"), QStringLiteral("3000"), QStringLiteral("4000"), QStringLiteral("1"),
                      QStringLiteral("3"));
        const AvatarSlot &slot = world.avatar(0);
        // leftPx is kept unrounded at 117.5. topPx is (4000 + 840) / 15 - 231, where 840 is body
        // 1's foot offset from the table below.
        QCOMPARE(*slot.leftPx, 117.5);
        QCOMPARE(*slot.topPx, 4840.0 / 15 - 231);
        const double width = world.font().widthTwips(QStringLiteral("mina"));
        QVERIFY(width > 0);
        // tagTop = y - tagRise = 4000 - 2175.
        QCOMPARE(slot.tagTop, 1825.0);
        QCOMPARE(slot.tagLeft, 3000 - width / 2 + 90); // six pixels right of centre
        // The icon sits 405 twips left of the tag. Its top is 4000 - 90 - 2175 = 1735.
        QCOMPARE(slot.iconLeft, slot.tagLeft - 405);
        QCOMPARE(slot.iconTop, 4000.0 - 90 - 2175);
    }

    void bodyTypesPickTheirRow_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("layer1");
        QTest::addColumn<double>("footOffset");
        QTest::addColumn<double>("tagRise");
        QTest::addColumn<double>("bubbleShift");
        // The columns are: the foot offset added to y before conversion to pixels, the rise from y
        // up to the name tag, and the speech bubble shift. Body 7 picks its row by its first layer
        // field. Costumes 3 and 10, and an empty field, share one row. Costumes 4, 5, 6 and 8
        // share another, and 7 and 9 each have their own.
        QTest::newRow("1") << QStringLiteral("1") << QStringLiteral("a") << 840.0 << 2175.0 << 0.0;
        QTest::newRow("2") << QStringLiteral("2") << QStringLiteral("a") << 945.0 << 1995.0 << -135.0;
        QTest::newRow("3") << QStringLiteral("3") << QStringLiteral("a") << 420.0 << 2760.0 << -135.0;
        QTest::newRow("4") << QStringLiteral("4") << QStringLiteral("a") << 270.0 << 3295.0 << -135.0;
        QTest::newRow("5") << QStringLiteral("5") << QStringLiteral("a") << 495.0 << 2880.0 << -180.0;
        QTest::newRow("6") << QStringLiteral("6") << QStringLiteral("a") << 330.0 << 3195.0 << -105.0;
        QTest::newRow("7 costume 3") << QStringLiteral("7") << QStringLiteral("3") << 540.0 << 2655.0 << -135.0;
        QTest::newRow("7 costume 4") << QStringLiteral("7") << QStringLiteral("4") << 945.0 << 1995.0 << -135.0;
        QTest::newRow("7 costume 5") << QStringLiteral("7") << QStringLiteral("5") << 945.0 << 1995.0 << -135.0;
        QTest::newRow("7 costume 6") << QStringLiteral("7") << QStringLiteral("6") << 945.0 << 1995.0 << -135.0;
        QTest::newRow("7 costume 8") << QStringLiteral("7") << QStringLiteral("8") << 945.0 << 1995.0 << -135.0;
        QTest::newRow("7 costume 7") << QStringLiteral("7") << QStringLiteral("7") << 945.0 << 1875.0 << -135.0;
        QTest::newRow("7 costume 9") << QStringLiteral("7") << QStringLiteral("9") << 1200.0 << 1400.0 << -135.0;
        QTest::newRow("7 costume 10") << QStringLiteral("7") << QStringLiteral("10") << 540.0 << 2655.0 << -135.0;
        QTest::newRow("7 costume not a number") << QStringLiteral("7") << QString() << 540.0 << 2655.0 << -135.0;
        // Outside the table: no offsets, and the shift of the slot's previous body (5) stays.
        QTest::newRow("leading zero") << QStringLiteral("01") << QStringLiteral("a") << 0.0 << 0.0 << -180.0;
        // The body is matched as exact text, so a leading blank or zero misses the table.
        QTest::newRow("blank") << QStringLiteral(" 1") << QStringLiteral("a") << 0.0 << 0.0 << -180.0;
        QTest::newRow("8") << QStringLiteral("8") << QStringLiteral("a") << 0.0 << 0.0 << -180.0;
    }
    void bodyTypesPickTheirRow()
    {
        QFETCH(QString, body);
        QFETCH(QString, layer1);
        QFETCH(double, footOffset);
        QFETCH(double, tagRise);
        QFETCH(double, bubbleShift);
        StreetFixture street;
        // Drawing body 5 first leaves its bubble shift of -180 in the slot; the rows outside the
        // table expect it to survive.
        street.avatar(4, QStringLiteral("before"), QStringLiteral("1500"), QStringLiteral("3000"), QStringLiteral("5"));
        street.avatar(4, QStringLiteral("yuna"), QStringLiteral("1500"), QStringLiteral("3000"), body,
                      QStringLiteral("1"), QStringLiteral("0"), layer1);
        const AvatarSlot &slot = street.world->avatar(4);
        // With y 3000: topPx = (y + footOffset) / 15 - 231, and tagTop = y - tagRise.
        QCOMPARE(*slot.topPx, (3000 + footOffset) / 15 - 231);
        QCOMPARE(slot.tagRise, tagRise);
        QCOMPARE(slot.tagTop, 3000 - tagRise);
        QCOMPARE(slot.bubbleShift, bubbleShift);
    }

    void filesAreReadOnlyWhenTheLookChanges()
    {
        StreetFixture street;
        World &world = *street.world;
        const auto draw = [&](const QString &name, const QString &level, const QString &x, const QString &layer3) {
            world.avatar_draw(QStringLiteral("5"), name, level, x, QStringLiteral("3000"), QStringLiteral("2"),
                              QStringLiteral("a"), QStringLiteral("b"), layer3, QStringLiteral("d"),
                              QStringLiteral("e"), QStringLiteral("0"));
        };
        // Counts the loader's file reads caused by one call.
        const auto reads = [&](auto call) {
            const int before = street.loader.loadCount();
            call();
            return street.loader.loadCount() - before;
        };
        // The first draw of slot 5 reads 6 files. Moving x alone reads none but still updates x.
        QCOMPARE(reads([&] {
                     draw(QStringLiteral("hana"), QStringLiteral("2"), QStringLiteral("1000"), QStringLiteral("c"));
                 }),
                 6);
        QCOMPARE(reads([&] {
                     draw(QStringLiteral("hana"), QStringLiteral("2"), QStringLiteral("2000"), QStringLiteral("c"));
                 }),
                 0);
        QCOMPARE(world.avatar(5).x, QStringLiteral("2000"));
        // The level alone is no new look: nothing read, the old level stays.
        QCOMPARE(reads([&] {
                     draw(QStringLiteral("hana"), QStringLiteral("9"), QStringLiteral("2000"), QStringLiteral("c"));
                 }),
                 0);
        QCOMPARE(world.avatar(5).level, QStringLiteral("2"));
        // Changing layer c to C counts as a new look, so the files are read again and the level 9
        // given with it is taken.
        QCOMPARE(reads([&] {
                     draw(QStringLiteral("hana"), QStringLiteral("9"), QStringLiteral("2000"), QStringLiteral("C"));
                 }),
                 6);
        QCOMPARE(world.avatar(5).level, QStringLiteral("9"));
        // A new name also causes a full reload.
        QCOMPARE(reads([&] {
                     draw(QStringLiteral("dana"), QStringLiteral("9"), QStringLiteral("2000"), QStringLiteral("C"));
                 }),
                 6);
        QCOMPARE(world.avatar(5).name, QStringLiteral("dana"));
        // After the slot is closed, drawing the same look again reads everything.
        world.avatar_close(QStringLiteral("5"));
        QCOMPARE(reads([&] {
                     draw(QStringLiteral("dana"), QStringLiteral("9"), QStringLiteral("2000"), QStringLiteral("C"));
                 }),
                 6);
    }

    // Fields naming files must keep to the tree: this one names Street/C/secret.zvs from outside
    // the body's folder.
    void pathEscapingFieldsLoadNothing_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("layer1");
        QTest::addColumn<int>("reads");
        // reads is the expected load count. With a bad layer, only body 1's picture set up below
        // loads; with a bad body, nothing loads.
        QTest::newRow("layer climbs") << QStringLiteral("1") << QStringLiteral("../../secret") << 1;
        QTest::newRow("layer backslash") << QStringLiteral("1") << QStringLiteral("..\\..\\secret") << 1;
        QTest::newRow("layer with separator") << QStringLiteral("1") << QStringLiteral("x/secret") << 1;
        QTest::newRow("layer is a root") << QStringLiteral("1") << QStringLiteral("/secret") << 1;
        // "C:secret" has a drive prefix on Windows.
        QTest::newRow("layer with drive") << QStringLiteral("1") << QStringLiteral("C:secret") << 1;
        QTest::newRow("body climbs") << QStringLiteral("..") << QStringLiteral("secret") << 0;
        QTest::newRow("body with separator") << QStringLiteral("1/..") << QStringLiteral("secret") << 0;
    }
    void pathEscapingFieldsLoadNothing()
    {
        QFETCH(QString, body);
        QFETCH(QString, layer1);
        QFETCH(int, reads);
        StreetFixture street;
        // The file the fields point at holds a distinct colour, so any picture taken from it would
        // show that colour in the composite.
        QVERIFY(street.picture(QStringLiteral("C/secret.zvs"), QSize(165, 231), 0xff123456));
        QVERIFY(street.layer(QStringLiteral("1"), 0, {}, 0xff00ff00));
        street.world->avatar_draw(QStringLiteral("0"), QStringLiteral("eve"), QStringLiteral("1"),
                                  QStringLiteral("3000"), QStringLiteral("3000"), body, layer1, {}, {}, {}, {},
                                  QStringLiteral("0"));
        QCOMPARE(street.loader.loadCount(), reads);
        // Samples every seventh pixel of each piece; none may carry the planted colour.
        for (const Composite::Piece &piece : street.world->avatar(0).composite.pieces) {
            const QImage composite = piece.picture.image();
            for (int y = 0; y < composite.height(); y += 7)
                for (int x = 0; x < composite.width(); x += 7)
                    QVERIFY(composite.pixel(x, y) != 0xff123456);
        }

        // An item picture number and a map number that climb out of their folders load nothing
        // either. The map load fails and the read count is unchanged.
        street.world->item_draw(QStringLiteral("0"), QStringLiteral("../C/secret"), {}, QStringLiteral("0"),
                                QStringLiteral("0"));
        street.world->setMap(QStringLiteral("../C/secret"), QStringLiteral("x"));
        QVERIFY(!street.world->loadMapPicture());
        QCOMPARE(street.loader.loadCount(), reads);
    }

    void itemsTakeTheirPlaces()
    {
        StreetFixture street;
        World &world = *street.world;
        QVERIFY(street.picture(QStringLiteral("I/4.zvs"), QSize(50, 49), 0xff00ff00));
        // Item 2 uses picture 4 at x 3000, y 2000 twips, with a Korean title.
        world.item_draw(QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("사과"), QStringLiteral("3000"),
                        QStringLiteral("2000"));
        const ItemSlot &item = world.item(2);
        QCOMPARE(item.title, QStringLiteral("사과"));
        // The title is centred on x, and its top is 2000 - 510 = 1490.
        QCOMPARE(item.titleLeft, 3000 - world.font().widthTwips(QStringLiteral("사과")) / 2.0);
        QCOMPARE(item.titleTop, 1490.0);
        // The click area is a 450-twip square from 2760..3210 by 1760..2210. It reaches 240 twips
        // left of and above the point, and 210 right of and below it.
        QCOMPARE(item.clickArea, QRectF(2760, 1760, 450, 450));
        QVERIFY(item.clickVisible);
        QVERIFY(!world.res().itemPicture(4).isNull());
    }

    void itemsWithOnePictureNumberShareIt()
    {
        StreetFixture street;
        World &world = *street.world;
        QVERIFY(street.picture(QStringLiteral("I/4.zvs"), QSize(50, 49), 0xff00ff00));
        world.item_draw(QStringLiteral("1"), QStringLiteral("4"), {}, QStringLiteral("300"), QStringLiteral("300"));
        world.item_draw(QStringLiteral("2"), QStringLiteral("4"), {}, QStringLiteral("900"), QStringLiteral("300"));
        // Hiding item 1 does not drop picture 4, which item 2 still shows.
        world.item_hide(QStringLiteral("1"));
        QVERIFY(!world.item(1).present());
        QVERIFY(world.item(2).present());
        QVERIFY(!world.res().itemPicture(4).isNull());

        // A number whose file is missing gets an empty entry: title and click area, no picture.
        world.item_draw(QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("t"), QStringLiteral("300"),
                        QStringLiteral("300"));
        QVERIFY(world.res().hasItemEntry(5));
        QVERIFY(world.res().itemPicture(5).isNull());
        QVERIFY(world.item(3).clickVisible);
    }

    void slotZeroKeepsItsItemHolders()
    {
        StreetFixture street;
        World &world = *street.world;
        world.item_draw(QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("t"), QStringLiteral("3000"),
                        QStringLiteral("2000"));
        world.item_draw(QStringLiteral("6"), QStringLiteral("1"), QStringLiteral("t"), QStringLiteral("3000"),
                        QStringLiteral("2000"));
        // Hiding slot 0 turns its click area off but keeps the rectangle. Hiding slot 6 clears the
        // rectangle to an empty QRectF. Drawing slot 0 again makes it clickable.
        world.item_hide(QStringLiteral("0"));
        world.item_hide(QStringLiteral("6"));
        QVERIFY(!world.item(0).clickVisible);
        QCOMPARE(world.item(0).clickArea, QRectF(2760, 1760, 450, 450));
        QCOMPARE(world.item(6).clickArea, QRectF());
        world.item_draw(QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("t"), QStringLiteral("3000"),
                        QStringLiteral("2000"));
        QVERIFY(world.item(0).clickVisible);
    }

    // A hostile server filling the street must not cost a picture per slot: slots share the
    // pictures of the layers they wear.
    void slotsShareTheLayersTheyWear()
    {
        StreetFixture street;
        World &world = *street.world;
        QVERIFY(street.layer(QStringLiteral("1"), 0, {}, 0xff0000ff));
        QVERIFY(street.layer(QStringLiteral("1"), 1, QStringLiteral("red"), 0xffff0000));
        // Fifty slots wear the same look.
        for (int slot = 0; slot < 50; ++slot)
            street.avatar(slot, QStringLiteral("p%1").arg(slot), QStringLiteral("3000"), QStringLiteral("3000"));
        // Looks whose files are all missing have nothing to paint.
        street.avatar(60, QStringLiteral("ghost1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("9"),
                      QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("nothing1"));
        // Body 9 and layer "nothing1" have no files, so slot 60 gets a null composite and adds no
        // shared entry.
        QVERIFY(world.avatar(60).composite.isNull());
        QCOMPARE(world.res().sharedCompositeCount(), 1);
        QCOMPARE(world.avatar(0).composite.pieces.size(), size_t(1));
        // Equal constBits shows that slots 0 and 49 use one pixel buffer, not merely equal pixels.
        QCOMPARE(world.avatar(0).composite.pieces[0].picture.image().constBits(),
                 world.avatar(49).composite.pieces[0].picture.image().constBits());

        // A slot that puts on another layer keeps sharing the body.
        street.avatar(7, QStringLiteral("p7"), QStringLiteral("3000"), QStringLiteral("3000"), QStringLiteral("1"),
                      QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("red"));
        const Composite &seven = world.avatar(7).composite;
        QCOMPARE(seven.pieces.size(), size_t(2));
        QCOMPARE(seven.pieces[0].picture.image().constBits(),
                 world.avatar(0).composite.pieces[0].picture.image().constBits());
        // The second piece is the worn layer and shows red.
        QCOMPARE(seven.pieces[1].picture.image().pixel(80, 120), 0xffff0000u);
        // The count grows to 2 once slot 7 wears red.
        QCOMPARE(world.res().sharedCompositeCount(), 2);

        // Pictures nobody wears any more are let go.
        world.clearStreet();
        QCOMPARE(world.res().sharedCompositeCount(), 0);
    }

    // The store finds a worn layer without comparing every pixel first; layers that differ in a
    // single row must still stay apart. Each slot on a crowded street paints exactly what it paints
    // alone.
    void layersAlikeButForOneRowStayApart()
    {
        StreetFixture street;
        World &world = *street.world;
        QVERIFY(street.layer(QStringLiteral("1"), 0, {}, 0xff0000ff));
        constexpr int kVariants = 17; // the first without the yellow row
        for (int k = 0; k < kVariants; ++k) {
            QImage layer(165, 231, QImage::Format_RGB32);
            layer.fill(0xff00a000);
            // Each variant's top-left pixel is the fixture's key colour.
            layer.setPixel(0, 0, StreetFixture::kMagenta);
            if (k > 0)
                for (int x = 20; x < 140; ++x)
                    layer.setPixel(x, 99 + k, 0xffffff00);
            const QString path = QDir(street.dir.path()).filePath(QStringLiteral("Street/C/1/1/v%1.zvs").arg(k));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()) && layer.save(path, "BMP"));
        }
        const auto wear = [&](int slot, int k) {
            street.avatar(slot, QStringLiteral("p%1").arg(slot), QStringLiteral("3000"), QStringLiteral("3000"),
                          QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("v%1").arg(k));
            // copy() makes a deep copy, so the kept image survives clearStreet and later draws.
            return world.avatar(slot).composite.pieces.back().picture.image().copy();
        };
        // alone[k] is what slot 1 shows wearing variant k on an otherwise empty street.
        QList<QImage> alone;
        for (int k = 0; k < kVariants; ++k) {
            alone << wear(1, k);
            world.clearStreet();
        }
        // Slots 1..17 then wear all the variants at once, and each must match its picture from
        // alone.
        for (int k = 0; k < kVariants; ++k)
            wear(k + 1, k);
        for (int k = 0; k < kVariants; ++k)
            QVERIFY2(world.avatar(k + 1).composite.pieces.back().picture.image() == alone[k],
                     qPrintable(QStringLiteral("variant %1").arg(k)));
    }

    // Laying the pieces over the street gives exactly what the keyed copy of the composed surface
    // gives, stretched at paint time, whatever the layers hold.
    void piecesPaintAsTheComposite_data()
    {
        QTest::addColumn<QList<QImage>>("layers");
        // A filled image with the key colour in its top-left corner.
        const auto plain = [](QSize size, QRgb fill, QRgb key = 0xffff00ff) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(fill);
            image.setPixel(0, 0, key);
            return image;
        };
        // Every third row carries a mark wherever x + y is a multiple of 7: the stripe colour at
        // odd x and the key at even x. This leaves key holes inside the layer.
        const auto striped = [&](QSize size, QRgb fill, QRgb key, QRgb stripe) {
            QImage image = plain(size, fill, key);
            for (int y = 0; y < size.height(); y += 3)
                for (int x = 0; x < size.width(); ++x)
                    if ((x + y) % 7 == 0)
                        image.setPixel(x, y, x % 2 ? stripe : key);
            return image;
        };
        QTest::newRow("layers at the avatar's size")
            << QList<QImage>{plain({165, 231}, 0xff3060c0), striped({165, 231}, 0xffe0e000, 0xff00ff00, 0xff101010)};
        QTest::newRow("layers stretched up and down")
            << QList<QImage>{striped({40, 90}, 0xff3060c0, 0xffffffff, 0xff804020),
                             striped({300, 500}, 0xffe0e000, 0xff000000, 0xff20a0a0), plain({7, 3}, 0xff00ff80)};
        // Magenta inside a layer keyed by another colour shows the street through every layer.
        QTest::newRow("a layer with magenta holes")
            << QList<QImage>{plain({165, 231}, 0xff3060c0), striped({165, 231}, 0xffe0e000, 0xff00ff00, 0xffff00ff)};
        // A layer so wide that the surface's corner samples a pixel other than its key: the
        // composite is then keyed by that colour.
        QImage wide = plain({700, 231}, 0xff3060c0);
        wide.setPixel(2, 0, 0xff3060c0);
        QTest::newRow("a layer covering the surface's corner")
            << QList<QImage>{striped({165, 231}, 0xff3060c0, 0xffff00ff, 0xffe0e000), wide};
    }
    void piecesPaintAsTheComposite()
    {
        QFETCH(QList<QImage>, layers);
        StreetFixture street;
        World &world = *street.world;
        // Five layer fields; the empty ones stay unused.
        QStringList names{QString(), QString(), QString(), QString(), QString()};
        for (int k = 0; k < layers.size(); ++k) {
            // Layer 0 is the body file C/3/0.zvs. Layer k goes to C/3/k/Lk.zvs and is named Lk in
            // field k - 1.
            const QString relative = k == 0 ? QStringLiteral("C/3/0.zvs") : QStringLiteral("C/3/%1/L%1.zvs").arg(k);
            const QString path = QDir(street.dir.path()).filePath(QStringLiteral("Street/") + relative);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()) && layers[k].save(path, "BMP"));
            if (k > 0)
                names[k - 1] = QStringLiteral("L%1").arg(k);
        }
        world.avatar_draw(QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("3000"),
                          QStringLiteral("3000"), QStringLiteral("3"), names[0], names[1], names[2], names[3], names[4],
                          QStringLiteral("0"));
        // composeSurface builds the whole keyed surface for the same look, 178 x 249 here.
        const QImage surface =
            world.res().composeSurface(Look{QStringLiteral("3"), {names[0], names[1], names[2], names[3], names[4]}});
        QCOMPARE(surface.size(), QSize(178, 249));
        QImage stretchedNow(809, 433, QImage::Format_RGB32);
        stretchedNow.fill(0xff405060);
        QImage prepared = stretchedNow.copy();
        // The reference is one keyed stretch of the surface into the 165 x 231 rect at (100,50).
        // The slot's pieces are then overlaid unscaled at that corner and must match pixel for
        // pixel.
        Copies::keyedCopy(stretchedNow, QRect(100, 50, 165, 231), surface);
        for (const Composite::Piece &piece : world.avatar(1).composite.pieces)
            Copies::overlay(prepared, QPoint(100, 50), piece.picture);
        QCOMPARE(prepared, stretchedNow);
    }

    void mapPictureLoadsOrStaysBlack()
    {
        StreetFixture street;
        World &world = *street.world;
        QVERIFY(street.map(QStringLiteral("12"), 0xff336699));
        // Starts from a black background. Map 13 has no file, so loading fails and the background
        // stays black.
        world.showBlackStreet();
        world.setMap(QStringLiteral("13"), QStringLiteral("missing"));
        QVERIFY(!world.loadMapPicture());
        QCOMPARE(world.background().pixel(0, 0), 0xff000000u);
        // Map 12 exists. Loading it sets the number and name and fills the background, which is
        // checked at (808,432).
        world.setMap(QStringLiteral("12"), QStringLiteral("광장"));
        QVERIFY(world.loadMapPicture());
        QCOMPARE(world.map_no(), QStringLiteral("12"));
        QCOMPARE(world.map_name(), QStringLiteral("광장"));
        QCOMPARE(world.background().pixel(808, 432), 0xff336699u);
    }

    void speakerIsTheFirstSlotWithTheName()
    {
        StreetFixture street;
        street.avatar(9, QStringLiteral("twin"), QStringLiteral("0"), QStringLiteral("0"));
        street.avatar(4, QStringLiteral("twin"), QStringLiteral("0"), QStringLiteral("0"));
        // The lookup returns the lowest slot holding the name, not the one drawn first, and
        // matches case exactly. An empty name finds nothing.
        QCOMPARE(street.world->speakerSlot(QStringLiteral("twin")), 4);
        QCOMPARE(street.world->speakerSlot(QStringLiteral("Twin")), std::nullopt);
        QCOMPARE(street.world->speakerSlot(QString()), std::nullopt);
    }

    void everyOperationRequestsARedraw()
    {
        StreetFixture street;
        World &world = *street.world;
        QSignalSpy redraws(&world, &World::redrawRequested);
        street.avatar(1, QStringLiteral("a"), QStringLiteral("0"), QStringLiteral("0"));
        world.item_draw(QStringLiteral("1"), QStringLiteral("1"), {}, QStringLiteral("0"), QStringLiteral("0"));
        world.item_hide(QStringLiteral("1"));
        world.avatar_close(QStringLiteral("1"));
        world.avatar_close(QStringLiteral("1")); // already free: still a request
        world.showSpeechBubble(1, QStringLiteral("hi"), QStringLiteral("0"));
        // Six calls emit six redrawRequested signals, including the close of a slot that was
        // already free.
        QCOMPARE(redraws.count(), 6);
    }
};

// QTEST_MAIN creates an application object, unlike the appless mains of the other tests.
QTEST_MAIN(TestWorld)
#include "tst_world.moc"
