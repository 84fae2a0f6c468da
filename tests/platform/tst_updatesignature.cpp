#include "updatesignature.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace UpdateSignature;

namespace {

const QByteArray kBody = "2\na.txt\n2026-01-02 03:04:05\nsub\\b.png\n2026-01-02 03:04:06\n";
const QList<QByteArray> kHashes = {sha256("alpha"), sha256("beta")};

KeyPair keys()
{
    static const KeyPair pair = *generateKeyPair();
    return pair;
}

QByteArray signedList()
{
    return signList(kBody, kHashes, keys().secretKey);
}

// The list with its line `index` (0-based) replaced by `line`.
QByteArray withLine(const QByteArray &list, qsizetype index, const QByteArray &line)
{
    QList<QByteArray> lines = list.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

} // namespace

class TstUpdateSignature : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signedListVerifies();
    void tamperedListIsRefused_data();
    void tamperedListIsRefused();
    void hashesAreReadWithoutASignature();
    void publicKeyText_data();
    void publicKeyText();
};

void TstUpdateSignature::signedListVerifies()
{
    const QByteArray list = signedList();
    const Trailer trailer = readTrailer(list, 2);
    QCOMPARE(trailer.hashes, kHashes);
    QVERIFY(trailer.signature);
    QVERIFY(verify(trailer, 2, keys().publicKey));
    QCOMPARE(publicKeyOf(keys().secretKey), keys().publicKey);
    // The entries an older updater reads are untouched in front of the trailer.
    QVERIFY(list.startsWith(kBody));
}

void TstUpdateSignature::tamperedListIsRefused_data()
{
    QTest::addColumn<QByteArray>("list");
    const QByteArray good = signedList();
    const QList<QByteArray> lines = good.split('\n'); // 0 count, 1-4 entries, 5-6 hashes, 7 signature
    QTest::newRow("entry path changed") << withLine(good, 1, "b.txt");
    QTest::newRow("entry time changed") << withLine(good, 2, "2026-01-02 03:04:09");
    QTest::newRow("hash changed") << withLine(good, 5, sha256("gamma").toHex());
    QTest::newRow("count changed") << withLine(good, 0, "1");
    QTest::newRow("line added") << QByteArray(good).insert(good.indexOf("sub"), "evil\n2026-01-01 00:00:00\n");
    QTest::newRow("line removed") << withLine(good, 6, {}).replace("\n\n", "\n");
    QTest::newRow("signature cut") << good.left(good.size() - 20) + '\n';
    QTest::newRow("signature missing") << good.left(good.indexOf("ed25519:"));
    QTest::newRow("signature not base64") << withLine(good, 7, "ed25519:" + QByteArray(86, '*'));
    QTest::newRow("signature of another list")
        << withLine(good, 7, signList("1\nx\n2026-01-01 00:00:00\n", {sha256("x")}, keys().secretKey).split('\n')[4]);
    QTest::newRow("signed by another key") << signList(kBody, kHashes, generateKeyPair()->secretKey);
    QTest::newRow("hash line missing") << signList(kBody, {kHashes[0]}, keys().secretKey);
    QTest::newRow("upper-case hash") << withLine(good, 5, lines[5].toUpper());
}

void TstUpdateSignature::tamperedListIsRefused()
{
    QFETCH(QByteArray, list);
    QVERIFY(!verify(readTrailer(list, 2), 2, keys().publicKey));
}

void TstUpdateSignature::hashesAreReadWithoutASignature()
{
    // CR LF line ends and no signature: the hashes still stand for the files they name.
    QByteArray list = signList(kBody, kHashes, {});
    list.replace("\n", "\r\n");
    const Trailer trailer = readTrailer(list, 2);
    QCOMPARE(trailer.hashes, kHashes);
    QVERIFY(!trailer.signature);
    QVERIFY(!verify(trailer, 2, keys().publicKey));
    // A list shorter than its count has no trailer at all.
    QVERIFY(readTrailer("5\na\nb\n", 5).hashes.isEmpty());
}

void TstUpdateSignature::publicKeyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("base64 of 32 bytes") << QString::fromLatin1(keys().publicKey.toBase64()) << true;
    QTest::newRow("with spaces around") << u"  "_s + QString::fromLatin1(keys().publicKey.toBase64()) + u"\n"_s << true;
    QTest::newRow("too short") << QString::fromLatin1(keys().publicKey.left(31).toBase64()) << false;
    QTest::newRow("not base64") << u"not a key at all, not a key at all!!"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TstUpdateSignature::publicKeyText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto key = readPublicKey(text);
    QCOMPARE(key.has_value(), valid);
    if (valid)
        QCOMPARE(*key, keys().publicKey);
}

QTEST_APPLESS_MAIN(TstUpdateSignature)
#include "tst_updatesignature.moc"
