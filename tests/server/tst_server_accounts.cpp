#include "accounts.h"
#include "pbkdf2.h"

#include <QFile>
#include <QPasswordDigestor>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestServerAccounts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Keys stored before stay valid: the quick derivation gives what the general one gives.
    void keysMatchTheGeneralDerivation_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("rounds");
        QTest::addColumn<int>("keyBytes");
        QTest::newRow("one round") << QByteArray("demo1234") << QByteArray("0123456789abcdef") << 1 << 32;
        QTest::newRow("many rounds") << QByteArray("guest1234") << QByteArray("\x00\xff salt") << 3000 << 32;
        QTest::newRow("empty password and salt") << QByteArray() << QByteArray() << 2 << 32;
        QTest::newRow("a block's worth of password") << QByteArray(64, 'p') << QByteArray("s") << 5 << 32;
        QTest::newRow("password longer than a block") << QByteArray(100, 'q') << QByteArray("s") << 5 << 32;
        QTest::newRow("salt across a block") << QByteArray("x") << QByteArray(70, 's') << 5 << 32;
        QTest::newRow("key of two blocks") << u"한글 비밀번호"_s.toUtf8() << QByteArray("salt") << 7 << 45;
    }

    void keysMatchTheGeneralDerivation()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, rounds);
        QFETCH(int, keyBytes);
        QCOMPARE(
            Pbkdf2::sha256(password, salt, rounds, keyBytes).toHex(),
            QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt, rounds, keyBytes).toHex());
    }

    void firstRunWritesDemoAccountsAsSaltedHashes()
    {
        QTemporaryDir dir;
        AccountStore store(dir.filePath(u"data/deeper"_s), 1000);
        QVERIFY(store.load());

        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QSet<QString> hashes;
        for (const AccountStore::Demo &demo : AccountStore::demoAccounts()) {
            const QString password = QString::fromUtf16(demo.password);
            QVERIFY2(!stored.contains(password.toUtf8()), qPrintable(password));
            QVERIFY(store.verify(QString::fromUtf16(demo.id), password).has_value());
        }
        for (const Account &account : store.accounts())
            hashes.insert(account.password.section(u'$', 3));
        QCOMPARE(hashes.size(), store.accounts().size());

        // Two accounts with one password still differ in the file: the salt is per account.
        const QString a = AccountStore::hashPassword(u"same"_s, 1000);
        const QString b = AccountStore::hashPassword(u"same"_s, 1000);
        QVERIFY(a != b);
        QVERIFY(AccountStore::passwordMatches(a, u"same"_s) && AccountStore::passwordMatches(b, u"same"_s));

        // A second run reads the same file and lets the same people in.
        AccountStore again(dir.filePath(u"data/deeper"_s), 1000);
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
        QTest::newRow("id in other case") << u"DEMO"_s << u"demo1234"_s;
        QTest::newRow("unknown id") << u"nobody"_s << u"demo1234"_s;
    }

    void wrongPasswordsAndUnknownIdsAreRefused()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QTemporaryDir dir;
        AccountStore store(dir.path(), 1000);
        QVERIFY(store.load());
        QVERIFY(!store.verify(id, password));
    }

    void damagedFileIsLeftAlone()
    {
        QTemporaryDir dir;
        AccountStore store(dir.path(), 1000);
        {
            QFile file(store.filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{ \"accounts\": [ half");
        }
        QString error;
        QVERIFY(!store.load(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!store.verify(u"demo"_s, u"demo1234"_s));
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{ \"accounts\": [ half"));
    }
};

QTEST_GUILESS_MAIN(TestServerAccounts)
#include "tst_server_accounts.moc"
