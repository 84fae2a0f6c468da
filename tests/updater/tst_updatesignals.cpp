#include "httpfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

// The updater program itself, ended by a signal in the middle of a download.
class TstUpdateSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endingSignalLeavesNoUnfinishedFile_data();
    void endingSignalLeavesNoUnfinishedFile();
};

void TstUpdateSignals::endingSignalLeavesNoUnfinishedFile_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TstUpdateSignals::endingSignalLeavesNoUnfinishedFile()
{
    QFETCH(int, signal);
    // A file that stops half-way and keeps its line open: the updater waits in the middle of it.
    HttpFixture web([](const QString &target) {
        HttpFixture::Reply reply{200, "1\nbig.bin\n2024-05-06 07:08:09\n", "text/plain"};
        if (target == u"/big.bin"_s) {
            reply.body = QByteArray(600000, 'b');
            reply.stallAt = 400000;
        }
        return reply;
    });
    QTemporaryDir home;
    const QString install = home.filePath(u"install"_s);
    QVERIFY(QDir().mkpath(install));
    QVERIFY(QFile::copy(QStringLiteral(VELKO_UPDATE_PATH), install + u"/Update"_s));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"VELKO_UPDATE_PUBKEY", "VELKO_SITE_URL"})
        env.remove(QString::fromLatin1(name));
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    env.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    env.insert(u"XDG_RUNTIME_DIR"_s, home.path());
    env.insert(u"VELKO_UPDATE_URL"_s, web.baseUrl());
    env.insert(u"VELKO_ALLOW_UNSIGNED_UPDATES"_s, u"1"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // A transfer cut off by the signal leaves Qt's network objects of it unfreed as the program
    // ends; the leak check of a sanitized build would count them and end the program abnormally.
    // What is checked here is the file left behind and the status, so that check is off for it.
    if (env.contains(u"ASAN_OPTIONS"_s))
        env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
    QProcess update;
    update.setProcessEnvironment(env);
    update.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    update.start(install + u"/Update"_s, {});
    QVERIFY(update.waitForStarted());
    const auto cleanup = qScopeGuard([&update] {
        if (update.state() != QProcess::NotRunning) {
            update.kill();
            update.waitForFinished();
        }
    });
    const auto unfinished = [&install] {
        return QDir(install).entryList({u".big.bin.velko-*"_s}, QDir::Files | QDir::Hidden);
    };
    // The body's first part has come and gone to the unfinished file.
    QVERIFY(QTest::qWaitFor([&] { return !unfinished().isEmpty() && web.requests().contains(u"/big.bin"_s); }, 30000));
    QTest::qWait(300);
    ::kill(pid_t(update.processId()), signal);
    QVERIFY(update.waitForFinished(15000));
    QCOMPARE(update.exitStatus(), QProcess::NormalExit);
    QCOMPARE(update.exitCode(), 128 + signal);
    QCOMPARE(QDir(install).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{u"Update"_s});
}

QTEST_GUILESS_MAIN(TstUpdateSignals)
#include "tst_updatesignals.moc"
