/*
 * Exercises the AniGIF control against GIFs built by GifSamples. The tests cover loading from a
 * file, from bytes and over HTTP through a fixture, the clamping of its properties, frame timing
 * and loop counting, the Action commands, the scaling and mirroring modes, export, palettes,
 * stored properties and mouse signals. Most tests call tick() by hand instead of waiting on the
 * timer, so frame order and counts are exact. timerAdvancesTheFrames and remoteLoading wait on the
 * event loop, and the tests that show a host window wait for it to be exposed before drawing.
 */
#include "anigif.h"
#include "gifsamples.h"
#include "httpfixture.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace GifSamples;
using namespace Qt::StringLiterals;

namespace {

// A bar like the updater's: 414 x 16, columns coloured by position so a cut shows where it falls,
// transparent corners, two frames.
QByteArray barPicture()
{
    // Two frames of 414 x 16. Each column's colour index is 1 + (x / 100 + n) % 3. In frame 1 (n =
    // 0), columns 0-99 are red, 100-199 green, 200-299 blue, 300-399 red and 400-413 green. Frame
    // 2 moves every band on by one colour.
    QList<GifEncoder::Frame> frames;
    for (int n = 0; n < 2; ++n) {
        QImage image = indexes(414, 16, {kRed});
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 414; ++x)
                image.scanLine(y)[x] = uchar((x < 2 && y < 2) ? kClear : 1 + (x / 100 + n) % 3);
        }
        // Disposal 1, with no offset and no delay.
        frames.append(frame(image, 0, 0, 0, 1));
    }
    // A loop count of 0.
    return animation({414, 16}, frames, 0);
}

QRgb at(const QImage &image, int x, int y)
{
    // Converts first, so that pixel() gives ARGB with alpha whatever the image's format.
    return image.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

} // namespace

class TestAniGif : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadingTakesThePicturesOwnLoops();
    void failedLoadLeavesTheControlEmpty_data();
    void failedLoadLeavesTheControlEmpty();
    void propertiesKeepTheirRanges_data();
    void propertiesKeepTheirRanges();
    void frameStaysMaxOfDelayAndMinimum_data();
    void frameStaysMaxOfDelayAndMinimum();
    void timerAdvancesTheFrames();
    void loopsEndOnFrameOneOnce();
    void oneFrameNeverAnimates();
    void delayedModesDoNotStartByThemselves();
    void actionCommands_data();
    void actionCommands();
    void hidingPausesAndShowingResumes();
    void modeZeroCutsAtTheControlsWidth();
    void scalingModesSizeTheControl_data();
    void scalingModesSizeTheControl();
    void mirroringFlipsThePicture();
    void exportDecodesToTheSamePixels_data();
    void exportDecodesToTheSamePixels();
    void palettesReadAndWrite();
    void remoteLoading_data();
    void remoteLoading();
    void propertiesKeptWithTheHost();
    void mouseReachesTheHost();
};

void TestAniGif::loadingTakesThePicturesOwnLoops()
{
    AniGIF control;
    // -1 before anything is loaded.
    QCOMPARE(control.LoopsRemaining(), -1);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"three.gif"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Three solid frames of 5 x 3, whose picture asks for 4 loops.
    file.write(solidFrames(3, 5, 3, 0, 4));
    file.close();

    QVERIFY(control.LoadAnimatedGIF_File(path));
    QCOMPARE(control.FrameCount(), 3);
    QCOMPARE(control.ActualWidth(), 5);
    QCOMPARE(control.ActualHeight(), 3);
    // The picture's loop count becomes both Loops and the remaining count.
    QCOMPARE(control.Loops(), 4);
    QCOMPARE(control.LoopsRemaining(), 4);
    // Frames are numbered from 1. A loaded animation starts on frame 1 and is running (Action 1).
    QCOMPARE(control.currentFrame(), 1);
    QCOMPARE(control.Action(), 1);
    // The control keeps the bytes it was given, unchanged.
    QCOMPARE(control.gifBytes(), solidFrames(3, 5, 3, 0, 4));
}

void TestAniGif::failedLoadLeavesTheControlEmpty_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not a GIF") << QByteArray("<html>not found</html>");
    // Two good frames with the last three bytes cut off.
    QTest::newRow("truncated") << solidFrames(2).chopped(3);
}

