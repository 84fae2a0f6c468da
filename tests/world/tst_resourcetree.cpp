#include "resourcetree.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Where the client looks for the street's tree: a portable or self-updating program folder keeps it
// beside the programs, a packaged installation among the shared data of its prefix.
class TstResourceTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void streetIsFoundWhereTheInstallationKeepsIt_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("root");

        QTest::newRow("program folder") << QStringList{u"lib/velko/Street/I"_s} << u"lib/velko"_s;
        QTest::newRow("packaged") << QStringList{u"lib/velko"_s, u"share/velko/Street/I"_s} << u"share/velko"_s;
        QTest::newRow("both: the folder the updater keeps wins")
            << QStringList{u"lib/velko/Street"_s, u"share/velko/Street"_s} << u"lib/velko"_s;
        // A shared folder without the tree is someone else's: the client stays in its own folder.
        QTest::newRow("neither") << QStringList{u"lib/velko"_s, u"share/velko/M"_s} << u"lib/velko"_s;
    }

    void streetIsFoundWhereTheInstallationKeepsIt()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, root);
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        for (const QString &folder : folders)
            QVERIFY(QDir(prefix.path()).mkpath(folder));
        const QString found = ResourceTree::rootFor(prefix.filePath(u"lib/velko"_s));
        QCOMPARE(QDir::cleanPath(found), prefix.filePath(root));
        // The pictures are then looked up below it.
        QCOMPARE(ResourceTree(found).itemPicture(u"3").value_or(QString()),
                 QDir::cleanPath(found) + u"/Street/I/3.zvs"_s);
    }
};

QTEST_GUILESS_MAIN(TstResourceTree)
#include "tst_resourcetree.moc"
