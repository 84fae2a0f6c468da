/*
 * Tests chat bubbles above avatars and the street banner in World, both of which are aged by
 * chatHideTick. Line splitting is checked as a pure function. The other tests place avatars
 * through StreetFixture, show a bubble or a banner, and count ticks until it goes. They watch
 * redrawRequested and bannerChanged to see that each expiry asks for one update only. Colours are
 * given as decimal strings whose lowest byte is red: 255 gives red, and 16776960 gives qRgb(0,
 * 255, 255).
 */
#include "streetfixture.h"

#include <QSignalSpy>
#include <QTest>

class TestBubbles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textSplitsOverAtMostTwoLines_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("empty") << 0 << 0 << 0;
        // Up to 15 characters stay on one line. Longer text is split at half its length with
        // halves rounded to even: 17 splits at 8, 19 at 10.
        QTest::newRow("15 stays on one line") << 15 << 15 << 0;
        QTest::newRow("16 halves") << 16 << 8 << 8;
        QTest::newRow("17: 8 and 9") << 17 << 8 << 9;
        QTest::newRow("19: 10 and 9") << 19 << 10 << 9;
        QTest::newRow("41 shows all") << 41 << 20 << 21;
        // Beyond 41 characters the text is cut: 44 shows 20 and 20, and 45 shows 20 and 21.
        QTest::newRow("44 shows 40") << 44 << 20 << 20;
        QTest::newRow("45 shows 41") << 45 << 20 << 21;
    }
    void textSplitsOverAtMostTwoLines()
    {
        QFETCH(int, length);
        QFETCH(int, first);
        QFETCH(int, second);
        QString text;
        for (int i = 0; i < length; ++i)
            text += QChar(u'가' + i);
        const BubbleText lines = splitBubbleText(text);
        QCOMPARE(lines.line1, text.left(first));
        QCOMPARE(lines.line2, text.mid(first, second));
    }

    void bubbleGoesAtItsSeventiethTick()
    {
        StreetFixture street;
        World &world = *street.world;
        street.avatar(3, QStringLiteral("so"), QStringLiteral("3000"), QStringLiteral("3000"));
        world.showSpeechBubble(3, QStringLiteral("안녕하세요"), QStringLiteral("65280"));
        // 65280 is 0x00FF00, read as green.
        QCOMPARE(world.avatar(3).bubbleColor, qRgb(0, 255, 0));
        QSignalSpy redraws(&world, &World::redrawRequested);
        // Ticks 1 to 69 keep the bubble and ask for no redraw. The 70th tick clears it, sets its
        // age to 100 and asks for one redraw.
        for (int tick = 1; tick < 70; ++tick)
            world.chatHideTick();
        QCOMPARE(world.avatar(3).bubbleLine1, QStringLiteral("안녕하세요"));
        QCOMPARE(redraws.count(), 0);
        world.chatHideTick();
        QVERIFY(world.avatar(3).bubbleLine1.isEmpty());
        QCOMPARE(world.avatar(3).bubbleAge, 100);
        QCOMPARE(redraws.count(), 1);
        // An age of 100 marks the bubble as done, so further ticks ask for no more redraws.
        world.chatHideTick();
        QCOMPARE(redraws.count(), 1);
    }

    void newMessageRestartsTheBubble()
    {
        StreetFixture street;
        World &world = *street.world;
        street.avatar(3, QStringLiteral("so"), QStringLiteral("3000"), QStringLiteral("3000"));
        world.showSpeechBubble(3, QStringLiteral("one"), QStringLiteral("255"));
        for (int tick = 0; tick < 60; ++tick)
            world.chatHideTick();
        // Sixty ticks in, a new message restarts the count: 69 more ticks still show it, which
        // would not happen if the old age carried on.
        world.showSpeechBubble(3, QStringLiteral("two"), QStringLiteral("not a colour"));
        QCOMPARE(world.avatar(3).bubbleColor, qRgb(255, 0, 0)); // unreadable colour keeps the last
        for (int tick = 0; tick < 69; ++tick)
            world.chatHideTick();
        QCOMPARE(world.avatar(3).bubbleLine1, QStringLiteral("two"));
    }

    void avatarsWithoutBubbleExpireOnTheFirstTick()
    {
        StreetFixture street;
        World &world = *street.world;
        street.avatar(1, QStringLiteral("quiet"), QStringLiteral("3000"), QStringLiteral("3000"));
        QSignalSpy redraws(&world, &World::redrawRequested);
        // An avatar that never spoke reaches the done age of 100 on its first tick, with one
        // redraw, and is left alone afterwards.
        world.chatHideTick();
        QCOMPARE(world.avatar(1).bubbleAge, 100);
        QCOMPARE(redraws.count(), 1);
        world.chatHideTick();
        QCOMPARE(redraws.count(), 1);
    }

    void removedAvatarTakesItsBubbleAlong()
    {
        StreetFixture street;
        World &world = *street.world;
        street.avatar(2, QStringLiteral("gone"), QStringLiteral("3000"), QStringLiteral("3000"));
        world.showSpeechBubble(2, QStringLiteral("bye"), QStringLiteral("0"));
        world.chatHideTick();
        // Closing the slot clears the bubble text, and a new avatar placed in the same slot starts
        // with no text.
        world.avatar_close(QStringLiteral("2"));
        QVERIFY(world.avatar(2).bubbleLine1.isEmpty());
        QCOMPARE(world.avatar(2).bubbleAge, 1); // the age is not reset
        street.avatar(2, QStringLiteral("new"), QStringLiteral("3000"), QStringLiteral("3000"));
        QVERIFY(world.avatar(2).bubbleLine1.isEmpty());
    }

    void bannerHidesAtItsHundredAndFirstTick()
    {
        StreetFixture street;
        World &world = *street.world;
        QSignalSpy changes(&world, &World::bannerChanged);
        // 16776960 is 0xFFFF00; with red in the lowest byte it becomes qRgb(0, 255, 255).
        world.showBanner(QStringLiteral("[공지] 점검 안내"), QStringLiteral("16776960"));
        QVERIFY(world.banner().visible);
        QCOMPARE(world.banner().colour, qRgb(0, 255, 255));
        // The banner is 60 twips wider than its text measured in the bold font.
        QCOMPARE(world.banner().widthTwips, world.font().boldWidthTwips(QStringLiteral("[공지] 점검 안내")) + 60);
        // 100 ticks keep the banner and the 101st hides it. bannerChanged fires once on showing
        // and once on hiding.
        for (int tick = 0; tick < 100; ++tick)
            world.chatHideTick();
        QVERIFY(world.banner().visible);
        world.chatHideTick();
        QVERIFY(!world.banner().visible);
        QCOMPARE(changes.count(), 2);
    }

    void bannerWithNoTextOrNoAgeStaysHidden()
    {
        StreetFixture street;
        World &world = *street.world;
        world.chatHideTick(); // never shown: the empty age counts as expired
        QVERIFY(!world.banner().visible);
        // Empty text leaves the banner hidden even with a readable colour.
        world.showBanner(QString(), QStringLiteral("255"));
        QVERIFY(!world.banner().visible);
    }
};

QTEST_MAIN(TestBubbles)
#include "tst_bubbles.moc"