void TestAniGif::failedLoadLeavesTheControlEmpty()
{
    QFETCH(QByteArray, bytes);
    AniGIF control;
    // A good picture is loaded first, so the test shows that a failed load clears what was already
    // there.
    QVERIFY(control.LoadAnimatedGIF_Array(solidFrames(2)));
    QCOMPARE(control.Action(), 1);

    QVERIFY(!control.LoadAnimatedGIF_Array(bytes));
    QCOMPARE(control.FrameCount(), 0);
    // A failed load leaves Action 0, frame 0, no timer and no picture bytes.
    QCOMPARE(control.Action(), 0);
    QCOMPARE(control.currentFrame(), 0);
    QVERIFY(!control.isTimerRunning());
    QVERIFY(control.AnimatedGIF().isEmpty());
    // A file that does not exist also fails.
    QVERIFY(!control.LoadAnimatedGIF_File(u"/nonexistent/picture.gif"_s));
}

void TestAniGif::propertiesKeepTheirRanges_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");

    // MinFrameDelay is clamped to 10..32700. Loops keeps the magnitude, so -3 becomes 3. Stretch
    // outside 0..4, Mirrored outside 0..3 and DelayAnimation above 3 leave the default (1, 0 and
    // 1), and a negative DelayAnimation becomes 1.
    QTest::newRow("delay 5 is 10") << u"MinFrameDelay"_s << 5 << 10;
    QTest::newRow("delay 120 stays") << u"MinFrameDelay"_s << 120 << 120;
    QTest::newRow("delay 40000 is 32700") << u"MinFrameDelay"_s << 40000 << 32700;
    QTest::newRow("negative loops") << u"Loops"_s << -3 << 3;
    QTest::newRow("stretch 5 ignored") << u"Stretch"_s << 5 << 1;
    QTest::newRow("stretch -1 ignored") << u"Stretch"_s << -1 << 1;
    QTest::newRow("mirror 4 ignored") << u"Mirrored"_s << 4 << 0;
    QTest::newRow("delay mode 4 ignored") << u"DelayAnimation"_s << 4 << 1;
    QTest::newRow("delay mode -1 is 1") << u"DelayAnimation"_s << -1 << 1;
    QTest::newRow("delay mode 3") << u"DelayAnimation"_s << 3 << 3;
}

void TestAniGif::propertiesKeepTheirRanges()
{
    QFETCH(QString, property);
    QFETCH(int, value);
    QFETCH(int, expected);

    AniGIF control;
    // Maps each property name to its setter and getter, so that one data table drives every
    // property.
    const QHash<QString, std::pair<std::function<void(int)>, std::function<int()>>> access{
        {u"MinFrameDelay"_s,
         {[&](int v) { control.setMinFrameDelay(v); },
          [&] {
              return control.MinFrameDelay();
          }}},
        {u"Loops"_s,
         {[&](int v) { control.setLoops(v); },
          [&] {
              return control.Loops();
          }}},
        {u"Stretch"_s,
         {[&](int v) { control.setStretch(v); },
          [&] {
              return control.Stretch();
          }}},
        {u"Mirrored"_s,
         {[&](int v) { control.setMirrored(v); },
          [&] {
              return control.Mirrored();
          }}},
        {u"DelayAnimation"_s,
         {[&](int v) { control.setDelayAnimation(v); },
          [&] {
              return control.DelayAnimation();
          }}},
    };
    access[property].first(value);
    QCOMPARE(access[property].second(), expected);
}

void TestAniGif::frameStaysMaxOfDelayAndMinimum_data()
{
    QTest::addColumn<int>("delay"); // hundredths of a second
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("shown"); // milliseconds

    // The time shown is the largest of the delay × 10 ms, the floor and 10 ms. For example, delay
    // 2 is 20 ms, below the floor of 50, so 50. A floor of 1 is clamped to 10, so no delay gives
    // 10.
    QTest::newRow("no delay, default floor") << 0 << 50 << 50;
    QTest::newRow("20 ms under the default floor") << 2 << 50 << 50;
    QTest::newRow("120 ms") << 12 << 50 << 120;
    QTest::newRow("no delay, lowest floor") << 0 << 1 << 10;
    QTest::newRow("raised floor") << 12 << 300 << 300;
}

