/*
 * Tests the updater window built by Update. It checks where each named control sits and what its
 * parent is, the window's fixed texts and flags, and how the two bars turn a count and a maximum
 * into a width. It also checks the run the window starts when activated. A recording desktop
 * stands in for the system, so the test can read back ending the program, exit codes and started
 * processes. The activation test serves the list and one file from a local HTTP fixture. It
 * follows the flow's installTextChanged signal from checking to completion.
 */
#include "anigif.h"
#include "command.h"
#include "httpfixture.h"
#include "recording.h"
#include "updateflow.h"
#include "updatewindow.h"
#include "vistaform.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TstUpdateWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layoutAndTexts_data();
    void layoutAndTexts();
    void barsFollowProgress_data();
    void barsFollowProgress();
    void firstActivationRunsTheUpdateOnce();
    void closingEndsTheProgram();
};

void TstUpdateWindow::layoutAndTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    // Each bar sits exactly over its background. The parent check below requires every listed
    // control to be placed in the window's frame, not in the window itself.
    QTest::newRow("Image2") << u"Image2"_s << QRect(7, 35, 431, 163);
    QTest::newRow("progress_bg1") << u"progress_bg1"_s << QRect(16, 136, 414, 16);
    QTest::newRow("progress1") << u"progress1"_s << QRect(16, 136, 414, 16);
    QTest::newRow("progress_bg2") << u"progress_bg2"_s << QRect(16, 160, 414, 16);
    QTest::newRow("progress2") << u"progress2"_s << QRect(16, 160, 414, 16);
    QTest::newRow("InstallSubText") << u"InstallSubText"_s << QRect(16, 181, 413, 17);
    QTest::newRow("updateButton") << u"updateButton"_s << QRect(320, 48, 105, 25);
}

void TstUpdateWindow::layoutAndTexts()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    RecordingDesktop desktop;
    // No test here shows or activates this window, so the unreachable address and folder only
    // serve to build it.
    Update window(desktop, u"http://127.0.0.1:1/"_s, u"/nowhere"_s, QStringLiteral(VELKO_UPDATE_ART));
    auto *control = window.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);
    QCOMPARE(control->parentWidget(), window.frame());

    QCOMPARE(window.size(), QSize(445, 209));
    QCOMPARE(window.windowTitle(), u"Velko"_s);
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(window.findChild<QLineEdit *>(u"MoveEnable"_s)->text(), u"False"_s);
    // The frame must refuse resizing, matching the frameless flag checked above.
    QVERIFY(!window.frame()->resizable());
    QCOMPARE(window.installText()->text(), u"Velko Update Program Running"_s);
    QCOMPARE(window.installText()->pos(), QPoint(128, 120));
    QVERIFY(window.updateButton()->isHidden());
    QCOMPARE(window.updateButton()->caption(), u"업데이트"_s);
    QVERIFY(!window.image2()->pixmap().isNull());
    // The bars hold the moving picture, cut by their width.
    QCOMPARE(window.progress1()->FrameCount(), 11);
    QCOMPARE(window.progress2()->Stretch(), 0);
}

void TstUpdateWindow::barsFollowProgress_data()
{
    QTest::addColumn<double>("now");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("width");
    // Width is 414 pixels times now over max, rounded: 1 of 2 gives 207, and 9 of 10 gives 372.6,
    // shown as 373.
    QTest::newRow("the only entry of one") << 1.0 << 2.0 << 207;
    QTest::newRow("last of five") << 9.0 << 10.0 << 373;
    QTest::newRow("nothing yet") << 0.0 << 2500.0 << 0;
    QTest::newRow("whole") << 2500.0 << 2500.0 << 414;
    // With max 0 no width is computed, so the bar keeps the 414 pixels it was laid out with, even
    // when now is not zero.
    QTest::newRow("no length: unchanged") << 100.0 << 0.0 << 414;
    QTest::newRow("nothing of nothing: unchanged") << 0.0 << 0.0 << 414;
}

