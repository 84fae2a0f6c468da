/*
 * Checks two parsers in Answers against tables of texts: castVolume, which turns an answer into a
 * volume or no volume, and readOptions, which reads four switches through a lookup that the test
 * supplies.
 */
#include "answers.h"

#include <QHash>
#include <QTest>

using namespace Qt::StringLiterals;

class TstAnswers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void castVolume_data();
    void castVolume();
    void storedOptions_data();
    void storedOptions();
};

void TstAnswers::castVolume_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("volume"); // -1: no volume
    QTest::newRow("whole part") << u"70.9"_s << 70;
    QTest::newRow("blanks and a line end") << u" 60\r\n"_s << 60;
    QTest::newRow("above the player's range") << u"250"_s << 100;
    QTest::newRow("below it") << u"-3.5"_s << 0;
    // Far beyond any integer: clamped before it becomes one.
    QTest::newRow("1e308") << u"1e308"_s << 100;
    QTest::newRow("-1e308") << u"-1e308"_s << 0;
    QTest::newRow("nan") << u"nan"_s << -1;
    QTest::newRow("inf") << u"inf"_s << -1;
    QTest::newRow("words") << u"loud"_s << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TstAnswers::castVolume()
{
    QFETCH(QString, answer);
    QFETCH(int, volume);
    // value_or(-1) folds an empty result into the table's -1. Every row that does give a volume
    // expects one from 0 to 100, so the two can't be confused.
    QCOMPARE(Answers::castVolume(answer).value_or(-1), volume);
}

void TstAnswers::storedOptions_data()
{
    // Stored texts of keys "1", "2", "3", "5"; an absent key is "-".
    QTest::addColumn<QStringList>("stored");
    // Each switch as "1", "0", or "-" when the text does not read and the box stays as it is.
    QTest::addColumn<QString>("switches");
    QTest::newRow("empty store: the defaults") << QStringList{u"-"_s, u"-"_s, u"-"_s, u"-"_s} << u"1110"_s;
    QTest::newRow("as the window writes them") << QStringList{u"0"_s, u"1"_s, u"0"_s, u"1"_s} << u"0101"_s;
    QTest::newRow("any number but 0 is on") << QStringList{u" 7 "_s, u"-1"_s, u"0"_s, u"2"_s} << u"1101"_s;
    // Each of these is expected not to read. "1.0" is not whole, the empty text is no number, and
    // 99999999999 is past the range of a 32-bit int, so every box keeps its state.
    QTest::newRow("texts that are not whole numbers")
        << QStringList{u"yes"_s, u"1.0"_s, u""_s, u"99999999999"_s} << u"----"_s;
}

void TstAnswers::storedOptions()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, switches);
    const QStringList keys{u"1"_s, u"2"_s, u"3"_s, u"5"_s};
    const auto options = Answers::readOptions([&](const QString &key, const QString &fallback) {
        // keys.indexOf gives -1 for a key outside the four, and value(-1) then gives an empty text
        // instead of failing. A "-" hands back the caller's fallback, which is how the defaults
        // row gets 1110.
        const QString text = stored.value(keys.indexOf(key));
        return text == u"-" ? fallback : text;
    });
    QString got;
    for (const std::optional<bool> &on : {options.sound, options.music, options.translucent, options.notifyOff})
        got += on ? (*on ? u'1' : u'0') : u'-';
    QCOMPARE(got, switches);
}

QTEST_MAIN(TstAnswers)
#include "tst_answers.moc"
