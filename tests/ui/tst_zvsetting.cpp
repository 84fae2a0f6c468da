/*
 * Runs the settings window against a real settings file and recording fakes. Options are loaded
 * from the "Position" section into five checkboxes and the shared client state. Then Apply, Reset,
 * Close and Clear chat are exercised by calling the window or clicking its buttons. Afterwards the
 * boxes, the state flags, the stored keys and the calls to the music player are read back. Every
 * test starts from an empty settings file, because init deletes it first. The Fixture builds the
 * engine and the window on one state, store and set of fakes, so every effect lands somewhere the
 * test can see.
 */
#include "clientstate.h"
#include "command.h"
#include "http.h"
#include "recording.h"
#include "settingsstore.h"
#include "zvengine.h"
#include "zvsetting.h"

#include <QCheckBox>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"Position"_s;

struct Fixture
{
    // Members are built in declaration order, so the state, the fakes and the store exist before
    // the engine and the window take references to them. Moving engine or window above them would
    // hand over objects that are not yet built.
    Fixture() : engine(state, desktop, inet, music), window(state, store, engine) {}

    // Reads boxes 1 to 5 as 1 for ticked and 0 for clear, so a whole window compares as one list
    // such as {1, 1, 1, 0, 0}.
    QList<int> boxes() const
    {
        QList<int> out;
        for (int n = 1; n <= 5; ++n)
            out << (window.check(n)->isChecked() ? 1 : 0);
        return out;
    }
    // Returns the stored text of keys "1", "2", "3" and "5" in that order, with "-" for an absent
    // key. Box 4 has no key read here.
    QStringList stored() const
    {
        QStringList out;
        for (const char *key : {"1", "2", "3", "5"})
            out << store.value(kSection, QString::fromLatin1(key), u"-"_s);
        return out;
    }

    ClientState state;
    RecordingDesktop desktop;
    Http inet;
    RecordingMediaPlayer music;
    SettingsStore store;
    ZvEngine engine;
    ZvSetting window;
};

} // namespace

class TstZvSetting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Test mode moves the standard locations into test folders, so the settings file deleted
        // here is not the user's. Deleting it before every test gives each test an empty store.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(SettingsStore().fileName());
    }
    // Removes the file once more, so the last test leaves nothing behind.
    void cleanupTestCase() { QFile::remove(SettingsStore().fileName()); }

    void loading_data();
    void loading();
    void firstRunApplyStoresTheDefaults();
    void musicChange_data();
    void musicChange();
    void resetKeepsChatRecordingAndStoresDefaults();
    void closeStoresNothingAndKeepsTheBoxes();
    void clearChatActsOnThePress();
    void checkBoxesAreBlackOnWhite();
};

void TstZvSetting::loading_data()
{
    QTest::addColumn<QStringList>("stored"); // keys "1", "2", "3", "5"; "" = absent
    QTest::addColumn<QList<int>>("boxes");
    QTest::addColumn<bool>("musicOn");
    // With nothing stored, boxes 1 to 3 come out ticked, boxes 4 and 5 come out clear, and music
    // is on.
    QTest::newRow("empty store") << QStringList{u""_s, u""_s, u""_s, u""_s} << QList<int>{1, 1, 1, 0, 0} << true;
    QTest::newRow("music off") << QStringList{u"1"_s, u"0"_s, u"1"_s, u"0"_s} << QList<int>{1, 0, 1, 0, 0} << false;
    // Box 4 is clear after every load in these rows, and box 5 follows key "5". For example, key
    // "5" = "1" gives {0, 1, 0, 0, 1}.
    QTest::newRow("notifications off") << QStringList{u"0"_s, u"1"_s, u"0"_s, u"1"_s} << QList<int>{0, 1, 0, 0, 1}
                                       << true;
    // Not a whole number: the box keeps its state (clear when new).
    QTest::newRow("unreadable value") << QStringList{u"x"_s, u"1"_s, u"1.5"_s, u"0"_s} << QList<int>{0, 1, 0, 0, 0}
                                      << true;
}

void TstZvSetting::loading()
{
    QFETCH(QStringList, stored);
    QFETCH(QList<int>, boxes);
    QFETCH(bool, musicOn);
    // Values are written through a separate store before the Fixture exists, so the window has to
    // read them back from the file. An empty entry leaves its key absent.
    const char *keys[] = {"1", "2", "3", "5"};
    for (int i = 0; i < 4; ++i) {
        if (!stored[i].isEmpty())
            SettingsStore().setValue(kSection, QString::fromLatin1(keys[i]), stored[i]);
    }
    Fixture f;
    // Set beforehand so the check below shows that loading puts it back to 0.
    f.state.chatRecordOff = 1;
    f.window.loadOptions();
    QCOMPARE(f.boxes(), boxes);
    QCOMPARE(f.state.musicOn, musicOn);
    // Each state flag must agree with its box: sound with box 1, translucency with box 3, and
    // notifications off with box 5.
    QCOMPARE(f.state.soundOn, boxes[0]);
    QCOMPARE(f.state.translucentOn, boxes[2]);
    QCOMPARE(f.state.chatRecordOff, 0);
    QCOMPARE(f.state.notifyOff, boxes[4]);
}

