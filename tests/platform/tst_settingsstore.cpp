/*
 * Checks that a settings store returns the given fallback for missing keys and reads back stored
 * text through new store objects. Qt's test mode is switched on and the store's file is removed
 * before any case runs, and removed again at the end, so each run starts from an empty store that
 * is kept apart from the user's own settings.
 */
#include "settingsstore.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

class TstSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(SettingsStore().fileName());
    }
    void cleanupTestCase() { QFile::remove(SettingsStore().fileName()); }

    void absentKeyGivesTheFallback()
    {
        SettingsStore store;
        // With nothing stored, the third argument comes back as the value; when no third argument
        // is given, the result is an empty string.
        QCOMPARE(store.value(u"Position"_s, u"1"_s, u"1"_s), u"1"_s);
        QCOMPARE(store.value(u"Position"_s, u"5"_s), QString());
    }

    void storedTextSurvivesANewStore()
    {
        // Each value is written through a temporary store that is gone by the next line.
        SettingsStore().setValue(u"Position"_s, u"2"_s, u"0"_s);
        SettingsStore().setValue(u"Position"_s, u"5"_s, u"1"_s);
        SettingsStore store;
        // Reading these values through a third store shows that they outlived the objects that
        // wrote them.
        QCOMPARE(store.value(u"Position"_s, u"2"_s, u"1"_s), u"0"_s);
        QCOMPARE(store.value(u"Position"_s, u"5"_s, u"0"_s), u"1"_s);
        // The store lives under the test location, never in the user's own settings.
        QVERIFY(store.fileName().contains(u"qttest"_s));
        QVERIFY(store.fileName().endsWith(u"Velko/Velko.conf"_s));
    }
};

QTEST_GUILESS_MAIN(TstSettingsStore)
#include "tst_settingsstore.moc"
