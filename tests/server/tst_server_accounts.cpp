/*
 * Exercises the account store on its own, in temporary folders: each test writes an accounts file
 * by hand or lets the store create one, loads it, and checks whom verify lets in. Records in the
 * older PBKDF2 form are built here with Qt's own key derivation. The test then checks that they
 * still work and that a good login replaces them with an Argon2id record, which a second store
 * reads back from the file. Every store uses the lowest cost, so each check runs fast.
 */
#include "accounts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {
// The same values as ServerFixture::kCost, so every hash and check in this file takes little time.
constexpr AccountStore::Cost kCost{1, 8 * 1024};
} // namespace

class TestServerAccounts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Records written by the previous version, made here with Qt's own PBKDF2: they still let their
    // owner in, a wrong password stays out, and the first good login rewrites them as Argon2id.
    void olderRecordsLogInAndAreRewritten_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("rounds");
        QTest::newRow("demo account") << u"demo1234"_s << QByteArray("0123456789abcdef") << 30000;
        // A salt with a zero byte and a 0xff byte, which its base64 form must carry through
        // unchanged.
        QTest::newRow("one round") << u"x"_s << QByteArray("\x00\xff salt", 7) << 1;
        // A password outside ASCII, hashed over its UTF-8 bytes, with a 70-byte salt.
        QTest::newRow("hangul password, long salt") << u"한글 비밀번호"_s << QByteArray(70, 's') << 7;
    }

    void olderRecordsLogInAndAreRewritten()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, rounds);
        // A 32-byte PBKDF2-SHA256 key over the UTF-8 password. The record joins kind, rounds,
        // base64 salt and base64 key with '$', so the first row reads "pbkdf2-sha256$30000$"
        // followed by the two base64 parts.
        const QByteArray key =
            QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, rounds, 32);
        const QString old = u"pbkdf2-sha256$%1$%2$%3"_s.arg(rounds).arg(QString::fromLatin1(salt.toBase64()),
                                                                        QString::fromLatin1(key.toBase64()));
        QTemporaryDir dir;
        {
            QFile file(dir.filePath(u"accounts.json"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonObject{{u"accounts"_s, QJsonArray{QJsonObject{{u"id"_s, u"old"_s},
                                                                                        {u"name"_s, u"옛 주민"_s},
                                                                                        {u"password"_s, old}}}}})
                           .toJson());
        }
        AccountStore store(dir.path(), kCost);
        QVERIFY(store.load());
        // The wrong password is tried first and must leave the record as it was; only a successful
        // verify may rewrite it.
        QVERIFY(!store.verify(u"old"_s, password + u'!'));
        QCOMPARE(store.accounts().first().password, old);

        const auto in = store.verify(u"old"_s, password);
        QVERIFY(in);
        QCOMPARE(in->name, u"옛 주민"_s);
        // Read from the store's list in memory; the second store below shows the same text was
        // also written to the file.
        const QString renewed = store.accounts().first().password;
        QVERIFY2(renewed.startsWith(u"$argon2id$"_s), qPrintable(renewed));

        // The file holds the new record, and the next run lets the same password in through it.
        AccountStore again(dir.path(), kCost);
        QVERIFY(again.load());
        QCOMPARE(again.accounts().first().password, renewed);
        QVERIFY(again.verify(u"old"_s, password));
        // chopped(1) drops the last character, so for the one-character row this tries the empty
        // password.
        QVERIFY(!again.verify(u"old"_s, password.chopped(1)));
    }

    // Damaged records and ones asking for an unbounded amount of work let no one in.
    void malformedRecordsMatchNothing_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << QString();
        QTest::newRow("pbkdf2 without key") << u"pbkdf2-sha256$10$c2FsdA==$"_s;
        // The key part is filled in, so only the zero rounds can make this record unusable.
        QTest::newRow("pbkdf2 with zero rounds") << u"pbkdf2-sha256$0$c2FsdA==$"_s + QString(44, u'A');
        // Rounds close to the largest 32-bit signed value.
        QTest::newRow("pbkdf2 with endless rounds") << u"pbkdf2-sha256$2000000000$c2FsdA==$"_s + QString(44, u'A');
        QTest::newRow("argon2id cut short") << AccountStore::hashPassword(u"pw"_s, kCost).chopped(10);
        // The record's "m=" parameter is replaced by the largest unsigned 32-bit value.
        QTest::newRow("argon2id asking for 4 TB")
            << AccountStore::hashPassword(u"pw"_s, kCost).replace(u"m=8,"_s, u"m=4294967295,"_s);
        QTest::newRow("unknown kind") << u"plain$pw"_s;
    }

    void malformedRecordsMatchNothing()
    {
        QFETCH(QString, stored);
        QVERIFY(!AccountStore::passwordMatches(stored, u"pw"_s));
        // The empty password is tried too, so that an empty or broken record never matches empty
        // input.
        QVERIFY(!AccountStore::passwordMatches(stored, QString()));
    }

    void firstRunWritesDemoAccountsAsSaltedHashes()
    {
        QTemporaryDir dir;
        // This folder does not exist yet, two levels below the temporary root; load must create it
        // and write the demo accounts there.
        AccountStore store(dir.filePath(u"data/deeper"_s), kCost);
        QVERIFY(store.load());

        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QSet<QString> hashes;
        for (const AccountStore::Demo &demo : AccountStore::demoAccounts()) {
            const QString password = QString::fromUtf16(demo.password);
            // No demo password may appear in the file as its UTF-8 bytes.
            QVERIFY2(!stored.contains(password.toUtf8()), qPrintable(password));
            QVERIFY(store.verify(QString::fromUtf16(demo.id), password).has_value());
        }
        for (const Account &account : store.accounts())
            hashes.insert(account.password.section(u'$', 4));
        QCOMPARE(hashes.size(), store.accounts().size());

        // Two accounts with one password still differ in the file: the salt is per account.
        const QString a = AccountStore::hashPassword(u"same"_s, kCost);
        const QString b = AccountStore::hashPassword(u"same"_s, kCost);
        QVERIFY(a != b);
        QVERIFY(AccountStore::passwordMatches(a, u"same"_s) && AccountStore::passwordMatches(b, u"same"_s));

        // A second run reads the same file and lets the same people in.
        AccountStore again(dir.filePath(u"data/deeper"_s), kCost);
        QVERIFY(again.load());
        const auto demo = again.verify(u"demo"_s, u"demo1234"_s);
        QVERIFY(demo.has_value());
        QCOMPARE(demo->name, u"데모"_s);
    }

    void wrongPasswordsAndUnknownIdsAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << u"demo"_s << u"demo12345"_s;
        QTest::newRow("empty password") << u"demo"_s << QString();
        // Ids are matched with their case: "DEMO" is not "demo".
        QTest::newRow("id in other case") << u"DEMO"_s << u"demo1234"_s;
        QTest::newRow("unknown id") << u"nobody"_s << u"demo1234"_s;
    }

    void wrongPasswordsAndUnknownIdsAreRefused()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QTemporaryDir dir;
        // No file exists yet, so load writes the demo accounts before the wrong login is tried.
        AccountStore store(dir.path(), kCost);
        QVERIFY(store.load());
        QVERIFY(!store.verify(id, password));
    }

    void damagedFileIsLeftAlone()
    {
        QTemporaryDir dir;
        AccountStore store(dir.path(), kCost);
        {
            QFile file(store.filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // JSON cut off in the middle of the array.
            file.write("{ \"accounts\": [ half");
        }
        QString error;
        // load must fail and say why, rather than replace the file with fresh demo accounts.
        QVERIFY(!store.load(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!store.verify(u"demo"_s, u"demo1234"_s));
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The damaged file is still there byte for byte, so nothing was written over it.
        QCOMPARE(file.readAll(), QByteArray("{ \"accounts\": [ half"));
    }
};

QTEST_GUILESS_MAIN(TestServerAccounts)
#include "tst_server_accounts.moc"