void TestAniGif::frameStaysMaxOfDelayAndMinimum()
{
    QFETCH(int, delay);
    QFETCH(int, minimum);
    QFETCH(int, shown);

    AniGIF control;
    control.setMinFrameDelay(minimum);
    // Frame 1 has the delay under test, frame 2 one of 700 ms.
    const QByteArray gif =
        animation({2, 2}, {frame(indexes(2, 2, {kRed}), 0, 0, delay), frame(indexes(2, 2, {kGreen}), 0, 0, 70)});
    QVERIFY(control.LoadAnimatedGIF_Array(gif));
    QVERIFY(control.isTimerRunning());
    // The interval set for frame 1 when the picture loads.
    QCOMPARE(control.timerInterval(), shown);
    control.tick();
    QCOMPARE(control.currentFrame(), 2);
    // Frame 2's 70 hundredths are 700 ms. None of these floors is higher, so 700 is expected in
    // every row.
    QCOMPARE(control.timerInterval(), std::max(700, std::max(minimum, 10)));
    QVERIFY(control.isTimerRunning());
    control.tick();
    // A second tick wraps back to frame 1, and its interval comes back too.
    QCOMPARE(control.timerInterval(), shown);
}

void TestAniGif::timerAdvancesTheFrames()
{
    AniGIF control;
    // A 10 ms floor with zero delays lets one pass over three frames finish well within the 5 s
    // wait.
    control.setMinFrameDelay(10);
    // One loop, so LoopsEnded follows the first wrap.
    QVERIFY(control.LoadAnimatedGIF_Array(solidFrames(3, 4, 2, 0, 1)));
    QSignalSpy ended(&control, &AniGIF::LoopsEnded);
    QVERIFY(ended.wait(5000));
    // The animation ends stopped, back on frame 1.
    QCOMPARE(control.currentFrame(), 1);
    QCOMPARE(control.Action(), 0);
}

void TestAniGif::loopsEndOnFrameOneOnce()
{
    AniGIF control;
    QSignalSpy ended(&control, &AniGIF::LoopsEnded);
    QVERIFY(control.LoadAnimatedGIF_Array(solidFrames(3, 4, 2, 0, 2)));
    QCOMPARE(control.Loops(), 2);

    QList<int> frames;
    QList<int> remaining;
    // Six ticks from frame 1 with 2 loops. The first wrap drops the remaining count to 1. The
    // second wrap ends the animation, emits LoopsEnded once and restores the count to 2 for the
    // next start.
    for (int n = 0; n < 6; ++n) {
        QCOMPARE(control.Action(), 1);
        control.tick();
        frames.append(control.currentFrame());
        remaining.append(control.LoopsRemaining());
    }
    QCOMPARE(frames, QList<int>({2, 3, 1, 2, 3, 1}));
    QCOMPARE(remaining, QList<int>({2, 2, 1, 1, 1, 2}));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(control.Action(), 0);
    QVERIFY(!control.isTimerRunning());

    // A stopped animation starts over for another two passes.
    control.setAction(1);
    QCOMPARE(control.Action(), 1);
    QVERIFY(control.isTimerRunning());

    // A count lowered below the passes already run ends the animation at the next wrap.
    control.setLoops(5);
    // Six ticks make two wraps under a count of 5. Lowering the count to 1 then ends the animation
    // at the next wrap, three ticks later, on frame 1.
    for (int n = 0; n < 6; ++n)
        control.tick();
    control.setLoops(1);
    for (int n = 0; n < 3; ++n)
        control.tick();
    QCOMPARE(ended.count(), 2);
    QCOMPARE(control.Action(), 0);
    QCOMPARE(control.currentFrame(), 1);
}

void TestAniGif::oneFrameNeverAnimates()
{
    AniGIF control;
    // A single frame loads stopped, and a start command leaves it stopped.
    QVERIFY(control.LoadAnimatedGIF_Array(solidFrames(1)));
    QCOMPARE(control.FrameCount(), 1);
    QCOMPARE(control.Action(), 0);
    control.setAction(1);
    QCOMPARE(control.Action(), 0);
    QVERIFY(!control.isTimerRunning());
}

void TestAniGif::delayedModesDoNotStartByThemselves()
{
    AniGIF control;
    // Mode 2 loads stopped, yet an explicit start still works.
    control.setDelayAnimation(2);
    QVERIFY(control.LoadAnimatedGIF_Array(solidFrames(3)));
    QCOMPARE(control.Action(), 0);
    QVERIFY(!control.isTimerRunning());
    control.setAction(1);
    QCOMPARE(control.Action(), 1);
}

