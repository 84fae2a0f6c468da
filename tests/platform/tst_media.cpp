#include "httpfixture.h"
#include "mediafixtures.h"
#include "mediaplayer.h"
#include "soundplayer.h"

#include <QFile>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return file.fileName();
}

// Playing: the back end accepted the media and its clock runs.
bool plays(QMediaPlayer *player)
{
    return QTest::qWaitFor(
        [player] { return player->playbackState() == QMediaPlayer::PlayingState && player->position() > 0; }, 20000);
}

} // namespace

class TstMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void playsFilesAndStreams_data();
    void playsFilesAndStreams();
    void loopStartsAgainAtTheEnd();
    void closeLetsGoOfTheMedia();
    void soundOfAMissingFileIsSilence();
};

void TstMedia::playsFilesAndStreams_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("midi file") << u"midi"_s;
    QTest::newRow("wave file") << u"wave"_s;
    QTest::newRow("http stream") << u"http"_s;
}

void TstMedia::playsFilesAndStreams()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QByteArray wave = MediaFixtures::wave(3000);
    HttpFixture web([wave](const QString &) { return HttpFixture::Reply{200, wave, "audio/x-wav"}; });
    QString url;
    if (kind == u"midi")
        url = writeFile(dir, u"b-001.mid"_s, MediaFixtures::midi(3000));
    else if (kind == u"wave")
        url = writeFile(dir, u"tune.wav"_s, wave);
    else
        url = web.baseUrl() + u"cast.wav"_s;

    QtMediaPlayer music;
    music.setVolume(50);
    music.close();
    music.setUrl(url);
    music.play();
    QVERIFY2(plays(music.player()), qPrintable(music.player()->errorString()));
    music.stop();
    QCOMPARE(music.player()->playbackState(), QMediaPlayer::StoppedState);
    QVERIFY(!music.player()->source().isEmpty());
}

void TstMedia::loopStartsAgainAtTheEnd()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, u"b-002.mid"_s, MediaFixtures::midi(400));
    QtMediaPlayer music;
    int ends = 0;
    connect(music.player(), &QMediaPlayer::mediaStatusChanged, this, [&ends](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            ++ends;
    });
    music.setUrl(path);
    music.play();
    music.setLoop(true);
    QVERIFY(QTest::qWaitFor([&] { return ends >= 2; }, 30000));
    QVERIFY(plays(music.player()));
}

void TstMedia::closeLetsGoOfTheMedia()
{
    QTemporaryDir dir;
    QtMediaPlayer music;
    music.setUrl(writeFile(dir, u"a.wav"_s, MediaFixtures::wave(2000)));
    music.play();
    QVERIFY(plays(music.player()));
    music.close();
    QCOMPARE(music.player()->playbackState(), QMediaPlayer::StoppedState);
    QVERIFY(music.player()->source().isEmpty());
    music.play(); // nothing to play: stays quiet
    QCOMPARE(music.player()->playbackState(), QMediaPlayer::StoppedState);
}

void TstMedia::soundOfAMissingFileIsSilence()
{
    QTemporaryDir dir;
    QtSoundPlayer sounds;
    sounds.play(dir.filePath(u"eft9.rms"_s));
    QVERIFY(sounds.player() == nullptr);
    // A wave under its own extension plays, and the next one cuts it off.
    sounds.play(writeFile(dir, u"eft1.rms"_s, MediaFixtures::wave(3000)));
    QVERIFY(plays(sounds.player()));
    const QString second = writeFile(dir, u"eft2.rms"_s, MediaFixtures::wave(3000, 880));
    sounds.play(second);
    QCOMPARE(sounds.player()->source().toLocalFile(), second);
    QVERIFY(plays(sounds.player()));
}

QTEST_MAIN(TstMedia)
#include "tst_media.moc"
