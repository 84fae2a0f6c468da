#include "deployment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TstDeployment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void updatePublicKeyComesFromTheFirstPlaceThatGivesOne_data();
    void updatePublicKeyComesFromTheFirstPlaceThatGivesOne();
};

void TstDeployment::updatePublicKeyComesFromTheFirstPlaceThatGivesOne_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("environment"); // unset when empty
    QTest::addColumn<QByteArray>("ini");         // the [Deployment] line, none when empty
    QTest::addColumn<QString>("key");

    const QByteArray ini = "update_pubkey=aW5pIGtleSBhL2IrYz0=";
    QTest::newRow("nowhere") << QStringList() << QByteArray() << QByteArray() << QString();
    QTest::newRow("velko.ini, with / + and =") << QStringList() << QByteArray() << ini << u"aW5pIGtleSBhL2IrYz0="_s;
    QTest::newRow("environment before velko.ini") << QStringList() << QByteArray("ZW52") << ini << u"ZW52"_s;
    QTest::newRow("empty environment falls through")
        << QStringList() << QByteArray(" ") << ini << u"aW5pIGtleSBhL2IrYz0="_s;
    QTest::newRow("command line first") << QStringList{u"--update-pubkey"_s, u"Y2xp"_s} << QByteArray("ZW52") << ini
                                        << u"Y2xp"_s;
    QTest::newRow("command line with =") << QStringList{u"--update-pubkey=Y2xp"_s} << QByteArray() << QByteArray()
                                         << u"Y2xp"_s;
    // A text that is not a key stays as written: the updater must refuse it, not take it for none.
    QTest::newRow("not a key is kept") << QStringList() << QByteArray() << QByteArray("update_pubkey=  not a key ")
                                       << u"not a key"_s;
}

void TstDeployment::updatePublicKeyComesFromTheFirstPlaceThatGivesOne()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, environment);
    QFETCH(QByteArray, ini);
    QFETCH(QString, key);
    QTemporaryDir dir;
    if (!ini.isEmpty()) {
        QFile file(dir.filePath(u"velko.ini"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Deployment]\nsite_url=http://127.0.0.1:1/\n" + ini + '\n');
    }
    if (environment.isEmpty())
        qunsetenv("VELKO_UPDATE_PUBKEY");
    else
        qputenv("VELKO_UPDATE_PUBKEY", environment.trimmed());
    const auto restore = qScopeGuard([] { qunsetenv("VELKO_UPDATE_PUBKEY"); });
    const Deployment d = Deployment::load(QStringList{u"program"_s} + arguments, dir.path());
    QCOMPARE(d.updatePublicKey, key);
}

QTEST_GUILESS_MAIN(TstDeployment)
#include "tst_deployment.moc"
