#include "e2esupport.h"
#include "httpfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

bool copyTree(const QString &from, const QString &to)
{
    const QFileInfo info(from);
    if (info.isFile()) {
        QDir().mkpath(QFileInfo(to).path());
        return QFile::copy(from, to);
    }
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!copyTree(file, QDir(to).filePath(QDir(from).relativeFilePath(file))))
            return false;
    }
    return true;
}

QStringList filesBelow(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

void makeOld(const QString &path)
{
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The programs started from the installation live on detached from the test: they end with it.
void endProgramsIn(const QString &folder)
{
    const QString real = QFileInfo(folder).canonicalFilePath() + u'/';
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool numeric = false;
        const int id = pid.toInt(&numeric);
        if (numeric && QFileInfo(u"/proc/%1/exe"_s.arg(id)).symLinkTarget().startsWith(real))
            ::kill(id, SIGTERM);
    }
}

} // namespace

class TstE2eUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oldClientUpdatesItselfAndComesBackCurrent_data();
    void oldClientUpdatesItselfAndComesBackCurrent();
    void handOverOnceAndOnlyWhenRecorded_data();
    void handOverOnceAndOnlyWhenRecorded();
};

void TstE2eUpdate::handOverOnceAndOnlyWhenRecorded_data()
{
    QTest::addColumn<bool>("recordable");
    // The update leaves the client as old as before: one hand-over, then a box.
    QTest::newRow("a server that always says old") << true;
    // Nothing would stop the next hand-over: none happens, the client says why.
    QTest::newRow("a data folder that cannot be made") << false;
}