void TestAniGif::actionCommands_data()
{
    QTest::addColumn<QString>("steps"); // a digit is an Action command, t a tick of the timer
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("timer");

    // Each row starts from three frames on frame 1, running. "tt2" pauses on frame 3. "tt0" stops
    // and goes back to frame 1. "tt3" steps past frame 3 to frame 1 and pauses. "tt4" restarts
    // from frame 1. 9 is not a command and is ignored.
    QTest::newRow("running") << u""_s << 1 << 1 << true;
    QTest::newRow("pause keeps the frame") << u"tt2"_s << 3 << 2 << false;
    QTest::newRow("start after pause") << u"t21"_s << 2 << 1 << true;
    QTest::newRow("start while running does nothing") << u"t1"_s << 2 << 1 << true;
    QTest::newRow("stop goes to frame 1") << u"tt0"_s << 1 << 0 << false;
    QTest::newRow("pause while stopped does nothing") << u"t02"_s << 1 << 0 << false;
    QTest::newRow("step advances and pauses") << u"3"_s << 2 << 2 << false;
    QTest::newRow("step after the last frame") << u"tt3"_s << 1 << 2 << false;
    QTest::newRow("restart") << u"tt4"_s << 1 << 1 << true;
    QTest::newRow("out of range ignored") << u"t9"_s << 2 << 1 << true;
}

void TestAniGif::actionCommands()
{
    QFETCH(QString, steps);
    QFETCH(int, frame);
    QFETCH(int, action);
    QFETCH(bool, timer);

    AniGIF control;
    QVERIFY(control.LoadAnimatedGIF_Array(solidFrames(3)));
    // The steps run in order against one freshly loaded control.
    for (const QChar step : steps) {
        if (step == u't')
            control.tick();
        else
            control.setAction(step.digitValue());
    }
    QCOMPARE(control.currentFrame(), frame);
    QCOMPARE(control.Action(), action);
    QCOMPARE(control.isTimerRunning(), timer);
}

void TestAniGif::hidingPausesAndShowingResumes()
{
    QWidget host;
    auto *control = new AniGIF(&host);
    QVERIFY(control->LoadAnimatedGIF_Array(solidFrames(3)));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    control->tick();
    // Hiding the control pauses it on its current frame, 2.
    control->hide();
    QCOMPARE(control->Action(), 2);
    QVERIFY(!control->isTimerRunning());
    QCOMPARE(control->currentFrame(), 2);
    // Showing it again resumes from frame 2, not from frame 1.
    control->show();
    QCOMPARE(control->Action(), 1);
    QVERIFY(control->isTimerRunning());
    QCOMPARE(control->currentFrame(), 2);
}

void TestAniGif::modeZeroCutsAtTheControlsWidth()
{
    QWidget host;
    host.resize(700, 40);
    // A coloured label under the control shows through wherever nothing is drawn.
    auto *track = new QLabel(&host);
    track->setAutoFillBackground(true);
    track->setPalette(QPalette(QColor(0x20, 0x40, 0x60)));
    track->setGeometry(0, 0, 414, 16);
    auto *control = new AniGIF(&host);
    // Mode 0 draws the picture at its natural size.
    control->setStretch(0);
    QVERIFY(control->LoadAnimatedGIF_Array(barPicture()));
    control->setGeometry(0, 0, 414, 16);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const QImage full = control->snapshot();
    // Narrowing the control to 200 keeps the left 200 columns unchanged rather than scaling them.
    control->resize(200, 16);
    QCOMPARE(control->size(), QSize(200, 16));
    const QImage cut = control->snapshot();
    QCOMPARE(cut.size(), QSize(200, 16));
    QCOMPARE(cut, full.copy(0, 0, 200, 16));
    QCOMPARE(at(cut, 150, 8), kPalette[kGreen]); // columns 100-199 of frame 1
    QCOMPARE(qAlpha(at(cut, 0, 0)), 0);          // the corner shows what lies beneath
    QCOMPARE(control->scaleX(), 1.0f);

    // On the window the track beneath shows past the cut and through the transparent corner.
    const QImage window = host.grab().toImage();
    // Column 300 lies past the 200-wide control, so the label shows there.
    QCOMPARE(at(window, 300, 8), qRgb(0x20, 0x40, 0x60));
    QCOMPARE(at(window, 0, 0), qRgb(0x20, 0x40, 0x60));
    QCOMPARE(at(window, 150, 8), kPalette[kGreen]);

    // In mode 0, a size larger than the picture is cut back to 414 x 16.
    control->resize(600, 40);
    QCOMPARE(control->size(), QSize(414, 16));
    QCOMPARE(control->snapshot(), full);

    // An offset shifts what is drawn; the cut stays at the control's edge.
    control->setOffsetX(10);
    // With an offset of 10, column 110 of the snapshot shows what column 100 showed before.
    QCOMPARE(at(control->snapshot(), 110, 8), at(full, 100, 8));
}

