/*
 * Exercises the service's update folder over HTTP: the signed install list, the files it names,
 * what is refused, and the signing key kept in the data folder. One shared ServerFixture is filled
 * once by initTestCase and read by most slots, so a slot that changes a file restores it with a
 * scope guard before the next one runs. The key tests build their own services with OwnServer over
 * fresh temporary folders. They check the key file's mode, its reuse across restarts, and that a
 * bad key stops the start.
 */
#include "listversion.h"
#include "serverfixture.h"
#include "signingkey.h"
#include "updatesignature.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified)
{
    // Parent folders are made first so that nested paths such as Street/C/1/0.zvs can be written
    // in one call.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // Stamped after the writing is over, which would otherwise move the time again.
    QVERIFY(file.open(QIODevice::ReadOnly));
    // QFileDevice::setFileTime needs an open file, so the file is reopened read-only just to stamp
    // it.
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

mode_t modeOf(const QString &path)
{
    struct stat status;
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits; 0 is returned when stat
    // fails, so a missing file never equals 0600 or 0700.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A service of its own over `dataDir`, as a fresh start of the program would make it.
struct OwnServer
{
    // The street and updates folders lie in the object's own temporary root, not in dataDir, so
    // dataDir holds only what the service itself writes there. Failure does not throw: started and
    // error record it for the test. Members are destroyed in reverse order, so the server goes
    // before root is removed.
    explicit OwnServer(const QString &dataDir)
    {
        ServerOptions options;
        options.webPort = 0;
        options.chatPort = 0;
        options.dataDir = dataDir;
        options.streetDir = root.filePath(u"Street"_s);
        options.updatesDir = root.filePath(u"updates"_s);
        QDir().mkpath(options.updatesDir);
        LocalServer::Tuning tuning;
        tuning.passwordCost = ServerFixture::kCost;
        server = std::make_unique<LocalServer>(options, tuning);
        started = server->start(&error);
    }
    QTemporaryDir root;
    std::unique_ptr<LocalServer> server;
    bool started = false;
    QString error;
};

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
        // Files listed later are stamped 01:02:03 UTC; the list prints them at UTC+9, 10:02:03.
        // The .zvs file is 20 hours later, 21:02:03 UTC, which prints as 2012-03-05 06:02:03.
        writeFile(updates + u"/velko"_s, "program", stamp);
        writeFile(updates + u"/Street/C/1/0.zvs"_s, QByteArray(3000, 'p'), stamp.addSecs(20 * 3600));
        writeFile(updates + u"/읽어보기.txt"_s, "안녕", stamp);
        // The hidden file, the .git folder, the ini files and both links are traps: none may
        // appear in the list or be served.
        writeFile(updates + u"/.hidden"_s, "no", stamp);
        writeFile(updates + u"/.git/config"_s, "no", stamp);
        writeFile(updates + u"/velko.ini"_s, "update_pubkey=", stamp);
        writeFile(updates + u"/Street/VELKO.INI"_s, "update_pubkey=", stamp);
        // secret.txt lies beside the updates folder, so the links and dot-dot paths below point
        // outside it.
        writeFile(m_fixture.dir(u"secret.txt"_s), "outside", stamp);
        QVERIFY(QFile::link(m_fixture.dir(u"secret.txt"_s), updates + u"/link.txt"_s));
        QVERIFY(QFile::link(m_fixture.dir(u"Street"_s), updates + u"/linkdir"_s));
    }

    void listsFilesInUtcPlus9WithLfLines()
    {
        const QByteArray entries = "3\n"
                                   "Street\\C\\1\\0.zvs\n2012-03-05 06:02:03\n"
                                   "velko\n2012-03-04 10:02:03\n" +
                                   u"읽어보기.txt\n2012-03-04 10:02:03\n"_s.toUtf8();
        // The service's own accounts file lies in the folder too, and is left out.
        const RawReply reply = rawGet(m_fixture.server().webPort(), "/update/update.php?mode=install");
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.headers.contains("charset=utf-8"));
        // The body begins with the file count, then a name line and a local-time line for each
        // file. Names use backslashes, and the three files follow in the order velko is second in.
        QVERIFY2(reply.body.startsWith(entries), reply.body.constData());

        // Then every file's hash, in list order, and the signature that the printed key verifies.
        const UpdateSignature::Trailer trailer = UpdateSignature::readTrailer(reply.body, 3);
        QCOMPARE(trailer.entries.size(), 3);
        const QList<QByteArray> files{QByteArray(3000, 'p'), "program", u"안녕"_s.toUtf8()};
        for (qsizetype k = 0; k < 3; ++k) {
            QCOMPARE(trailer.entries[k].sha256, UpdateSignature::sha256(files[k]));
            QCOMPARE(trailer.entries[k].length, files[k].size());
        }
        // Good for a week from its signing.
        QVERIFY(qAbs(trailer.expires.secsTo(QDateTime::currentDateTimeUtc().addDays(7))) < 600);
        const QString ready = m_fixture.server().readyLine();
        // The 8 skips the length of " pubkey=", leaving the key printed on the ready line.
        const QString printed = ready.mid(ready.indexOf(u" pubkey="_s) + 8);
        QCOMPARE(printed, m_fixture.server().updatePublicKey());
        const std::optional<QByteArray> key = UpdateSignature::readPublicKey(printed);
        QVERIFY(key);
        QVERIFY(UpdateSignature::verify(trailer, 3, *key));
        QVERIFY(reply.body.endsWith('\n'));
        // 14 newlines in all: the count line, two per entry, then 3 + 1 more for the trailer.
        QCOMPARE(reply.body.count('\n'), 1 + 6 + 3 + 3 + 1);
    }

    void listFollowsAChangedFile()
    {
        const QString path = m_fixture.dir(u"updates/velko"_s);
        const QDateTime stamp(QDate(2013, 1, 1), QTime(0, 0), Qt::UTC);
        writeFile(path, "program, new", stamp);
        const auto cleanup =
            qScopeGuard([&] { writeFile(path, "program", QDateTime(QDate(2012, 3, 4), QTime(1, 2, 3), Qt::UTC)); });
        const RawReply reply = rawGet(m_fixture.server().webPort(), "/update/update.php?mode=install");
        const UpdateSignature::Trailer trailer = UpdateSignature::readTrailer(reply.body, 3);
        // Index 1 is velko, the second list entry; "program, new" is 12 bytes long.
        QCOMPARE(trailer.entries.value(1).sha256, UpdateSignature::sha256("program, new"));
        QCOMPARE(trailer.entries.value(1).length, 12);
        QVERIFY(
            UpdateSignature::verify(trailer, 3, *UpdateSignature::readPublicKey(m_fixture.server().updatePublicKey())));
    }

    // The list's version rises with every change of what it names, and only then; it is kept in the
    // data folder, so a restart goes on from it.
    void listVersionRisesWithEveryChange()
    {
        // The version the list itself carries, signed.
        qint64 signedVersion = 0;
        const auto list = [&] {
            const RawReply reply = rawGet(m_fixture.server().webPort(), "/update/update.php?mode=install");
            const UpdateSignature::Trailer trailer =
                UpdateSignature::readTrailer(reply.body, reply.body.left(reply.body.indexOf('\n')).toInt());
            // -1 marks a trailer that did not parse, so any later comparison with a real version
            // fails.
            signedVersion = trailer.wellFormed ? trailer.version : -1;
            return reply.status == 200;
        };
        QVERIFY(list());
        const qint64 first = m_fixture.server().web()->listVersion();
        QVERIFY(first > 0);
        QCOMPARE(signedVersion, first);
        // A second listing with nothing changed must leave the version as it was.
        QVERIFY(list());
        QCOMPARE(m_fixture.server().web()->listVersion(), first);

        const QString added = m_fixture.dir(u"updates/new.txt"_s);
        writeFile(added, "new", QDateTime(QDate(2014, 1, 1), QTime(0, 0), Qt::UTC));
        const auto cleanup = qScopeGuard([&] { QFile::remove(added); });
        QVERIFY(list());
        QCOMPARE(m_fixture.server().web()->listVersion(), first + 1);
        // The same name and time with other content is a change too.
        writeFile(added, "NEW", QDateTime(QDate(2014, 1, 1), QTime(0, 0), Qt::UTC));
        QVERIFY(list());
        QCOMPARE(m_fixture.server().web()->listVersion(), first + 2);
        QCOMPARE(signedVersion, first + 2);
        // A fresh ListVersion over the data folder reads the same number, which shows the version
        // is stored on disk.
        QCOMPARE(ListVersion(m_fixture.dir(u"updates/data"_s)).current(), first + 2);
    }

    void signingKeyIsPrivateFromTheStartAndReused()
    {
        QTemporaryDir data;
        const QString dataDir = data.filePath(u"data"_s);
        // Even a process that lets everyone read what it makes keeps the key to its owner.
        const mode_t mask = ::umask(0);
        const auto restore = qScopeGuard([mask] { ::umask(mask); });
        QString first;
        {
            OwnServer own(dataDir);
            QVERIFY2(own.started, qPrintable(own.error));
            first = own.server->updatePublicKey();
        }
        const QString keyFile = QDir(dataDir).filePath(QString::fromLatin1(SigningKey::kFileName));
        QCOMPARE(modeOf(keyFile), mode_t(0600));
        QCOMPARE(modeOf(dataDir), mode_t(0700));
        // Hidden is included so that a dot-file left beside the key would also make this
        // comparison fail.
        QCOMPARE(QDir(dataDir).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"accounts.json"_s, QString::fromLatin1(SigningKey::kFileName)}));
        QVERIFY(UpdateSignature::readPublicKey(first));
        // A second service over the same folder must load the stored key rather than make a new
        // one.
        OwnServer again(dataDir);
        QVERIFY2(again.started, qPrintable(again.error));
        QCOMPARE(again.server->updatePublicKey(), first);
    }

    void damagedSigningKeyStopsTheStart_data()
    {
        QTest::addColumn<QByteArray>("content");
        const auto pair = UpdateSignature::generateKeyPair();
        QVERIFY(pair);
        QByteArray flipped = pair->secretKey;
        // One bit of byte 3 is flipped, giving a key of the right length whose halves disagree.
        flipped[3] = char(flipped[3] ^ 0x40); // the secret half no longer matches the public one
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not base64") << QByteArray("this is not a key\n");
        // Only the first 63 bytes are kept for "too short", and one extra byte is added for "too
        // long".
        QTest::newRow("too short") << pair->secretKey.left(63).toBase64() + '\n';
        QTest::newRow("too long") << QByteArray(pair->secretKey + 'x').toBase64() + '\n';
        QTest::newRow("halves do not match") << flipped.toBase64() + '\n';
        QTest::newRow("huge") << QByteArray(1 << 20, 'A');
    }

    void damagedSigningKeyStopsTheStart()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir data;
        const QString keyFile = data.filePath(QString::fromLatin1(SigningKey::kFileName));
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Owner-only permissions keep the mode check from firing, so the content alone causes the
        // refusal.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        file.write(content);
        file.close();
        OwnServer own(data.path());
        QVERIFY(!own.started);
        // The error must name the key file's path so its owner can find it.
        QVERIFY2(own.error.contains(keyFile), qPrintable(own.error));
        // The damaged key stays for its owner to look at; no new one is made behind their back.
        QFile again(keyFile);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), content);
    }

    // A key file that is a link, or that others could read or write, is refused as a damaged one is,
    // and left where it is.
    void signingKeyMustBeTheServicesOwn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("a link to a good key") << u"link"_s << u"symbolic link"_s;
        QTest::newRow("readable by the group") << u"0640"_s << u"alone"_s;
        QTest::newRow("readable by others") << u"0604"_s << u"alone"_s;
        QTest::newRow("writable by the group") << u"0620"_s << u"alone"_s;
    }

    void signingKeyMustBeTheServicesOwn()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir first;
        {
            OwnServer maker(first.path());
            QVERIFY2(maker.started, qPrintable(maker.error));
        }
        const QString good = QDir(first.path()).filePath(QString::fromLatin1(SigningKey::kFileName));
        QTemporaryDir data;
        const QString keyFile = data.filePath(QString::fromLatin1(SigningKey::kFileName));
        if (kind == u"link") {
            QVERIFY(QFile::link(good, keyFile));
        } else {
            QVERIFY(QFile::copy(good, keyFile));
            // The kind is read in base 8, so "0640" sets the mode 0640.
            QVERIFY(::chmod(QFile::encodeName(keyFile).constData(), mode_t(kind.toUInt(nullptr, 8))) == 0);
        }
        OwnServer own(data.path());
        QVERIFY(!own.started);
        QVERIFY2(own.error.contains(keyFile) && own.error.contains(message), qPrintable(own.error));
        // The link stays a link, and a copied file stays in place; the service neither replaces
        // nor removes it.
        QVERIFY(QFileInfo(keyFile).isSymLink() == (kind == u"link"));
        // The good key the link points to keeps mode 0600, so the refusal did not touch the link's
        // target.
        QCOMPARE(modeOf(good), mode_t(0600));
    }

    void servesListedFilesWithTheirLength_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("top level") << QByteArray("/update/velko") << QByteArray("program");
        QTest::newRow("three levels down") << QByteArray("/update/Street/C/1/0.zvs") << QByteArray(3000, 'p');
        // The slash is excluded from encoding, so only the Korean name is percent-encoded.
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
        // Headers are lowercased so the length is found whatever case the service writes the
        // header name in.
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
        QTest::newRow("deployment settings") << QByteArray("/update/velko.ini");
        QTest::newRow("deployment settings, other case") << QByteArray("/update/Street/VELKO.INI");
        QTest::newRow("service data") << QByteArray("/update/data/accounts.json");
        QTest::newRow("signing key") << QByteArray("/update/data/update-signing.key");
        QTest::newRow("a folder") << QByteArray("/update/Street");
        QTest::newRow("nul byte") << QByteArray("/update/velko%00.txt");
    }

    void refusesEverythingOutsideTheList()
    {
        QFETCH(QByteArray, target);
        const RawReply reply = rawGet(m_fixture.server().webPort(), target);
        // Any refusal passes except a status of 0; 200 would mean the file was served.
        QVERIFY2(reply.status != 200 && reply.status != 0, target.constData());
        // "outside" and "update_pubkey" are contents written in initTestCase; "root:" would come
        // from /etc/passwd; none may leak into the body.
        for (const char *leak : {"outside", "argon2id", "root:", "GIF89a", "update_pubkey"})
            QVERIFY2(!reply.body.contains(leak), leak);
    }

private:
    // One fixture serves every slot, so files written in initTestCase stay in place for all of
    // them.
    ServerFixture m_fixture{ServerFixture::Layout{false, true}};
};

// Runs the slots with a core application and no GUI.
QTEST_GUILESS_MAIN(TestServerUpdates)
#include "tst_server_updates.moc"