void TstE2eUpdate::handOverOnceAndOnlyWhenRecorded()
{
    QFETCH(bool, recordable);
    Desk desk;
    if (!desk.missingTools().isEmpty())
        QSKIP(qPrintable(desk.missingTools()));
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(u"home"_s));
    QVERIFY2(desk.start(root.filePath(u"home"_s)), "the virtual display did not come up");
    const QString bin = QFileInfo(QStringLiteral(VELKO_CLIENT_PATH)).absolutePath();
    const QString install = root.filePath(u"install"_s);
    for (const QString &part : {u"velko"_s, u"Update"_s})
        QVERIFY(copyTree(QDir(bin).filePath(part), QDir(install).filePath(part)));
    const auto cleanup = qScopeGuard([&install] { endProgramsIn(install); });
    // Where the hand-over is recorded: a file stands in the place of the folder.
    const QString data = desk.env.value(u"XDG_DATA_HOME"_s) + u"/Velko"_s;
    if (!recordable) {
        QVERIFY(QDir().mkpath(QFileInfo(data).path()));
        QFile blocker(data);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    // A web server whose version check always says old, with an update list that has nothing
    // newer: every update leaves the client as old as before.
    HttpFixture web([](const QString &target) {
        HttpFixture::Reply reply{200, "", "text/plain"};
        if (target.startsWith(u"/zelvanew/velko.php?connect="_s))
            reply.body = "True";
        else if (target.startsWith(u"/zelvanew/velko.php?version="_s))
            reply.body = "False";
        else if (target.startsWith(u"/update/update.php"_s))
            reply.body = "0\n";
        else if (!target.startsWith(u"/zelvanew/velko.php?msg="_s))
            reply.status = 404;
        return reply;
    });
    QProcessEnvironment env = desk.env;
    env.remove(u"VELKO_UPDATE_PUBKEY"_s);
    env.insert(u"VELKO_ALLOW_UNSIGNED_UPDATES"_s, u"1"_s);
    Program velko;
    velko.process.setProcessEnvironment(env);
    const QString log = root.filePath(u"programs.log"_s);
    velko.process.setStandardOutputFile(log);
    velko.process.setStandardErrorFile(log);
    velko.process.start(install + u"/velko"_s, {u"--site-url"_s, web.baseUrl()});

    // The client hands over once, the updater finds nothing to do and starts it again, and the
    // client, old once more, says the update did not help instead of handing over again. Without
    // a record there is no hand-over at all.
    QVERIFY2(QTest::qWaitFor([&] { return desk.windowAt(u"^벨코$"_s).found; }, 60000),
             qPrintable(QString::fromUtf8(readAll(log).right(2000))));
    if (!qEnvironmentVariableIsEmpty("VELKO_E2E_SHOT"))
        QImage(desk.shoot(root.filePath(u"handover.png"_s)))
            .save(qEnvironmentVariable("VELKO_E2E_SHOT") + u".handover.png"_s);
    QTest::qWait(3000);
    const auto count = [&web](const QString &prefix) {
        int n = 0;
        for (const QString &target : web.requests())
            n += target.startsWith(prefix);
        return n;
    };
    const int versionChecks = recordable ? 2 : 1;
    QCOMPARE(count(u"/zelvanew/velko.php?version="_s), versionChecks);
    QCOMPARE(count(u"/update/update.php"_s), recordable ? 1 : 0);
    // Closing the box ends the client, and nothing runs from the installation any more.
    const Geometry box = desk.windowAt(u"^벨코$"_s);
    desk.xdo({u"mousemove"_s, QString::number(box.x + 20), QString::number(box.y + 20), u"click"_s, u"1"_s});
    desk.xdo({u"key"_s, u"Return"_s});
    QVERIFY(QTest::qWaitFor([&] { return !desk.windowAt(u"^벨코$"_s).found; }, 10000));
    QTest::qWait(1000);
    QCOMPARE(count(u"/zelvanew/velko.php?version="_s), versionChecks);
    if (!recordable) {
        // The client that said so is the one started here: it ends with 4.
        QVERIFY(QTest::qWaitFor([&] { return velko.process.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(velko.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(velko.process.exitCode(), 4);
        QVERIFY(QFileInfo(data).isFile());
    }
}

void TstE2eUpdate::oldClientUpdatesItselfAndComesBackCurrent_data()
{
    QTest::addColumn<bool>("serviceKey");
    // The client is given the key on its command line only: the updater knows it only if the
    // client hands it on.
    QTest::newRow("signed with the key the client was given") << true;
    // A key of the right form that did not sign the list: the updater refuses it.
    QTest::newRow("signed with another key") << false;
}

void TstE2eUpdate::oldClientUpdatesItselfAndComesBackCurrent()
{
    QFETCH(bool, serviceKey);
    Desk desk;
    if (!desk.missingTools().isEmpty())
        QSKIP(qPrintable(desk.missingTools()));
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(u"home"_s));
    QVERIFY2(desk.start(root.filePath(u"home"_s)), "the virtual display did not come up");

    // The release on the service: both programs, the street and a note. The installation holds
    // older copies of the programs and nothing else.
    const QString bin = QFileInfo(QStringLiteral(VELKO_CLIENT_PATH)).absolutePath();
    const QString release = root.filePath(u"release"_s);
    const QString install = root.filePath(u"install"_s);
    for (const QString &part : {u"velko"_s, u"Update"_s, u"Street"_s})
        QVERIFY(copyTree(QDir(bin).filePath(part), QDir(release).filePath(part)));
    QDir().mkpath(release + u"/notes"_s);
    QFile note(release + u"/notes/읽어보기.txt"_s);
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write(u"새 버전입니다.\n"_s.toUtf8());
    note.close();
    for (const QString &part : {u"velko"_s, u"Update"_s})
        QVERIFY(copyTree(QDir(bin).filePath(part), QDir(install).filePath(part)));
    const QStringList installed = filesBelow(install);
    for (const QString &file : installed)
        makeOld(QDir(install).filePath(file));

    Service service;
    QVERIFY(service.start(QStringLiteral(VELKO_SERVER_PATH),
                          {u"--data"_s, root.filePath(u"service"_s), u"--street"_s, release + u"/Street"_s,
                           u"--updates"_s, release, u"--old-version-until-update"_s},
                          desk.env));
    const auto cleanup = qScopeGuard([&install] { endProgramsIn(install); });

    QVERIFY(!service.pubkey.isEmpty());
    const QString key = serviceKey ? service.pubkey : QString::fromLatin1(QByteArray(32, 'k').toBase64());

    // The old client hands over to the updater beside it.
    Program velko;
    QProcessEnvironment env = desk.env;
    env.remove(u"VELKO_UPDATE_PUBKEY"_s);
    velko.process.setProcessEnvironment(env);
    // The updater and the client after it inherit these: a file outlives the first client.
    const QString log = root.filePath(u"programs.log"_s);
    velko.process.setStandardOutputFile(log);
    velko.process.setStandardErrorFile(log);
    velko.process.start(install + u"/velko"_s, {u"--site-url"_s, service.site, u"--update-pubkey"_s, key});
    Geometry updater;
    QVERIFY2(QTest::qWaitFor([&] { return (updater = desk.windowAt(u"^Velko$"_s)).found; }, 30000),
             qPrintable(QString::fromUtf8(readAll(log))));
    // Its body and bars are drawn, which a slow machine may take a moment to show.
    QImage screen;
    QSet<QRgb> colours;
    const auto painted = [&] {
        screen = QImage(desk.shoot(root.filePath(u"updater.png"_s)));
        colours.clear();
        for (int y = 40; y < 200; y += 4) {
            for (int x = 10; x < 430; x += 4)
                colours.insert(screen.pixel(std::min(updater.x + x, screen.width() - 1),
                                            std::min(updater.y + y, screen.height() - 1)));
        }
        return colours.size() > 20;
    };
    QVERIFY2(QTest::qWaitFor(painted, 15000), qPrintable(QString::number(colours.size())));
    if (!qEnvironmentVariableIsEmpty("VELKO_E2E_SHOT"))
        screen.save(qEnvironmentVariable("VELKO_E2E_SHOT") + u".updater.png"_s);

    if (!serviceKey) {
        // The updater says why in a box of its own, changes nothing and never starts the client.
        QVERIFY2(QTest::qWaitFor([&] { return desk.windowCount(u"^Velko$"_s) >= 2; }, 30000),
                 qPrintable(QString::fromUtf8(readAll(log).right(2000))));
        if (!qEnvironmentVariableIsEmpty("VELKO_E2E_SHOT"))
            QImage(desk.shoot(root.filePath(u"refused.png"_s)))
                .save(qEnvironmentVariable("VELKO_E2E_SHOT") + u".refused.png"_s);
        QTest::qWait(1500);
        QVERIFY(!desk.windowAt(u"^벨코$"_s).found);
        QCOMPARE(filesBelow(install), installed);
        for (const QString &file : installed)
            QCOMPARE(QFileInfo(QDir(install).filePath(file)).lastModified().toSecsSinceEpoch(), qint64(1000000000));
        return;
    }

    // The updater starts the client again, which is current now and shows its login.
    Geometry login;
    QVERIFY2(QTest::qWaitFor([&] { return (login = desk.windowAt(u"^벨코$"_s)).found; }, 60000),
             qPrintable(QString::fromUtf8(readAll(log).right(2000))));

    // The installation is the release: the same files, contents and times, programs executable,
    // nothing half-written left beside them.
    QCOMPARE(filesBelow(install), filesBelow(release));
    for (const QString &file : filesBelow(release)) {
        const QString mine = QDir(install).filePath(file);
        const QString theirs = QDir(release).filePath(file);
        QVERIFY2(readAll(mine) == readAll(theirs), qPrintable(file));
        QCOMPARE(QFileInfo(mine).lastModified().toSecsSinceEpoch(),
                 QFileInfo(theirs).lastModified().toSecsSinceEpoch());
    }
    for (const QString &program : {u"velko"_s, u"Update"_s})
        QVERIFY(QFileInfo(QDir(install).filePath(program)).isExecutable());

    // And the round trip ends on the street.
    QVERIFY(logInToTheStreet(desk, login).found);
}

QTEST_GUILESS_MAIN(TstE2eUpdate)
#include "tst_e2e_update.moc"