void TestAniGif::scalingModesSizeTheControl_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("given");
    QTest::addColumn<QSize>("taken");
    QTest::addColumn<float>("sx");
    QTest::addColumn<float>("sy");

    // The picture is 40 x 20.
    QTest::newRow("1 enlarges keeping the aspect") << 1 << QSize(100, 100) << QSize(100, 50) << 2.5f << 2.5f;
    QTest::newRow("1 shrinks keeping the aspect") << 1 << QSize(20, 100) << QSize(20, 10) << 0.5f << 0.5f;
    QTest::newRow("2 fills") << 2 << QSize(100, 100) << QSize(100, 100) << 2.5f << 5.0f;
    QTest::newRow("3 never enlarges") << 3 << QSize(100, 100) << QSize(40, 20) << 1.0f << 1.0f;
    QTest::newRow("3 shrinks") << 3 << QSize(20, 100) << QSize(20, 10) << 0.5f << 0.5f;
    QTest::newRow("4 takes the picture's size") << 4 << QSize(7, 7) << QSize(40, 20) << 1.0f << 1.0f;
    QTest::newRow("0 never larger") << 0 << QSize(100, 10) << QSize(40, 10) << 1.0f << 1.0f;
}

void TestAniGif::scalingModesSizeTheControl()
{
    QFETCH(int, mode);
    QFETCH(QSize, given);
    QFETCH(QSize, taken);
    QFETCH(float, sx);
    QFETCH(float, sy);

    QWidget host;
    host.resize(300, 300);
    auto *control = new AniGIF(&host);
    QVERIFY(control->LoadAnimatedGIF_Array(solidFrames(2, 40, 20)));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    control->setStretch(mode);
    control->resize(given);
    QCOMPARE(control->size(), taken);
    QCOMPARE(control->scaleX(), sx);
    QCOMPARE(control->scaleY(), sy);
    // The bottom-right pixel is red, the colour of the first solid frame, at every size.
    QCOMPARE(at(control->snapshot(), taken.width() - 1, taken.height() - 1), kPalette[kRed]);
    QCOMPARE(control->Action(), 1); // a new mode keeps the animation running
}

void TestAniGif::mirroringFlipsThePicture()
{
    AniGIF control;
    control.setDelayAnimation(0);
    QVERIFY(control.LoadAnimatedGIF_Array(animation({3, 2}, {frame(indexes(3, 2,
                                                                           {kRed, kGreen, kBlue, //
                                                                            kBlue, kBlue, kBlue}))})));
    control.resize(3, 2);
    // Mode 4 sizes the control to the picture, 3 x 2.
    control.setStretch(4);
    QCOMPARE(at(control.snapshot(), 0, 0), kPalette[kRed]);
    // Mirror 1 flips left and right, so the top row of red, green, blue reads blue, green, red.
    control.setMirrored(1);
    QCOMPARE(at(control.snapshot(), 0, 0), kPalette[kBlue]);
    QCOMPARE(at(control.snapshot(), 2, 0), kPalette[kRed]);
    // Mirror 3 flips both ways, putting red at the bottom right.
    control.setMirrored(3);
    QCOMPARE(at(control.snapshot(), 2, 1), kPalette[kRed]);
    // Mirror 2 flips top and bottom, putting red at the bottom left.
    control.setMirrored(2);
    QCOMPARE(at(control.snapshot(), 0, 1), kPalette[kRed]);
    // The export carries the flip: Qt's reader also finds red at (0, 1).
    QCOMPARE(readWithQt(control.AnimatedGIF()).pixel(0, 1), kPalette[kRed]);
}

