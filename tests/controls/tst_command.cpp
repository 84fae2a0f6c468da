/*
 * Exercises the Command button through Qt Test: how it tiles its skin and draws a grey border,
 * where its caption sits and what colour it is, and which look it shows (1 normal, 2 hover, 3
 * pressed, as the data rows name them). It also checks which mouse signals fire and in what order.
 * Pixel checks go through two helpers: inkOf scans a grab for caption-dark pixels, and shows
 * compares three probe points with a Skin tile. Tests that need real pointer events build a host
 * with makeWindow and QVERIFY the result first, since it is null when the host never gets exposed.
 */
#include "command.h"
#include "skin.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A tile whose every pixel tells its column, row and look apart.
QImage codedTile(int look)
{
    // The tile is 16 columns wide, matching the x % 16 the tests use to find a tile column. Red
    // follows the column, green the row and blue the look, so every pixel differs: column 15, row
    // 25 of look 3 is qRgb(220, 220, 180), and no channel passes 255.
    QImage tile(16, 26, QImage::Format_RGB32);
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x)
            tile.setPixel(x, y, qRgb(40 + 12 * x, 20 + 8 * y, 60 * look));
    return tile;
}

// A 200 by 80 top-level host holds one button at (20, 30), 25 high. The button is the host's
// child, so destroying the Window destroys both.
struct Window
{
    Window(int width, const QString &caption)
    {
        host.resize(200, 80);
        host.move(50, 50);
        button = new Command(caption, &host);
        button->setGeometry(20, 30, width, 25);
        host.show();
    }
    QWidget host;
    Command *button;
};

// Returns null when the host is not exposed in time, so callers check the pointer before touching
// the button.
std::unique_ptr<Window> makeWindow(int width = 97, const QString &caption = u"초기화"_s)
{
    auto window = std::make_unique<Window>(width, caption);
    if (!QTest::qWaitForWindowExposed(&window->host))
        return nullptr;
    return window;
}

// The darkest pixel of the button's inside, and the box of the pixels darker than the tiles.
struct Ink
{
    // The darkest grey starts at the brightest value, so the first pixel read lowers it. The null
    // box grows by union with each pixel darker than 170 and stays null when there is none.
    int darkest = 255;
    QRect box;
};

