#include "audiothread.h"
#include "mediafixtures.h"
#include "mediaplayer.h"
#include "soundplayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// A sound server that takes every connection and never answers, as one that hangs does. Everything
// of the sound system in this process talks to it, so it gets its own process.
class TstStuckSound : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void soundsNeverHoldTheWindowNorItsEnd();

private:
    QTemporaryDir m_dir;
};

void TstStuckSound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Kept to the end of the process: the threads it holds wait on it until then.
    auto *server = new QLocalServer;
    QVERIFY(server->listen(m_dir.filePath(u"native"_s)));
    connect(server, &QLocalServer::newConnection, server, [server] {
        while (server->hasPendingConnections())
            server->nextPendingConnection();
    });
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(server->fullServerName()));
}

void TstStuckSound::soundsNeverHoldTheWindowNorItsEnd()
{
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? file.fileName() : QString();
    };
    const QString wave = write(u"eft1.rms"_s, MediaFixtures::wave(3000));
    const QString tune = write(u"b-001.mid"_s, MediaFixtures::midi(3000));
    QVERIFY(!wave.isEmpty() && !tune.isEmpty());

    const LoopHoldWatch watch;
    auto sounds = std::make_unique<QtSoundPlayer>();
    auto music = std::make_unique<QtMediaPlayer>();
    sounds->play(wave);
    music->setUrl(tune);
    music->play();
    music->setUrl(wave);
    music->play();
    QTest::qWait(1500);
    sounds->play(wave);

    QElapsedTimer ending;
    ending.start();
    sounds.reset();
    music.reset();
    const qint64 endedMs = ending.elapsed();
    QVERIFY2(watch.longestMs() < 500, qPrintable(u"the timer waited %1 ms"_s.arg(watch.longestMs())));
    QVERIFY2(endedMs < 3 * AudioThread::kGiveUpMs, qPrintable(u"ending took %1 ms"_s.arg(endedMs)));
    // The server did hold a thread, so the ending above was the one given up on.
    QVERIFY(AudioThread::leftBehind());
}

// Ends as the client does: a thread the stuck server still holds is left to the process's end.
int main(int argc, char *argv[])
{
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        TstStuckSound test;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&test, argc, argv);
    }
    if (AudioThread::leftBehind())
        AudioThread::endProcess(status);
    return status;
}

#include "tst_stucksound.moc"