void TestAniGif::exportDecodesToTheSamePixels_data()
{
    QTest::addColumn<int>("frame");
    QTest::newRow("frame 1") << 1;
    QTest::newRow("frame 2, with transparency") << 2;
}

void TestAniGif::exportDecodesToTheSamePixels()
{
    QFETCH(int, frame);
    AniGIF control;
    // Frame 1 fills 5 x 3 with blue and has no transparent index (-1). Frame 2 is 3 x 2 at (1, 1),
    // with index 0 transparent.
    const QByteArray gif =
        animation({5, 3}, {GifSamples::frame(indexes(5, 3, {kBlue}), 0, 0, 0, 0, -1),
                           GifSamples::frame(indexes(3, 2, {kRed, kClear, kGreen, kGreen, kRed, kClear}), 1, 1)});
    QVERIFY(control.LoadAnimatedGIF_Array(gif));
    // Ticks forward to the frame under test.
    for (int n = 1; n < frame; ++n)
        control.tick();

    // The export is checked against GifAnimation's own decode of that frame. Alpha must match
    // everywhere, and colour only where a pixel is not fully transparent.
    const QImage exported = readWithQt(control.AnimatedGIF());
    GifAnimation reference;
    QVERIFY(reference.load(gif, true));
    const QImage own = reference.frameImage(frame).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(exported.size(), own.size());
    for (int y = 0; y < own.height(); ++y) {
        for (int x = 0; x < own.width(); ++x) {
            QCOMPARE(qAlpha(exported.pixel(x, y)), qAlpha(own.pixel(x, y)));
            if (qAlpha(own.pixel(x, y)))
                QCOMPARE(exported.pixel(x, y), own.pixel(x, y));
        }
    }
}

void TestAniGif::palettesReadAndWrite()
{
    AniGIF control;
    QList<quint32> entries;
    // With nothing loaded there is no palette.
    QVERIFY(!control.GetPalette(0, entries));
    QVERIFY(control.LoadAnimatedGIF_Array(solidFrames(2, 2, 2)));
    QVERIFY(control.GetPalette(0, entries));
    // Index 0 is the global palette: the four kPalette colours as 0xRRGGBB.
    QCOMPARE(entries, QList<quint32>({0xff00ff, 0xff0000, 0x00ff00, 0x0000ff}));
    QVERIFY(!control.GetPalette(1, entries)); // frame 1 has no palette of its own
    QVERIFY(!control.GetPalette(-1, entries));
    QVERIFY(!control.GetPalette(3, entries));

    control.resize(2, 2);
    // Writing two entries replaces only those. Entry 1 (red) becomes 0x123456, which the solid red
    // first frame then shows, and the palette keeps all 4 entries.
    QVERIFY(control.SetPalette(0, {0xff00ff, 0x123456}));
    QCOMPARE(at(control.snapshot(), 0, 0), qRgb(0x12, 0x34, 0x56));
    QVERIFY(control.GetPalette(0, entries));
    QCOMPARE(entries.size(), 4);
}

void TestAniGif::remoteLoading_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("frames");

    // Three solid frames of 7 x 5. Rows that complete expect that size.
    const QByteArray good = solidFrames(3, 7, 5);
    QTest::newRow("a picture") << 200 << good << false << true << 3;
    QTest::newRow("cancelled") << 200 << good << true << true << 0;
    QTest::newRow("not a GIF") << 200 << QByteArray("<html><body>hello there</body></html>") << false << false << 0;
    // Ten bytes that begin like a GIF but are too short to hold a picture.
    QTest::newRow("too short") << 200 << QByteArray("GIF89a\x07\0\x05\0", 10) << false << false << 0;
    QTest::newRow("error status") << 404 << good << false << false << 0;
    // The first 40 bytes. The download completes and reports the size, but loading the picture
    // then fails.
    QTest::newRow("GIF header, broken inside") << 200 << good.left(40) << false << true << 0;
    // The good picture followed by kMaxRemoteBytes more bytes, which is past the bound.
    QTest::newRow("larger than the bound")
        << 200 << good + QByteArray(AniGIF::kMaxRemoteBytes, '\0') << false << false << 0;
}