Ink inkOf(Command *button)
{
    const QImage shot = button->grab().toImage();
    Ink ink;
    // The one-pixel rim is skipped because the border is grey 128, below the 170 threshold, and
    // would stretch the box over the whole button.
    for (int y = 1; y < shot.height() - 1; ++y) {
        for (int x = 1; x < shot.width() - 1; ++x) {
            const int grey = qGray(shot.pixel(x, y));
            ink.darkest = std::min(ink.darkest, grey);
            if (grey < 170)
                ink.box |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// Whether the button's grab shows the tiles of `look` (probed away from the caption).
bool shows(Command *button, int look)
{
    const QImage shot = button->grab().toImage();
    const QImage &tile = Skin::buttonTile(look);
    // The probes sit top-left, bottom-left and at the right edge, clear of a centred caption. Tile
    // columns wrap every 16, so on a 97-wide button the right probe at x 93 reads tile column 13.
    for (QPoint p : {QPoint(3, 3), QPoint(4, 20), QPoint(button->width() - 4, 12)})
        if (shot.pixel(p) != tile.pixel(p.x() % 16, p.y()))
            return false;
    return true;
}

} // namespace

class TstCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // shows() decides a look partly from pixel (3, 3), so the three looks' tiles must differ there
    // or a wrong look could pass.
    void initTestCase()
    {
        for (int look = 1; look <= 3; ++look)
            for (int other = look + 1; other <= 3; ++other)
                QVERIFY(Skin::buttonTile(look).pixel(3, 3) != Skin::buttonTile(other).pixel(3, 3));
    }

    void tilesRepeatAcrossTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("look");
        // The widths probe the wrap: 97 = 6 × 16 + 1, 90 = 5 × 16 + 10, and 16 is exactly one
        // tile.
        QTest::newRow("97, normal: six whole tiles and a cut seventh") << 97 << 1;
        QTest::newRow("90, hover: the last tile cut after ten columns") << 90 << 2;
        QTest::newRow("16, pressed: one tile") << 16 << 3;
        QTest::newRow("33, normal") << 33 << 1;
    }
    void tilesRepeatAcrossTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, look);
        Command button;
        // Coded tiles replace the skin's, so any misplaced pixel differs from the expected one.
        button.setTiles({codedTile(1), codedTile(2), codedTile(3)});
        button.resize(width, 40);
        button.grab(); // laid out: its first size paints the normal look
        button.setDown(QString::number(look));
        const QImage shot = button.grab().toImage();
        // The requested height was 40, yet the grab is 25 high, so the button keeps its own
        // height.
        QCOMPARE(shot.size(), QSize(width, 25));
        const QImage tile = codedTile(look);
        // Inside the border, every pixel is the look's tile at x % 16, counted from the button's
        // left edge: with width 90, x 85 reads tile column 5.
        for (int y = 1; y < 24; ++y)
            for (int x = 1; x < width - 1; ++x)
                QCOMPARE(shot.pixel(x, y), tile.pixel(x % 16, y));
        // A one-pixel grey frame covers the outermost rows and columns on top of the tiles.
        const QRgb border = qRgb(128, 128, 128);
        for (int x = 0; x < width; ++x) {
            QCOMPARE(shot.pixel(x, 0), border);
            QCOMPARE(shot.pixel(x, 24), border);
        }
        for (int y = 0; y < 25; ++y) {
            QCOMPARE(shot.pixel(0, y), border);
            QCOMPARE(shot.pixel(width - 1, y), border);
        }
    }

    void captionIsCentredInNanumGothic()
    {
        // The check depends on that family being installed, so without it the test is skipped
        // rather than failed.
        if (!QFontDatabase::hasFamily(u"NanumGothic"_s))
            QSKIP("fonts-nanum is not installed");
        Command button(u"대화기록 삭제"_s);
        button.resize(97, 25);
        QCOMPARE(QFontInfo(button.font()).family(), u"NanumGothic"_s);
        const Ink ink = inkOf(&button);
        QVERIFY(ink.darkest < 60);
        // For a 97 by 25 button the centre is (48, 12). The ink box's centre may stray two pixels
        // either way, and a failure prints the centre found.
        QVERIFY2(std::abs(ink.box.center().x() - 48) <= 2, qPrintable(QString::number(ink.box.center().x())));
        QVERIFY2(std::abs(ink.box.center().y() - 12) <= 2, qPrintable(QString::number(ink.box.center().y())));
    }

    void captionIsGreyWhileDisabledAndBlackOnceEnabled()
    {
        Command button(u"적용"_s);
        button.resize(65, 25);
        button.setEnabled(false);
        QCOMPARE(button.textColor(), QColor(128, 128, 128));
        // While disabled, the darkest caption pixel must fall between 110 and 150, near grey 128.
        // Once enabled, it must drop below 60.
        QVERIFY(inkOf(&button).darkest >= 110);
        QVERIFY(inkOf(&button).darkest <= 150);
        button.setEnabled(true);
        QCOMPARE(button.textColor(), QColor(Qt::black));
        QVERIFY(inkOf(&button).darkest < 60);
    }

    void disabledButtonRaisesNothingAndKeepsItsLook()
    {
        auto window = makeWindow();
        QVERIFY(window);
        Command *button = window->button;
        // The button is disabled before the spies attach, so they count only what the pointer and
        // setDown cause afterwards.
        button->setEnabled(false);
        QSignalSpy downs(button, &Command::mouseDown);
        QSignalSpy ups(button, &Command::mouseUp);
        QSignalSpy moves(button, &Command::mouseMove);
        QSignalSpy clicks(button, &Command::clicked);
        QTest::mouseMove(button, QPoint(30, 12));
        QCOMPARE(button->look(), 1);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 12));
        QCOMPARE(button->look(), 1);
        QTest::mouseMove(button, QPoint(40, 12));
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 12));
        button->setDown(u"3"_s);
        QCOMPARE(button->look(), 1);
        QVERIFY(shows(button, 1));
        // The press, moves, release and setDown together must raise none of the four signals.
        QCOMPARE(downs.size() + ups.size() + moves.size() + clicks.size(), 0);
    }

    void downForcesALookUntilTheNextRepaint()
    {
        Command button(u"닫기"_s);
        button.resize(65, 25);
        // Grabbing once first lays the button out before a look is forced.
        button.grab();
        button.setDown(u"3"_s);
        QCOMPARE(button.look(), 3);
        QVERIFY(shows(&button, 3));
        button.repaint(); // the window system redrawing it keeps the forced look
        QVERIFY(shows(&button, 3));
        // Look numbers outside 1 to 3, and text that is not a number, are ignored, leaving the
        // forced look at 3.
        button.setDown(u"7"_s);
        button.setDown(u"pressed"_s);
        QCOMPARE(button.look(), 3);
        button.setDown(u"2"_s);
        QVERIFY(shows(&button, 2));
        // Painting it anew, here by reading the caption, brings the normal look back.
        QCOMPARE(button.caption(), u"닫기"_s);
        QCOMPARE(button.look(), 1);
        QVERIFY(shows(&button, 1));
        button.setDown(u"3"_s);
        // A resize also drops a forced look: the look set just before it does not show.
        button.resize(80, 25);
        QVERIFY(shows(&button, 1));
    }

    void hoverComesAndGoesWithThePointer()
    {
        auto window = makeWindow();
        QVERIFY(window);
        Command *button = window->button;
        QSignalSpy moves(button, &Command::mouseMove);
        // The pointer starts in the host at (5, 5), outside the button's 20..116 by 30..54 area,
        // so the next move enters the button.
        QTest::mouseMove(&window->host, QPoint(5, 5));
        QTest::mouseMove(button, QPoint(30, 12));
        QCOMPARE(button->look(), 2);
        QVERIFY(shows(button, 2));
        QVERIFY(moves.size() >= 1);
        // Leaving in one jump, with no move reported on the way out.
        QTest::mouseMove(&window->host, QPoint(190, 5));
        QCOMPARE(button->look(), 1);
        QVERIFY(shows(button, 1));
        // Back over the button the hover look returns. Reading the caption then drops it to
        // normal, just as it drops a forced look.
        QTest::mouseMove(button, QPoint(50, 20));
        QCOMPARE(button->look(), 2);
        button->caption();
        QCOMPARE(button->look(), 1);
    }

    void clickPaintsPressedThenNormal()
    {
        auto window = makeWindow();
        QVERIFY(window);
        Command *button = window->button;
        QStringList steps;
        // Each connection uses the button as its context, and each record reads the look at the
        // moment its signal fires.
        connect(button, &Command::mouseDown, button, [&](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint pos) {
            steps << u"down %1 %2,%3 look %4"_s.arg(int(b)).arg(pos.x()).arg(pos.y()).arg(button->look());
        });
        connect(button, &Command::mouseUp, button,
                [&](Qt::MouseButton, Qt::KeyboardModifiers, QPoint) { steps << u"up look %1"_s.arg(button->look()); });
        connect(button, &Command::clicked, button,
                [&] { steps << u"click look %1 shows pressed %2"_s.arg(button->look()).arg(shows(button, 3)); });
        QTest::mouseMove(button, QPoint(30, 12));
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(30, 12));
        // The left button is reported as 1 and the position in button coordinates. The pressed
        // look holds through mouseUp and into clicked, where the true from shows prints as 1.
        QCOMPARE(steps, QStringList({u"down 1 30,12 look 3"_s, u"up look 3"_s, u"click look 3 shows pressed 1"_s}));
        QCOMPARE(button->look(), 1);
        // The next move over the button shows the hover look again.
        QTest::mouseMove(button, QPoint(31, 12));
        QCOMPARE(button->look(), 2);
    }

    void clickOutsideOrWithAnotherButtonIsNoClick()
    {
        auto window = makeWindow();
        QVERIFY(window);
        Command *button = window->button;
        QSignalSpy downs(button, &Command::mouseDown);
        QSignalSpy ups(button, &Command::mouseUp);
        QSignalSpy clicks(button, &Command::clicked);
        // A right click raises down and up but no click.
        QTest::mouseClick(button, Qt::RightButton, {}, QPoint(30, 12));
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 12));
        // x 150 lies beyond the 97-wide button, so the pressed look is dropped while the pointer
        // is outside. The release there ends the press with an up but no click.
        QTest::mouseMove(button, QPoint(150, 12));
        QCOMPARE(button->look(), 1);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(150, 12));
        // One down and one up come from the right click, and one of each from the left press.
        QCOMPARE(downs.size(), 2);
        QCOMPARE(ups.size(), 2);
        QCOMPARE(clicks.size(), 0);
    }

    void doubleClickRaisesOneDownAndOneClick()
    {
        auto window = makeWindow();
        QVERIFY(window);
        Command *button = window->button;
        QSignalSpy downs(button, &Command::mouseDown);
        QSignalSpy ups(button, &Command::mouseUp);
        QSignalSpy clicks(button, &Command::clicked);
        // As the desktop delivers a double-click: down, up, double-click, up; no second press.
        const QPoint at(30, 12);
        // The events are sent straight to the button, so it receives exactly this sequence, with
        // no pointer in between.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                        QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            // The press and the double-click report the left button held; each release reports
            // nothing held.
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, at, button->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(button, &event);
        }
        // The double-click raises no second down, each release raises an up, and the whole
        // sequence yields just one click.
        QCOMPARE(downs.size(), 1);
        QCOMPARE(ups.size(), 2);
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(button->look(), 1);
    }

    void clickThatHidesTheWindowLeavesTheNormalLook()
    {
        auto window = makeWindow();
        QVERIFY(window);
        Command *button = window->button;
        // The host hides from inside the click handler, while the button is still handling the
        // release.
        connect(button, &Command::clicked, &window->host, &QWidget::hide);
        QTest::mouseMove(button, QPoint(30, 12));
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(30, 12));
        QVERIFY(!window->host.isVisible());
        // Even when hidden mid-click, the button ends with the normal look, not pressed or hover.
        QCOMPARE(button->look(), 1);
        QVERIFY(shows(button, 1));
    }

    void clickThatDeletesTheButtonIsSafe()
    {
        auto window = makeWindow();
        QVERIFY(window);
        QPointer<Command> button = window->button;
        // The lambda deletes the button through the guarded pointer while clicked is being
        // emitted. QPointer clears itself on deletion, which the last check reads.
        connect(button, &Command::clicked, button, [&] { delete button.data(); });
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(30, 12));
        QVERIFY(!button);
    }
};

// Creates the application object that widgets need and runs each private slot in turn, with data
// functions feeding their rows.
QTEST_MAIN(TstCommand)
#include "tst_command.moc"