void TstUpdateWindow::barsFollowProgress()
{
    QFETCH(double, now);
    QFETCH(double, max);
    QFETCH(int, width);
    RecordingDesktop desktop;
    Update window(desktop, u"http://127.0.0.1:1/"_s, u"/nowhere"_s, QStringLiteral(VELKO_UPDATE_ART));
    window.progressVal1(now, max);
    window.progressVal2(now, max);
    QCOMPARE(window.progress1()->width(), width);
    QCOMPARE(window.progress2()->width(), width);
    // The height stays 16 whatever width the bar is given.
    QCOMPARE(window.progress1()->height(), 16);
}

void TstUpdateWindow::firstActivationRunsTheUpdateOnce()
{
    QTemporaryDir install;
    // The client the run ends by starting.
    QFile client(install.filePath(u"velko"_s));
    QVERIFY(client.open(QIODevice::WriteOnly));
    // Made executable by its owner so that starting it at the end of the run can succeed.
    QVERIFY(client.setPermissions(client.permissions() | QFileDevice::ExeOwner));
    client.close();
    HttpFixture web([](const QString &target) {
        // The list names one file, new.txt. Every other path, the download of new.txt included,
        // gets 3000 bytes.
        if (target.startsWith(u"/update.php"_s))
            return HttpFixture::Reply{200, "1\nnew.txt\n2024-05-06 07:08:09\n", "text/plain"};
        return HttpFixture::Reply{200, QByteArray(3000, 'n'), "application/octet-stream"};
    });
    RecordingDesktop desktop;
    Update window(desktop, web.baseUrl(), install.path(), QStringLiteral(VELKO_UPDATE_ART));
    // Allowing unsigned updates lets the run go on with what the fixture serves.
    window.flow().setAllowUnsigned(true);
    QStringList texts;
    // Connected before the window is shown, so even the first text change of the run is recorded.
    connect(&window.flow(), &UpdateFlow::installTextChanged, this, [&texts](const QString &t) { texts << t; });
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The run counts as over once the recording desktop has seen a call to end the program; the
    // wait is bounded at 10 s.
    QVERIFY(QTest::qWaitFor([&] { return desktop.endCalls > 0; }, 10000));
    // Exactly three texts must appear, in this order, with no repeats.
    QCOMPARE(texts, (QStringList{UpdateFlow::checkingText(), UpdateFlow::updatingText(), UpdateFlow::completedText()}));
    QCOMPARE(window.installText()->text(), UpdateFlow::completedText());
    QCOMPARE(window.installSubText()->text(), u"젤바네"_s);
    // N = 1: the overall bar stands at half; the file's bar is full.
    QCOMPARE(window.progress1()->width(), 207);
    QCOMPARE(window.progress2()->width(), 414);
    // Activated again: nothing more happens.
    window.activateWindow();
    QTest::qWait(100);
    window.updateButtonClick();
    // After a second activation and a button press, the count must still be two requests: the list
    // and new.txt.
    QCOMPARE(web.requests().size(), 2);
}

void TstUpdateWindow::closingEndsTheProgram()
{
    QTemporaryDir install;
    RecordingDesktop desktop;
    Update window(desktop, u"http://127.0.0.1:1/"_s, install.path(), QStringLiteral(VELKO_UPDATE_ART));
    window.show();
    QVERIFY(window.close());
    // One end call shows that closing alone ends the program.
    QCOMPARE(desktop.endCalls, 1);
    // Closed before the installation was current: not the normal end.
    QCOMPARE(desktop.exitCode, int(UpdateFlow::kExitClosed));
    // The flow is over: a later press does nothing.
    window.updateButtonClick();
    // An empty process list shows the later press started no client.
    QVERIFY(desktop.processes.isEmpty());
}

QTEST_MAIN(TstUpdateWindow)
#include "tst_updatewindow.moc"