void TstZvSetting::firstRunApplyStoresTheDefaults()
{
    Fixture f;
    // On an empty store the loaded defaults are what Apply writes, "1", "1", "1", "0" for keys 1,
    // 2, 3 and 5, and the click also hides the window.
    f.window.loadOptions();
    f.window.show();
    QTest::mouseClick(f.window.applyButton(), Qt::LeftButton);
    QCOMPARE(f.stored(), (QStringList{u"1"_s, u"1"_s, u"1"_s, u"0"_s}));
    QVERIFY(f.window.isHidden());
    // Nothing about the music changed, so it was not restarted.
    QVERIFY(f.music.calls.isEmpty());
}

void TstZvSetting::musicChange_data()
{
    QTest::addColumn<bool>("musicBefore");
    QTest::addColumn<bool>("castPlaying");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QStringList>("calls");
    // Switching music on with no broadcast playing drives the player through volume 50, close, the
    // URL from bgmUrl, play and loop on, in that order. While castPlaying is set, neither
    // direction touches the player.
    QTest::newRow("switched on starts the music")
        << false << false << true << QStringList{u"volume 50"_s, u"close"_s, u"url b.mid"_s, u"play"_s, u"loop on"_s};
    QTest::newRow("switched on while the broadcast plays") << false << true << true << QStringList{};
    QTest::newRow("switched off stops it") << true << false << false << QStringList{u"stop"_s};
    QTest::newRow("switched off leaves the broadcast") << true << true << false << QStringList{};
}

void TstZvSetting::musicChange()
{
    QFETCH(bool, musicBefore);
    QFETCH(bool, castPlaying);
    QFETCH(bool, ticked);
    QFETCH(QStringList, calls);
    Fixture f;
    f.state.musicOn = musicBefore;
    f.state.castPlaying = castPlaying;
    f.state.bgmUrl = u"b.mid"_s;
    // apply() is called directly on a window that was never shown. Box 2 alone decides the music,
    // and in every row both musicOn and key "2" follow it.
    f.window.check(2)->setChecked(ticked);
    f.window.apply();
    QCOMPARE(f.music.calls, calls);
    QCOMPARE(f.state.musicOn, ticked);
    QCOMPARE(f.store.value(kSection, u"2"_s), ticked ? u"1"_s : u"0"_s);
}

void TstZvSetting::resetKeepsChatRecordingAndStoresDefaults()
{
    Fixture f;
    // Only boxes 4 and 5 start ticked, the opposite of the defaults, so a reset has to change
    // every box.
    for (int n = 1; n <= 5; ++n)
        f.window.check(n)->setChecked(n == 4 || n == 5);
    QTest::mouseClick(f.window.resetButton(), Qt::LeftButton);
    // Reset ticks boxes 1 to 4, clears box 5 and writes the same defaults as a first Apply.
    // chatRecordOff still reads 1 afterwards.
    QCOMPARE(f.boxes(), (QList<int>{1, 1, 1, 1, 0}));
    QCOMPARE(f.stored(), (QStringList{u"1"_s, u"1"_s, u"1"_s, u"0"_s}));
    QCOMPARE(f.state.chatRecordOff, 1);
}

void TstZvSetting::closeStoresNothingAndKeepsTheBoxes()
{
    Fixture f;
    f.window.loadOptions();
    f.window.show();
    // Close hides the window without storing: every key stays absent and soundOn keeps the loaded
    // 1. The unticked box survives the hide, so showing the window again does not reload the
    // options.
    f.window.check(1)->setChecked(false);
    QTest::mouseClick(f.window.closeButton(), Qt::LeftButton);
    QVERIFY(f.window.isHidden());
    QCOMPARE(f.stored(), (QStringList{u"-"_s, u"-"_s, u"-"_s, u"-"_s}));
    QCOMPARE(f.state.soundOn, 1);
    f.window.show();
    QVERIFY(!f.window.check(1)->isChecked());
}

void TstZvSetting::clearChatActsOnThePress()
{
    Fixture f;
    int cleared = 0;
    f.window.setClearChat([&cleared] { ++cleared; });
    f.window.show();
    // The callback runs on the press itself. The release must neither call it a second time nor
    // close the window.
    QTest::mousePress(f.window.clearChatButton(), Qt::LeftButton);
    QCOMPARE(cleared, 1);
    QTest::mouseRelease(f.window.clearChatButton(), Qt::LeftButton);
    QCOMPARE(cleared, 1);
    QVERIFY(f.window.isVisible());
}

void TstZvSetting::checkBoxesAreBlackOnWhite()
{
    Fixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // The window is grabbed once, after it is exposed. Each checkbox rectangle is mapped from its
    // parent into window coordinates before any pixel is read.
    const QImage shot = f.window.grab().toImage();
    for (int n = 1; n <= 5; ++n) {
        const QRect box =
            f.window.check(n)->geometry().translated(f.window.check(n)->parentWidget()->mapTo(&f.window, QPoint()));
        // White from the top row to the bottom one, also below the artwork; the caption black.
        for (int y = box.top(); y <= box.bottom(); ++y)
            QCOMPARE(shot.pixelColor(box.right() - 1, y), QColor(Qt::white));
        // The darkest pixel to the right of the box's first 20 columns must have a gray value
        // under 40. The failure message names the box number.
        int darkest = 255;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left() + 20; x < box.right(); ++x)
                darkest = std::min(darkest, qGray(shot.pixel(x, y)));
        QVERIFY2(darkest < 40, qPrintable(QString::number(n)));
    }
}

QTEST_MAIN(TstZvSetting)
#include "tst_zvsetting.moc"
