/*
 * Qt Test cases for the options and bus side windows and the login window. Each case builds its
 * own Fixture, which wires one client state, recording desktop and media player, settings store,
 * engine, telecom, login window and SideWindows together. init runs before every case and deletes
 * the settings file, so options saved by one case never reach the next. The cases check each
 * window's frameless frame and size, that a frame close unloads a window while its own close
 * button only hides it, which window owns each side window, and that window opacity follows the
 * translucency option.
 */
#include "clientstate.h"
#include "command.h"
#include "http.h"
#include "recording.h"
#include "settingsstore.h"
#include "sidewindows.h"
#include "translucency.h"
#include "vistaform.h"
#include "vistaparts.h"
#include "zvbus.h"
#include "zvengine.h"
#include "zvlogin.h"
#include "zvsetting.h"
#include "zvtelecom.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

class TstSideWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Test mode is switched on before the file name is asked for, so any path taken from
        // QStandardPaths points at the test locations.
        QFile::remove(SettingsStore().fileName());
    }

    void everySideWindowWearsTheFrame();
    void frameCloseUnloadsAndTheNextOpeningStartsClear();
    void sideWindowsBelongToTheWindowThatOpenedThem();
    void translucencyFollowsTheOption();
};

namespace {

struct Fixture
{
    // Members are built in declaration order, so state, desktop, inet, music and store already
    // exist when engine, telecom, login and sides take them.
    Fixture()
        : engine(state, desktop, inet, music), telecom(state, desktop), login(state, desktop, telecom, engine),
          sides(state, store, engine, telecom)
    {
        sides.setLogin(&login);
    }
    ClientState state;
    RecordingDesktop desktop;
    Http inet;
    RecordingMediaPlayer music;
    SettingsStore store;
    ZvEngine engine;
    ZvTelecom telecom;
    ZvLogin login;
    SideWindows sides;
};

// Clicks the VistaForm's own close button, the way a user closes the window through its frame.
void closeByFrame(VistaForm *frame)
{
    QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
}

} // namespace

void TstSideWindows::everySideWindowWearsTheFrame()
{
    Fixture f;
    const QList<std::pair<QWidget *, VistaForm *>> windows{{&f.login, f.login.frame()},
                                                           {&f.sides.setting(), f.sides.setting().frame()},
                                                           {&f.sides.bus(), f.sides.bus().frame()}};
    // Sizes pair with windows by index: login 398x281, options 298x332, bus 454x428, and each
    // frame fills its window from the origin.
    const QList<QSize> sizes{{398, 281}, {298, 332}, {454, 428}};
    for (qsizetype i = 0; i < windows.size(); ++i) {
        auto [window, frame] = windows[i];
        QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window->size(), sizes[i]);
        QCOMPARE(frame->geometry(), QRect(QPoint(0, 0), sizes[i]));
        // Every framed window carries a hidden line edit named MoveEnable whose text reads
        // "False".
        const auto *moveEnable = window->findChild<QLineEdit *>(u"MoveEnable"_s);
        QVERIFY(moveEnable && moveEnable->isHidden());
        QCOMPARE(moveEnable->text(), u"False"_s);
        QVERIFY(!frame->resizable());
    }
}

void TstSideWindows::frameCloseUnloadsAndTheNextOpeningStartsClear()
{
    Fixture f;
    f.sides.setting().loadOptions();
    f.sides.showSetting();
    QVERIFY(f.sides.setting().check(1)->isChecked());
    closeByFrame(f.sides.setting().frame());
    // Polled, because the unload may finish only after the click has returned.
    QTRY_VERIFY(!f.sides.hasSetting());
    // The options stay as they were applied; the new window's boxes come up clear.
    QCOMPARE(f.state.soundOn, 1);
    f.sides.showSetting();
    for (int n = 1; n <= 5; ++n)
        QVERIFY(!f.sides.setting().check(n)->isChecked());
    QCOMPARE(f.state.soundOn, 1);
    // Its own close button only hides it.
    QTest::mouseClick(f.sides.setting().closeButton(), Qt::LeftButton);
    // Unlike a frame close, the window stays loaded and is only hidden.
    QVERIFY(f.sides.hasSetting() && f.sides.setting().isHidden());

    f.sides.showBus();
    closeByFrame(f.sides.bus().frame());
    QTRY_VERIFY(!f.sides.hasBus());
    f.sides.showBus();
    QVERIFY(f.sides.bus().isVisible());
    // Closing or reopening side windows never ends the program.
    QCOMPARE(f.desktop.endCalls, 0);
}

void TstSideWindows::sideWindowsBelongToTheWindowThatOpenedThem()
{
    Fixture f;
    QWidget street;
    street.show();
    f.login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.login));
    // The owner is read as the native window's transient parent, which is what keeps a dialog
    // above its opener.
    const auto ownerOf = [](QWidget &window) {
        return window.windowHandle()->transientParent();
    };

    // The options opened from the login window stay above it, then above the street once opened there.
    f.sides.showSetting(&f.login);
    QCOMPARE(f.sides.setting().windowType(), Qt::Dialog);
    QCOMPARE(ownerOf(f.sides.setting()), f.login.windowHandle());
    f.sides.showSetting(&street);
    QCOMPARE(ownerOf(f.sides.setting()), street.windowHandle());
    f.sides.showBus(&street);
    QCOMPARE(f.sides.bus().windowType(), Qt::Dialog);
    QCOMPARE(ownerOf(f.sides.bus()), street.windowHandle());

    // Escape closes each as its frame's close button does: unloaded, the program goes on.
    for (const bool bus : {true, false}) {
        // The bus goes first, then the options window.
        QWidget &window = bus ? static_cast<QWidget &>(f.sides.bus()) : f.sides.setting();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!(bus ? f.sides.hasBus() : f.sides.hasSetting()));
    }
    QCOMPARE(f.desktop.endCalls, 0);
    QVERIFY(f.login.isVisible());
}

void TstSideWindows::translucencyFollowsTheOption()
{
    Fixture f;
    f.state.translucentOn = 1;
    f.sides.showBus();
    // Compared within 0.01, since the opacity read back need not equal the constant exactly.
    QVERIFY(qAbs(f.sides.bus().windowOpacity() - kTranslucentOpacity) < 0.01);
    // Unchecking box 3 and applying turns translucentOn off, and both the bus and the login window
    // return to full opacity.
    f.sides.setting().check(3)->setChecked(false);
    f.sides.setting().apply();
    QCOMPARE(f.state.translucentOn, 0);
    QCOMPARE(f.sides.bus().windowOpacity(), 1.0);
    QCOMPARE(f.login.windowOpacity(), 1.0);
}

int main(int argc, char *argv[])
{
    // Qt only honours this attribute when it is set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TstSideWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sidewindows.moc"
