#include "codepage.h"
#include "safepath.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TstCodePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void decoderCompletesACharacterCutBetweenChunks();
    void safeNames_data();
    void safeNames();
};

void TstCodePage::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // 똠 and 펲 lie outside the older Korean table: only the full code page keeps them.
    QTest::newRow("extended syllables") << u"똠펲"_s << QByteArray("\x8c\x63\xbc\x84");
    QTest::newRow("common syllable") << u"가"_s << QByteArray("\xb0\xa1");
    QTest::newRow("mixed") << u"[기능설정] a1"_s << CodePage::encode(u"[기능설정] a1"_s);
    QTest::newRow("ascii") << u"$Talk\r\nhi"_s << QByteArray("$Talk\r\nhi");
}

void TstCodePage::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(CodePage::encode(text), bytes);
    QCOMPARE(CodePage::decode(bytes), text);
}

void TstCodePage::decoderCompletesACharacterCutBetweenChunks()
{
    const QByteArray bytes = CodePage::encode(u"똠a펲"_s);
    auto decoder = CodePage::decoder();
    QString text = decoder.decode(bytes.left(1));
    text += decoder.decode(bytes.mid(1, 3));
    text += decoder.decode(bytes.mid(4));
    QCOMPARE(text, u"똠a펲"_s);
}

void TstCodePage::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("number") << u"12"_s << true;
    QTest::newRow("korean") << u"모자"_s << true;
    QTest::newRow("dotted file") << u"b-007.mid"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot dot") << u".."_s << false;
    QTest::newRow("dot") << u"."_s << false;
    QTest::newRow("slash") << u"a/b"_s << false;
    QTest::newRow("backslash") << u"..\\x"_s << false;
    QTest::newRow("root") << u"/etc"_s << false;
    QTest::newRow("drive") << u"C:"_s << false;
    QTest::newRow("control") << u"a\nb"_s << false;
}

void TstCodePage::safeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(SafePath::isSafeName(name), safe);
    QCOMPARE(SafePath::join(u"/tree"_s, {u"C"_s, name}).has_value(), safe);
}

QTEST_APPLESS_MAIN(TstCodePage)
#include "tst_codepage.moc"