void TestAniGif::remoteLoading()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, cancel);
    QFETCH(bool, complete);
    QFETCH(int, frames);

    HttpFixture server([&](const QString &) { return HttpFixture::Reply{status, body, "image/gif"}; });
    AniGIF control;
    QSignalSpy failed(&control, &AniGIF::RemoteLoadFailure);
    QList<QSizeF> sizes;
    // The handler may set *Cancel to drop the picture once its size is known.
    connect(&control, &AniGIF::RemoteLoadComplete, this, [&](float w, float h, bool *Cancel) {
        sizes.append(QSizeF(w, h));
        *Cancel = cancel;
    });
    control.LoadAnimatedGIF_Remote(server.baseUrl() + u"bar.gif"_s);
    // Waits for either outcome, then a little longer, so that a late second signal would still be
    // counted.
    QTRY_VERIFY(failed.count() + sizes.size() > 0);
    QTest::qWait(20);

    QCOMPARE(sizes.size(), complete ? 1 : 0);
    if (complete)
        QCOMPARE(sizes.first(), QSizeF(7, 5));
    // A completed download that loads no frames without being cancelled must report exactly one
    // failure. A cancelled one reports none.
    const bool loadFails = complete && !cancel && frames == 0;
    QCOMPARE(failed.count(), (complete && !loadFails) ? 0 : 1);
    QCOMPARE(control.FrameCount(), frames);
    // Exactly one request, for the path that was asked for.
    QCOMPARE(server.requests(), QStringList{u"/bar.gif"_s});
}

void TestAniGif::propertiesKeptWithTheHost()
{
    AniGIF fresh;
    // A control with nothing loaded stores nothing.
    QVERIFY(fresh.writeProperties().isEmpty());

    AniGIF control;
    QVERIFY(control.LoadAnimatedGIF_Array(solidFrames(3, 4, 2, 0, 5)));
    control.setStretch(0);
    control.setLoops(2);
    control.setMirrored(1);
    const QVariantMap stored = control.writeProperties();
    // Exactly these four keys are stored. The default delay mode and the frame floor are not among
    // them.
    QCOMPARE(QSet<QString>(stored.keyBegin(), stored.keyEnd()),
             QSet<QString>({u"GIF"_s, u"Stretch"_s, u"Loops"_s, u"Mirror"_s}));

    // Names in any case; the stored count wins over the picture's 5; a stored -1 delay mode is 1.
    QVariantMap lower;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        lower.insert(it.key().toLower(), it.value());
    lower.insert(u"delayload"_s, -1);
    AniGIF copy;
    copy.readProperties(lower);
    QCOMPARE(copy.FrameCount(), 3);
    QCOMPARE(copy.Stretch(), 0);
    QCOMPARE(copy.Loops(), 2);
    QCOMPARE(copy.Mirrored(), 1);
    QCOMPARE(copy.DelayAnimation(), 1);
    // Once read back, the picture is loaded and running.
    QCOMPARE(copy.Action(), 1);

    // Without a stored count, the picture's own 5 applies.
    lower.remove(u"loops"_s);
    copy.readProperties(lower);
    QCOMPARE(copy.Loops(), 5);
}

void TestAniGif::mouseReachesTheHost()
{
    QWidget host;
    host.resize(100, 50);
    auto *control = new AniGIF(&host);
    QVERIFY(control->LoadAnimatedGIF_Array(solidFrames(2, 40, 20)));
    control->setGeometry(10, 10, 40, 20);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QSignalSpy clicks(control, &AniGIF::click);
    QSignalSpy downs(control, &AniGIF::MouseDown);
    QSignalSpy ups(control, &AniGIF::MouseUp);
    // A transparent pixel is hit as well as any other.
    QTest::mouseClick(control, Qt::LeftButton, Qt::ShiftModifier, QPoint(3, 4));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(downs.count(), 1);
    // MouseDown carries button 1 for the left button, 1 for shift, and x and y as floats.
    QCOMPARE(downs.first(), QVariantList({1, 1, 3.0f, 4.0f}));
    QCOMPARE(ups.count(), 1);

    // A right click sends MouseDown with button 2 but no click.
    QTest::mouseClick(control, Qt::RightButton, {}, QPoint(3, 4));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(downs.last().at(0).toInt(), 2);

    // A disabled control sends no click.
    control->setEnabled(false);
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(3, 4));
    QCOMPARE(clicks.count(), 1);
}

QTEST_MAIN(TestAniGif)
#include "tst_anigif.moc"
