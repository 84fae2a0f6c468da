/*
 * Exercises signing and verifying of an update list. Such a list is a body of file entries
 * followed by a trailer: a format line, a version, an expiry, one hash-and-length line per file
 * and an ed25519 signature. One key pair, made once, signs a fixed body. The tests read the
 * trailer back and check that any altered line, count, signature or key is refused. They also
 * check that an unsigned or CR LF list still yields its entries, and that public key text is
 * accepted as base64 of the key, with surrounding blanks, and refused when short, not base64 or
 * empty.
 */
#include "updatesignature.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace UpdateSignature;

namespace {

const QByteArray kBody = "2\na.txt\n2026-01-02 03:04:05\nsub\\b.png\n2026-01-02 03:04:06\n";
// There is one hash and length per file, in the body's order; the lengths 5 and 4 are those of
// "alpha" and "beta".
const QList<SignedEntry> kEntries = {{sha256("alpha"), 5}, {sha256("beta"), 4}};
const QDateTime kExpires(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);

KeyPair keys()
{
    // The pair is generated once and cached in a function-local static, so every signature and
    // check in the process uses the same pair.
    static const KeyPair pair = *generateKeyPair();
    return pair;
}

QByteArray signedList()
{
    // The list is signed with version 7 and the 2030 expiry; the readers below pass 2 as the
    // expected entry count, matching the count line of kBody.
    return signList(kBody, 7, kExpires, kEntries, keys().secretKey);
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
    void trailerIsReadWithoutASignature();
    void publicKeyText_data();
    void publicKeyText();
};

void TstUpdateSignature::signedListVerifies()
{
    const QByteArray list = signedList();
    // The 2 is the number of entries the reader expects in front of the trailer.
    const Trailer trailer = readTrailer(list, 2);
    QVERIFY(trailer.wellFormed);
    QVERIFY(trailer.entries == kEntries);
    QCOMPARE(trailer.version, 7);
    QCOMPARE(trailer.expires, kExpires);
    QVERIFY(trailer.signature);
    QVERIFY(verify(trailer, 2, keys().publicKey));
    // Pins the exact trailer text: the format line "velko-list 2", the version, the expiry in UTC
    // with a trailing Z, then the lower-case hex hash, a space and the length.
    QVERIFY(list.contains(
        QByteArray("\nvelko-list 2\nversion 7\nexpires 2030-01-02T03:04:05Z\n" + sha256("alpha").toHex() + " 5\n")));
    QCOMPARE(publicKeyOf(keys().secretKey), keys().publicKey);
    // The entries an older updater reads are untouched in front of the trailer.
    QVERIFY(list.startsWith(kBody));
}

void TstUpdateSignature::tamperedListIsRefused_data()
{
    QTest::addColumn<QByteArray>("list");
    const QByteArray good = signedList();
    // 0 count, 1-4 entries, 5 format, 6 version, 7 expiry, 8-9 files, 10 signature
    const QList<QByteArray> lines = good.split('\n');
    const QByteArray hashA = sha256("alpha").toHex();
    QTest::newRow("entry path changed") << withLine(good, 1, "b.txt");
    QTest::newRow("entry time changed") << withLine(good, 2, "2026-01-02 03:04:09");
    QTest::newRow("version lowered") << withLine(good, 6, "version 6");
    QTest::newRow("expiry moved") << withLine(good, 7, "expires 2031-01-02T03:04:05Z");
    QTest::newRow("hash changed") << withLine(good, 8, sha256("gamma").toHex() + " 5");
    // A length far beyond the signed one must be refused even though the hash is right.
    QTest::newRow("length changed") << withLine(good, 8, hashA + " 999999999999999");
    QTest::newRow("count changed") << withLine(good, 0, "1");
    // A whole new entry goes in before the second file's path, so the body no longer matches its
    // count or the signed bytes.
    QTest::newRow("line added") << QByteArray(good).insert(good.indexOf("sub"), "evil\n2026-01-01 00:00:00\n");
    // Blanking a line and then collapsing the doubled line break drops that line entirely; here
    // the lost line is the second file's hash line.
    QTest::newRow("file line removed") << withLine(good, 9, {}).replace("\n\n", "\n");
    QTest::newRow("format line missing") << withLine(good, 5, {}).replace("\n\n", "\n");
    QTest::newRow("another format") << withLine(good, 5, "velko-list 3");
    QTest::newRow("version not a number") << withLine(good, 6, "version seven");
    QTest::newRow("expiry not in its form") << withLine(good, 7, "expires 2030-01-02 03:04:05");
    QTest::newRow("length missing") << withLine(good, 8, hashA);
    // The list keeps its shape but loses the last bytes of the signature; the final line end is
    // added back.
    QTest::newRow("signature cut") << good.left(good.size() - 20) + '\n';
    QTest::newRow("signature missing") << good.left(good.indexOf("ed25519:"));
    QTest::newRow("something after the signature") << good + "more\n";
    // 86 characters is the length of a 64-byte ed25519 signature in unpadded base64, and '*' is
    // outside the base64 alphabet.
    QTest::newRow("signature not base64") << withLine(good, 10, "ed25519:" + QByteArray(86, '*'));
    QTest::newRow("signature of another list") << withLine(
        good, 10,
        signList("1\nx\n2026-01-01 00:00:00\n", 7, kExpires, {{sha256("x"), 1}}, keys().secretKey).split('\n').at(7));
    QTest::newRow("signed by another key") << signList(kBody, 7, kExpires, kEntries, generateKeyPair()->secretKey);
    // A properly signed list whose trailer holds one hash line for two entries.
    QTest::newRow("file line missing") << signList(kBody, 7, kExpires, {kEntries[0]}, keys().secretKey);
    // The hash line is the same but in upper-case hex, which must be refused.
    QTest::newRow("upper-case hash") << withLine(good, 8, lines[8].toUpper());
    // The trailer of the lists before this format: hash lines and a signature.
    QTest::newRow("hash lines of the older form")
        << kBody + sha256("alpha").toHex() + '\n' + sha256("beta").toHex() + '\n' + lines[10] + '\n';
}

void TstUpdateSignature::tamperedListIsRefused()
{
    QFETCH(QByteArray, list);
    // Every row goes through the same reader, entry count and key as the good list, and only a
    // false result from verify passes.
    QVERIFY(!verify(readTrailer(list, 2), 2, keys().publicKey));
}

void TstUpdateSignature::trailerIsReadWithoutASignature()
{
    // CR LF line ends and no signature: what the trailer says of the files is still read.
    QByteArray list = signList(kBody, 7, kExpires, kEntries, {});
    // The line ends are changed after signing, so the entries must still be read from a list with
    // no signature at all.
    list.replace("\n", "\r\n");
    const Trailer trailer = readTrailer(list, 2);
    QVERIFY(trailer.present);
    QVERIFY(trailer.entries == kEntries);
    QVERIFY(!trailer.signature);
    QVERIFY(!verify(trailer, 2, keys().publicKey));
    // Signed with CR LF line ends, it verifies: the signature covers the bytes as sent.
    QByteArray crlf = kBody;
    crlf.replace("\n", "\r\n");
    QVERIFY(verify(readTrailer(signList(crlf, 7, kExpires, kEntries, keys().secretKey), 2), 2, keys().publicKey));
    // A list shorter than its count has no trailer at all.
    QVERIFY(!readTrailer("5\na\nb\n", 5).present);
}

void TstUpdateSignature::publicKeyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("base64 of 32 bytes") << QString::fromLatin1(keys().publicKey.toBase64()) << true;
    // Leading blanks and a trailing line break around the base64 text still give the key.
    QTest::newRow("with spaces around") << u"  "_s + QString::fromLatin1(keys().publicKey.toBase64()) + u"\n"_s << true;
    // Base64 of 31 bytes decodes, but to the wrong length.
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
    // The key is compared only when one is expected, so an empty optional is never dereferenced.
    if (valid)
        QCOMPARE(*key, keys().publicKey);
}

QTEST_APPLESS_MAIN(TstUpdateSignature)
#include "tst_updatesignature.moc"
