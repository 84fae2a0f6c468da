/*
 * Tests the VistaForm frame worn by a borderless host window. Each test builds a Host through
 * makeHost, then checks the parts' geometry at three window sizes, the painted border colours,
 * closing and minimising through the face buttons, and the hover faces. It also covers title
 * drags, the mouse and key signals the frame forwards, and edge resizing, which only the exact
 * text "True" in the host's MoveEnable box allows. Host counts close events and can refuse them or
 * run a hook inside one. Helpers convert between frame, part and global coordinates so presses
 * land on whichever child lies under a point, as real pointer input would.
 */
#include "skin.h"
#include "vistaform.h"
#include "vistaparts.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A window wearing the frame, as the programs' windows do: borderless, a hidden "MoveEnable" box.
class Host : public QWidget
{
public:
    // The title and the MoveEnable box are in place before the frame is made. The host ends up at
    // the given size and frameless, as partsSitInTheirPlaces checks.
    Host(QSize size, const QString &moveEnable)
    {
        setWindowTitle(u"환경설정"_s);
        VistaForm::addMoveEnable(this, moveEnable);
        move(100, 80);
        frame = new VistaForm(this, size);
        show();
    }

    VistaForm *frame;
    // Counts closeEvent calls, including refused ones and any re-entered from whileClosing.
    int closes = 0;
    // When set, every close is refused and the window stays shown.
    bool refuse = false;
    // Runs inside closeEvent before the accept decision, so a test can click again mid-close.
    std::function<void()> whileClosing;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closes;
        if (whileClosing)
            whileClosing();
        event->setAccepted(!refuse);
    }
};

// 298 by 332 is the settings row's size; "False" leaves the edges inert.
std::unique_ptr<Host> makeHost(QSize size = {298, 332}, const QString &moveEnable = u"False"_s)
{
    auto host = std::make_unique<Host>(size, moveEnable);
    if (!QTest::qWaitForWindowExposed(host.get()))
        return nullptr;
    return host;
}

QPoint placeIn(const QWidget *part, const VistaForm *frame)
{
    // The part's top-left corner in frame coordinates, through any panels that lie between the
    // two.
    return part->mapTo(frame, QPoint(0, 0));
}

// Presses at `pos` (frame coordinates) on whatever part lies there, as the pointer would.
QWidget *pressAt(VistaForm *frame, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    // childAt gives the deepest child under the point. Where there is none, the press goes to the
    // frame itself, so edge zones receive it where a real pointer would land.
    QWidget *target = frame->childAt(pos);
    if (!target)
        target = frame;
    // The press is given in the target's own coordinates, so a target nested in a panel still
    // receives the right spot.
    QTest::mousePress(target, button, {}, target->mapFrom(frame, pos));
    return target;
}

// Moves the held pointer to `global` over `target`, the part the press landed on.
void dragTo(QWidget *target, QPoint global)
{
    // The global point is turned into target coordinates, which may lie outside the target, as in
    // a drag past the part's edge.
    QTest::mouseMove(target, target->mapFromGlobal(global));
}

// Sends the pointer to `pos` of `widget` with no button held, so enter and leave follow.
void hoverTo(QWidget *widget, QPoint pos)
{
    QTest::mouseMove(widget, pos);
}

} // namespace

class TstVistaForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void partsSitInTheirPlaces_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("minimiseX");
        QTest::addColumn<int>("closeX");
        // closeX is width − 37, the close face's width, and minimiseX is width − 69. So 298 gives
        // 261 and 229, and the 31-wide minimise face ends at 260, one pixel short of close.
        QTest::newRow("settings") << QSize(298, 332) << 229 << 261;
        QTest::newRow("login") << QSize(398, 281) << 329 << 361;
        QTest::newRow("bus") << QSize(454, 428) << 385 << 417;
    }
    void partsSitInTheirPlaces()
    {
        QFETCH(QSize, size);
        QFETCH(int, minimiseX);
        QFETCH(int, closeX);
        auto host = makeHost(size);
        QVERIFY(host);
        VistaForm *frame = host->frame;
        QCOMPARE(host->size(), size);
        // The frame fills the host exactly, from its origin.
        QCOMPARE(frame->geometry(), QRect(QPoint(0, 0), size));
        QVERIFY(host->windowFlags() & Qt::FramelessWindowHint);

        QCOMPARE(placeIn(frame->minimiseButton(), frame), QPoint(minimiseX, 0));
        QCOMPARE(frame->minimiseButton()->size(), QSize(31, 26));
        QCOMPARE(placeIn(frame->closeButton(), frame), QPoint(closeX, 0));
        QCOMPARE(frame->closeButton()->size(), QSize(37, 29));
        // The panel holding both faces is 69 wide and 29 high against the right edge, and the
        // title bar spans the full width at the same height.
        QCOMPARE(frame->buttonPanel()->geometry(), QRect(size.width() - 69, 0, 69, 29));
        QCOMPARE(frame->titleBar()->geometry(), QRect(0, 0, size.width(), 29));
        QCOMPARE(placeIn(frame->captionLabel(), frame), QPoint(8, 8));
        QCOMPARE(frame->captionLabel()->text(), u"환경설정"_s);
        // The margins are 6 left and right, 34 top and 7 bottom. For 298 by 332 the inner rect is
        // (6, 34, 286, 291), whose last column is w − 7 and last row h − 8.
        QCOMPARE(frame->innerRect(), QRect(6, 34, size.width() - 12, size.height() - 41));

        const QImage shot = frame->grab().toImage();
        const int w = size.width();
        const int h = size.height();
        const QRgb black = qRgb(0, 0, 0);
        // The outer edge is black on all four sides, including the right edge at y 10, which lies
        // under the button panel.
        for (QPoint p : {QPoint(0, 100), QPoint(w - 1, 100), QPoint(100, h - 1), QPoint(100, 0), QPoint(w - 1, 10)})
            QCOMPARE(shot.pixel(p), black);
        // The inner rect's outermost pixels are grey 192 on each side, and the band just outside
        // it, at x 3, y 31 and y h − 7, is 224.
        QCOMPARE(shot.pixel(6, 100), qRgb(192, 192, 192));
        QCOMPARE(shot.pixel(w - 7, 100), qRgb(192, 192, 192));
        QCOMPARE(shot.pixel(100, 34), qRgb(192, 192, 192));
        QCOMPARE(shot.pixel(100, h - 8), qRgb(192, 192, 192));
        QCOMPARE(shot.pixel(3, 100), qRgb(224, 224, 224));
        QCOMPARE(shot.pixel(100, 31), qRgb(224, 224, 224));
        QCOMPARE(shot.pixel(100, h - 7), qRgb(224, 224, 224));
        // At row 27, the title shows the title strip's column-0 pixel even at x 100.
        QCOMPARE(shot.pixel(100, 27), Skin::titleStrip().pixel(0, 27));
    }

    void frameFollowsTheHostsCaption()
    {
        auto host = makeHost();
        QVERIFY(host);
        VistaForm *frame = host->frame;
        host->setWindowTitle(u"버스"_s);
        // The frame's ref property reads empty.
        QCOMPARE(frame->property("ref").toString(), QString());
        QCOMPARE(frame->captionLabel()->text(), u"버스"_s);
        // setProperty returns true only for a declared, writable property, yet writing it leaves
        // ref() empty.
        QVERIFY(frame->setProperty("ref", u"anything"_s));
        QCOMPARE(frame->ref(), QString());
    }

    void twoQuickClicksCloseOnce()
    {
        auto host = makeHost();
        QVERIFY(host);
        FaceButton *close = host->frame->closeButton();
        QSignalSpy requests(host->frame, &VistaForm::closeRequested);
        // A click that arrives while the window is still closing, and one right after.
        host->whileClosing = [close] {
            QTest::mouseClick(close, Qt::LeftButton);
        };
        QTest::mouseClick(close, Qt::LeftButton);
        QTest::mouseClick(close, Qt::LeftButton);
        // Three clicks give one request and one closeEvent, and the window ends up hidden.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(host->closes, 1);
        QVERIFY(!host->isVisible());

        // A new layout pass, here through `ref`, arms the button again.
        host->whileClosing = nullptr;
        host->frame->ref();
        QTest::mouseClick(close, Qt::LeftButton);
        // Once re-armed, the button raises a second request on the next click.
        QCOMPARE(requests.size(), 2);
    }

    void reshownWindowClosesAgain()
    {
        auto host = makeHost();
        QVERIFY(host);
        QSignalSpy requests(host->frame, &VistaForm::closeRequested);
        QTest::mouseClick(host->frame->closeButton(), Qt::LeftButton);
        // Showing the hidden window again is enough for the next click to close it, which gives
        // two requests and two close events.
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QTest::mouseClick(host->frame->closeButton(), Qt::LeftButton);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(host->closes, 2);
        QVERIFY(!host->isVisible());
    }

    void refusedCloseKeepsTheButtonWorking()
    {
        auto host = makeHost();
        QVERIFY(host);
        // Every close is refused, so each click must still reach closeEvent: two clicks, two
        // calls, and the window stays shown.
        host->refuse = true;
        QTest::mouseClick(host->frame->closeButton(), Qt::LeftButton);
        QTest::mouseClick(host->frame->closeButton(), Qt::LeftButton);
        QCOMPARE(host->closes, 2);
        QVERIFY(host->isVisible());
    }

    void minimiseMinimisesTheHost()
    {
        auto host = makeHost();
        QVERIFY(host);
        FaceButton *minimise = host->frame->minimiseButton();
        // The point is about the middle of the 31 by 26 minimise face, so the face is hovered
        // before the click.
        hoverTo(minimise, QPoint(15, 13));
        QVERIFY(minimise->hovered());
        QTest::mouseClick(minimise, Qt::LeftButton);
        // The click minimises the host, clears the hover and sends no close event.
        QVERIFY(host->isMinimized());
        QVERIFY(!minimise->hovered());
        QCOMPARE(host->closes, 0);
    }

    void hoverShowsAndLeavingRestores_data()
    {
        QTest::addColumn<bool>("close");
        QTest::addColumn<QPoint>("away"); // where the pointer jumps to, in the host's coordinates
        QTest::newRow("close, into the body") << true << QPoint(150, 200);
        QTest::newRow("close, out of the window") << true << QPoint(600, 600);
        QTest::newRow("minimise, onto the title") << false << QPoint(40, 14);
        QTest::newRow("minimise, out of the window") << false << QPoint(-50, -50);
    }
    void hoverShowsAndLeavingRestores()
    {
        QFETCH(bool, close);
        QFETCH(QPoint, away);
        auto host = makeHost();
        QVERIFY(host);
        VistaForm *frame = host->frame;
        FaceButton *face = close ? frame->closeButton() : frame->minimiseButton();
        const QImage normal = close ? Skin::closeFace(false) : Skin::minimiseFace(false);
        const QImage hover = close ? Skin::closeFace(true) : Skin::minimiseFace(true);
        // The two faces must differ at a probe pixel, or the hover check could not tell them
        // apart.
        QVERIFY(normal.pixel(2, 2) != hover.pixel(2, 2) || normal.pixel(5, 6) != hover.pixel(5, 6));
        // The face's pixel (5, 6) in frame coordinates, so a grab of the whole frame can be
        // compared with the face images.
        const QPoint probe = placeIn(face, frame) + QPoint(5, 6);
        // The pointer starts in the body, so the first move onto the face is an enter.
        hoverTo(frame, QPoint(150, 200));

        // Two rounds show that hover comes back after a leave, not just the first time.
        for (int round = 0; round < 2; ++round) {
            hoverTo(face, face->rect().center());
            QVERIFY(face->hovered());
            QCOMPARE(frame->grab().toImage().pixel(probe), hover.pixel(5, 6));
            // One jump, with no move reported between the button and where the pointer lands.
            hoverTo(host.get(), away);
            QVERIFY(!face->hovered());
            QCOMPARE(frame->grab().toImage().pixel(probe), normal.pixel(5, 6));
        }
    }

    void titleDragMovesWithTheLeftButtonAlone_data()
    {
        // The column holds a list of buttons so one row can hold left and right together.
        QTest::addColumn<QList<Qt::MouseButton>>("buttons");
        QTest::addColumn<bool>("moves");
        QTest::newRow("left") << QList<Qt::MouseButton>{Qt::LeftButton} << true;
        QTest::newRow("right") << QList<Qt::MouseButton>{Qt::RightButton} << false;
        QTest::newRow("left and right") << QList<Qt::MouseButton>{Qt::LeftButton, Qt::RightButton} << false;
    }
    void titleDragMovesWithTheLeftButtonAlone()
    {
        QFETCH(QList<Qt::MouseButton>, buttons);
        QFETCH(bool, moves);
        auto host = makeHost();
        QVERIFY(host);
        TitleBar *title = host->frame->titleBar();
        const QPoint start = host->pos();
        // (60, 14) lies in the title, left of the button panel, which starts at x 229.
        const QPoint grip(60, 14);
        const QPoint gripGlobal = title->mapToGlobal(grip);
        // The buttons are pressed in the listed order and all stay held through both moves.
        for (Qt::MouseButton button : buttons)
            QTest::mousePress(title, button, {}, grip);
        // Both steps are measured from the grip's original global point, so the host must end up
        // moved by the final offset (40, 25), not by the sum of the steps.
        dragTo(title, gripGlobal + QPoint(17, 9));
        dragTo(title, gripGlobal + QPoint(40, 25));
        for (Qt::MouseButton button : buttons)
            QTest::mouseRelease(title, button, {}, title->mapFromGlobal(gripGlobal + QPoint(40, 25)));
        // QTRY waits because the window system may apply the move late. With the right button held
        // in any row, the host must stay put.
        QTRY_COMPARE(host->pos(), moves ? start + QPoint(40, 25) : start);
        // A title drag moves the host but never changes its size.
        QCOMPARE(host->size(), QSize(298, 332));
    }

    void titleRaisesItsEvents()
    {
        auto host = makeHost();
        QVERIFY(host);
        VistaForm *frame = host->frame;
        QSignalSpy clicks(frame, &VistaForm::clicked);
        QSignalSpy doubles(frame, &VistaForm::doubleClicked);
        QSignalSpy downs(frame, &VistaForm::mouseDown);
        QTest::mouseClick(frame->titleBar(), Qt::RightButton, Qt::ShiftModifier, QPoint(30, 12));
        QCOMPARE(downs.size(), 1);
        // mouseDown carries the button, the modifiers and the position (30, 12) in the title's own
        // coordinates.
        QCOMPARE(downs.at(0).at(0).value<Qt::MouseButton>(), Qt::RightButton);
        QCOMPARE(downs.at(0).at(1).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
        QCOMPARE(downs.at(0).at(2).toPoint(), QPoint(30, 12));
        // A right click raises mouseDown but not clicked.
        QCOMPARE(clicks.size(), 0);
        QTest::mouseClick(frame->titleBar(), Qt::LeftButton, {}, QPoint(30, 12));
        QCOMPARE(clicks.size(), 1);
        QTest::mouseDClick(frame->titleBar(), Qt::LeftButton, {}, QPoint(30, 12));
        QCOMPARE(doubles.size(), 1);
        // A left click in the body, away from the title, also raises the frame's clicked.
        QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(150, 200));
        QCOMPARE(clicks.size(), 2);
    }

    void keysReachTheFrameAndTheHost()
    {
        auto host = makeHost();
        QVERIFY(host);
        VistaForm *frame = host->frame;
        QSignalSpy downs(frame, &VistaForm::keyDown);
        QSignalSpy presses(frame, &VistaForm::keyPress);
        QSignalSpy ups(frame, &VistaForm::keyUp);
        // The events are sent directly to the frame, with Shift and the text "A".
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, u"A"_s);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ShiftModifier, u"A"_s);
        QCoreApplication::sendEvent(frame, &press);
        QCoreApplication::sendEvent(frame, &release);
        QVERIFY(!press.isAccepted()); // the host sees the key as well
        QCOMPARE(downs.size(), 1);
        // keyDown carries the key code as an int plus the modifiers; keyPress carries only the
        // text.
        QCOMPARE(downs.at(0).at(0).toInt(), int(Qt::Key_A));
        QCOMPARE(downs.at(0).at(1).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
        QCOMPARE(presses.size(), 1);
        QCOMPARE(presses.at(0).at(0).toString(), u"A"_s);
        QCOMPARE(ups.size(), 1);
        // F5 has no text, so it raises keyDown without keyPress.
        QTest::keyClick(frame, Qt::Key_F5);
        QCOMPARE(downs.size(), 2);
        QCOMPARE(presses.size(), 1);
    }

    void edgesAreInertUnlessMoveEnableReadsTrue_data()
    {
        QTest::addColumn<QString>("moveEnable");
        // Only the exact text "True" enables resizing; lower case, a trailing blank and an empty
        // string all count as off.
        QTest::newRow("False") << u"False"_s;
        QTest::newRow("lower case") << u"true"_s;
        QTest::newRow("trailing blank") << u"True "_s;
        QTest::newRow("empty") << QString();
    }
    void edgesAreInertUnlessMoveEnableReadsTrue()
    {
        QFETCH(QString, moveEnable);
        auto host = makeHost({298, 332}, moveEnable);
        QVERIFY(host);
        VistaForm *frame = host->frame;
        QVERIFY(!frame->resizable());
        const QRect start = host->geometry();
        // Points in each corner and edge zone still show the plain arrow.
        for (QPoint p :
             {QPoint(1, 1), QPoint(296, 330), QPoint(2, 150), QPoint(295, 150), QPoint(150, 330), QPoint(150, 2)})
            QCOMPARE(frame->cursorAt(p), Qt::ArrowCursor);

        QWidget *target = pressAt(frame, QPoint(296, 330));
        // The frame point is carried through the target into global coordinates and moved by (30,
        // 20), as in a drag from the bottom-right corner.
        dragTo(target, target->mapToGlobal(target->mapFrom(frame, QPoint(296, 330))) + QPoint(30, 20));
        QTest::mouseRelease(target, Qt::LeftButton);
        // Lets any queued move or resize arrive before the geometry is compared.
        QCoreApplication::processEvents();
        QCOMPARE(host->geometry(), start);
    }

    void moveEnableIsReadAsItChanges()
    {
        auto host = makeHost();
        QVERIFY(host);
        // cursorAt reflects each change of the box's text at once: "True" gives the diagonal
        // cursor at the corner, and "False" takes it away.
        auto *edit = host->findChild<QLineEdit *>(u"MoveEnable"_s);
        edit->setText(u"True"_s);
        QCOMPARE(host->frame->cursorAt(QPoint(296, 330)), Qt::SizeFDiagCursor);
        edit->setText(u"False"_s);
        QCOMPARE(host->frame->cursorAt(QPoint(296, 330)), Qt::ArrowCursor);
    }

    void edgeDragsFollowThePointer_data()
    {
        // Each row grabs a zone and drags it by `drag`; the four columns say how far each edge moved.
        QTest::addColumn<QPoint>("grip");
        // The cursor expected at the grip confirms the zone before any dragging.
        QTest::addColumn<Qt::CursorShape>("cursor");
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<QMargins>("moved"); // left, top, right, bottom
        // Corner rows move two edges at once: dragging the top-left by (−20, −10) moves the left
        // edge out 20 and the top up 10.
        QTest::newRow("0 top-left") << QPoint(2, 3) << Qt::SizeFDiagCursor << QPoint(-20, -10)
                                    << QMargins(-20, -10, 0, 0);
        QTest::newRow("1 bottom-right") << QPoint(296, 330) << Qt::SizeFDiagCursor << QPoint(24, 16)
                                        << QMargins(0, 0, 24, 16);
        QTest::newRow("2 top-right") << QPoint(295, 0) << Qt::SizeBDiagCursor << QPoint(20, -10)
                                     << QMargins(0, -10, 20, 0);
        QTest::newRow("3 bottom-left") << QPoint(0, 331) << Qt::SizeBDiagCursor << QPoint(-20, 10)
                                       << QMargins(-20, 0, 0, 10);
        // Edge rows ignore the drag's other axis: the left edge dragged by (−30, 7) moves only
        // left.
        QTest::newRow("4 left") << QPoint(3, 150) << Qt::SizeHorCursor << QPoint(-30, 7) << QMargins(-30, 0, 0, 0);
        QTest::newRow("5 right") << QPoint(294, 150) << Qt::SizeHorCursor << QPoint(30, 7) << QMargins(0, 0, 30, 0);
        QTest::newRow("6 top") << QPoint(150, 1) << Qt::SizeVerCursor << QPoint(13, -10) << QMargins(0, -10, 0, 0);
        QTest::newRow("7 bottom") << QPoint(150, 328) << Qt::SizeVerCursor << QPoint(13, 10) << QMargins(0, 0, 0, 10);
        QTest::newRow("4 left, narrowing")
            << QPoint(3, 150) << Qt::SizeHorCursor << QPoint(40, 0) << QMargins(40, 0, 0, 0);
        // The smallest window is 160 wide, so of the 400-pixel drag the left edge moves only 298 −
        // 160 = 138.
        QTest::newRow("4 left, stops at the smallest window")
            << QPoint(3, 150) << Qt::SizeHorCursor << QPoint(400, 0) << QMargins(298 - 160, 0, 0, 0);
        // The smallest window is 80 high, so dragging the bottom up 500 moves it only 332 − 80 =
        // 252.
        QTest::newRow("7 bottom, stops at the smallest window")
            << QPoint(150, 328) << Qt::SizeVerCursor << QPoint(0, -500) << QMargins(0, 0, 0, 80 - 332);
    }
    void edgeDragsFollowThePointer()
    {
        QFETCH(QPoint, grip);
        QFETCH(Qt::CursorShape, cursor);
        QFETCH(QPoint, drag);
        QFETCH(QMargins, moved);
        auto host = makeHost({298, 332}, u"True"_s);
        QVERIFY(host);
        VistaForm *frame = host->frame;
        QCOMPARE(frame->cursorAt(grip), cursor);
        // (20, 150) lies inside the body, past the edge zones, so it shows no resize cursor.
        QCOMPARE(frame->cursorAt(QPoint(20, 150)), Qt::ArrowCursor);
        const QRect start = host->geometry();

        QWidget *target = pressAt(frame, grip);
        const QPoint gripGlobal = frame->mapToGlobal(grip);
        // Two steps: the second must land where one long step would, whatever moved in between.
        dragTo(target, gripGlobal + drag / 2);
        // Lets the first step's resize land, so the second step starts from the changed window.
        QCoreApplication::processEvents();
        dragTo(target, gripGlobal + drag);
        // The release comes where the last move ended, in the target's coordinates.
        QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFromGlobal(gripGlobal + drag));

        // A QRect built from two corners keeps right and bottom inclusive: the bottom-right row
        // with (24, 16) turns 298 by 332 into 322 by 348 at the same origin.
        const QRect expected(QPoint(start.left() + moved.left(), start.top() + moved.top()),
                             QPoint(start.right() + moved.right(), start.bottom() + moved.bottom()));
        QTRY_COMPARE(host->geometry(), expected);
        QTRY_COMPARE(frame->size(), expected.size());
        // After a resize the close face stays flush with the right edge, and the inner rect keeps
        // its margins.
        QCOMPARE(placeIn(frame->closeButton(), frame), QPoint(expected.width() - 37, 0));
        QCOMPARE(frame->innerRect(), QRect(6, 34, expected.width() - 12, expected.height() - 41));
    }
};

// Runs every test slot, with its data rows, under one application.
QTEST_MAIN(TstVistaForm)
#include "tst_vistaform.moc"
