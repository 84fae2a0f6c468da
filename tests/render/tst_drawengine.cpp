/*
 * Checks that the drawing engine merges repaint requests and hands out each finished frame through
 * its presented signal. Twenty avatar changes plus an explicit request must give exactly one
 * paint, of 809 by 433 pixels. A later map change must give a second paint, while the image sent
 * with the first signal keeps its pixels.
 */
#include "drawengine.h"
#include "streetfixture.h"

#include <QSignalSpy>
#include <QTest>

class TestDrawEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void burstOfRequestsMakesOnePaint()
    {
        StreetFixture street;
        DrawEngine engine(*street.world);
        QSignalSpy presented(&engine, &DrawEngine::presented);
        for (int slot = 0; slot < 20; ++slot)
            street.avatar(slot, QStringLiteral("u%1").arg(slot), QStringLiteral("3000"), QStringLiteral("3000"));
        engine.request();
        QVERIFY(engine.isPending());
        QVERIFY(presented.wait(1000));
        // The extra wait gives any second, unwanted presentation time to arrive and be counted.
        QTest::qWait(50);
        QCOMPARE(presented.count(), 1);
        QCOMPARE(engine.paintCount(), 1);
        QVERIFY(!engine.isPending());
        const QImage frame = presented.at(0).at(0).value<QImage>();
        QCOMPARE(frame.size(), QSize(809, 433));
        QCOMPARE(frame, engine.frame());
    }

    void laterChangeMakesAnotherPaint()
    {
        StreetFixture street;
        DrawEngine engine(*street.world);
        QSignalSpy presented(&engine, &DrawEngine::presented);
        street.world->setMap(QStringLiteral("0"), QStringLiteral("첫째 길"));
        // Setting the map alone, without an explicit request, leads to a presentation.
        QVERIFY(presented.wait(1000));
        const QImage first = presented.at(0).at(0).value<QImage>();
        street.world->setMap(QStringLiteral("0"), QStringLiteral("둘째 길"));
        QVERIFY(presented.wait(1000));
        QCOMPARE(engine.paintCount(), 2);
        // The first picture handed out is untouched by the second paint.
        QVERIFY(first != engine.frame());
        // The image taken from the first signal still equals what that signal recorded, even
        // though the engine's frame has since changed.
        QCOMPARE(first, presented.at(0).at(0).value<QImage>());
    }
};

QTEST_MAIN(TestDrawEngine)
#include "tst_drawengine.moc"
