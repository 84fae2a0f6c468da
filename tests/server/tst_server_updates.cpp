#include "serverfixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // Stamped after the writing is over, which would otherwise move the time again.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

class TestServerUpdates : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.isRunning());
        QVERIFY(QFile::exists(m_fixture.dir(u"updates/data/accounts.json"_s)));
        const QString updates = m_fixture.dir(u"updates"_s);
        const QDateTime stamp(QDate(2012, 3, 4), QTime(1, 2, 3), Qt::UTC);
        writeFile(updates + u"/velko"_s, "program", stamp);
        writeFile(updates + u"/Street/C/1/0.zvs"_s, QByteArray(3000, 'p'), stamp.addSecs(20 * 3600));
        writeFile(updates + u"/읽어보기.txt"_s, "안녕", stamp);
        writeFile(updates + u"/.hidden"_s, "no", stamp);
        writeFile(updates + u"/.git/config"_s, "no", stamp);
        writeFile(m_fixture.dir(u"secret.txt"_s), "outside", stamp);
        QVERIFY(QFile::link(m_fixture.dir(u"secret.txt"_s), updates + u"/link.txt"_s));
        QVERIFY(QFile::link(m_fixture.dir(u"Street"_s), updates + u"/linkdir"_s));
    }

    void listsFilesInUtcPlus9WithLfLines()
    {
        const QByteArray expected = "3\n"
                                    "Street\\C\\1\\0.zvs\n2012-03-05 06:02:03\n"
                                    "velko\n2012-03-04 10:02:03\n" +
                                    u"읽어보기.txt\n2012-03-04 10:02:03\n"_s.toUtf8();
        // The service's own accounts file lies in the folder too, and is left out.
        const RawReply reply = rawGet(m_fixture.server().webPort(), "/update/update.php?mode=install");
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.headers.contains("charset=utf-8"));
        QCOMPARE(reply.body, expected);
    }

    void servesListedFilesWithTheirLength_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("top level") << QByteArray("/update/velko") << QByteArray("program");
        QTest::newRow("three levels down") << QByteArray("/update/Street/C/1/0.zvs") << QByteArray(3000, 'p');
        QTest::newRow("Korean name, percent-encoded")
            << QUrl::toPercentEncoding(u"/update/읽어보기.txt"_s, "/") << u"안녕"_s.toUtf8();
    }

    void servesListedFilesWithTheirLength()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, content);
        const RawReply reply = rawGet(m_fixture.server().webPort(), target);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, content);
        QVERIFY2(reply.headers.toLower().contains(QByteArray("content-length: " + QByteArray::number(content.size()))),
                 reply.headers.constData());
    }

    void refusesEverythingOutsideTheList_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("dot dot") << QByteArray("/update/../secret.txt");
        QTest::newRow("encoded dot dot") << QByteArray("/update/%2e%2e/secret.txt");
        QTest::newRow("encoded slashes") << QByteArray("/update/Street/..%2f..%2f..%2fsecret.txt");
        QTest::newRow("backslashes") << QByteArray("/update/..%5csecret.txt");
        QTest::newRow("absolute path") << QByteArray("/update//etc/passwd");
        QTest::newRow("file link leading out") << QByteArray("/update/link.txt");
        QTest::newRow("folder link") << QByteArray("/update/linkdir/C/2/0.zvs");
        QTest::newRow("hidden file") << QByteArray("/update/.hidden");
        QTest::newRow("service data") << QByteArray("/update/data/accounts.json");
        QTest::newRow("a folder") << QByteArray("/update/Street");
        QTest::newRow("nul byte") << QByteArray("/update/velko%00.txt");
    }

    void refusesEverythingOutsideTheList()
    {
        QFETCH(QByteArray, target);
        const RawReply reply = rawGet(m_fixture.server().webPort(), target);
        QVERIFY2(reply.status != 200 && reply.status != 0, target.constData());
        for (const char *leak : {"outside", "pbkdf2", "root:", "GIF89a"})
            QVERIFY2(!reply.body.contains(leak), leak);
    }

private:
    ServerFixture m_fixture{ServerFixture::Layout{false, true}};
};

QTEST_GUILESS_MAIN(TestServerUpdates)
#include "tst_server_updates.moc"
