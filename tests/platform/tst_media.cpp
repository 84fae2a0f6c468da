/*
 * Plays generated MIDI and wave tunes through QtMediaPlayer and QtSoundPlayer, with a
 * RecordingOutput built by the player's PcmOutput factory in place of the sound device. The output
 * pulls 16-bit stereo frames at 44100 per second on a 10 ms timer and adds squared samples into a
 * Heard, which a mutex shares with the player's thread. Tests read Heard's RMS over a window of
 * frames to tell sound from silence and to compare volume levels. caughtUp waits until the
 * player's thread has carried out every call made so far. initTestCase sets environment variables
 * that keep any sound server on the machine out of play.
 */
#include "httpfixture.h"
#include "mediafixtures.h"
#include "mediaplayer.h"
#include "soundplayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Returns the written file's path, or an empty string when the file cannot be opened for writing.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return file.fileName();
}

// What the sound device's stand-in heard, shared with the music's thread.
struct Heard
{
    // Mutable so that the const accessors below can lock it. RecordingOutput's start and pull take
    // it too.
    mutable std::mutex lock;
    // When false, RecordingOutput::start refuses, like a device that cannot be opened.
    bool device = true;
    qint64 frames = 0;
    double squares = 0; // over the first `window` frames pulled since the last start
    qint64 window = 44100;
    // Frames pulled since the last start. Counting goes on past window, so windowFull stays true
    // once reached.
    qint64 sinceStart = 0;

    double rms() const
    {
        std::lock_guard guard(lock);
        const qint64 n = std::min(sinceStart, window);
        // squares adds both channels, hence 2 * n samples. For example, 44100 frames of 1000 on
        // both channels give 2*44100*10^6 / 88200 = 10^6 under the root, an RMS of 1000. Before
        // any frame arrives, the result is 0.
        return n > 0 ? std::sqrt(squares / double(2 * n)) : 0.0;
    }
    qint64 pulled() const
    {
        std::lock_guard guard(lock);
        return frames;
    }
    bool windowFull() const
    {
        std::lock_guard guard(lock);
        return sinceStart >= window;
    }
};

// Pulls frames at the pace a sound device plays them.
class RecordingOutput final : public PcmOutput
{
public:
    explicit RecordingOutput(std::shared_ptr<Heard> heard) : m_heard(std::move(heard))
    {
        QObject::connect(&m_tick, &QTimer::timeout, [this] { pull(); });
    }
    // Each start resets the RMS window, so a restart or loop is measured afresh, while frames
    // keeps accumulating across starts.
    bool start(QIODevice *source) override
    {
        {
            std::lock_guard guard(m_heard->lock);
            if (!m_heard->device)
                return false;
            m_heard->squares = 0;
            m_heard->sinceStart = 0;
        }
        m_source = source;
        m_clock.start();
        m_due = 0;
        m_tick.start(10);
        return true;
    }
    void stop() override { m_tick.stop(); }

private:
    void pull()
    {
        // Frames due by now at 44.1 per ms, less those already taken. At 100 ms, 4410 are due, so
        // if 4000 were read earlier, 410 are asked for. A short read leaves the rest owed to the
        // next tick.
        const qint64 due = m_clock.elapsed() * 441 / 10 - m_due;
        QByteArray bytes(due * 4, Qt::Uninitialized);
        // read returns bytes; dividing by 4 gives whole frames, and an error of -1 truncates to 0
        // frames.
        const qint64 got = m_source->read(bytes.data(), bytes.size()) / 4;
        m_due += got;
        const auto *samples = reinterpret_cast<const qint16 *>(bytes.constData());
        std::lock_guard guard(m_heard->lock);
        for (qint64 i = 0; i < got; ++i, ++m_heard->sinceStart) {
            // Only the first window frames after start add to squares. Later frames are counted
            // but not measured.
            if (m_heard->sinceStart < m_heard->window)
                m_heard->squares +=
                    double(samples[2 * i]) * samples[2 * i] + double(samples[2 * i + 1]) * samples[2 * i + 1];
        }
        m_heard->frames += got;
    }

    std::shared_ptr<Heard> m_heard;
    QIODevice *m_source = nullptr;
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_due = 0;
};

PcmOutputFactory recordInto(const std::shared_ptr<Heard> &heard)
{
    // Every output the player makes shares the one Heard, so a restart reports into the same
    // record.
    return [heard] {
        return std::make_unique<RecordingOutput>(heard);
    };
}

// The player's thread has carried out every call made so far.
template <typename Player> bool caughtUp(const Player &player)
{
    // steps counts calls the player's thread has finished and stepsAsked the calls requested, so
    // equal values mean none are pending. The wait gives up after 20 s.
    return QTest::qWaitFor([&] { return player.state().steps == player.stepsAsked(); }, 20000);
}

bool plays(const QtMediaPlayer &music)
{
    return QTest::qWaitFor(
        [&] {
            const auto state = music.state();
            // A position above zero shows frames have actually advanced, not only that play was
            // accepted.
            return state.playing && state.positionMs > 0;
        },
        20000);
}

// The street's way of starting a tune.
void playTune(QtMediaPlayer &music, const QString &url)
{
    // Loop is set only after play, so it must take effect on a tune that may already have started.
    music.setVolume(50);
    music.close();
    music.setUrl(url);
    music.play();
    music.setLoop(true);
}

} // namespace

class TstMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void playsFilesAndStreams_data();
    void playsFilesAndStreams();
    void endsOrLoops_data();
    void endsOrLoops();
    void volumeScalesWhatIsHeard_data();
    void volumeScalesWhatIsHeard();
    void stopSilencesAndCloseLetsGo();
    void unplayableTuneIsSilent_data();
    void unplayableTuneIsSilent();
    void unplayableTunesNeverHoldTheThread();
    void soundOfAMissingFileIsSilence();

private:
    QTemporaryDir m_noServer;
};

void TstMedia::initTestCase()
{
    // The recording output stands for the sound device here, and the real one plays into nothing:
    // whatever sound server this machine runs (absent, busy or stuck) stays out of these checks. A
    // stuck one has a test of its own.
    QVERIFY(m_noServer.isValid());
    // Points the sound server socket at a path inside an empty temporary directory, so a client
    // finds no server there. The second variable keeps a client from launching a server of its
    // own.
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_noServer.filePath(u"native"_s)));
    qputenv("JACK_NO_START_SERVER", "1");
}

void TstMedia::playsFilesAndStreams_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QtMediaPlayer::Route>("route");
    QTest::newRow("midi file") << u"midi"_s << QtMediaPlayer::Route::Synth;
    QTest::newRow("midi under another name") << u"midi-named"_s << QtMediaPlayer::Route::Synth;
    QTest::newRow("wave file") << u"wave"_s << QtMediaPlayer::Route::Media;
    QTest::newRow("http stream") << u"http"_s << QtMediaPlayer::Route::Media;
}

void TstMedia::playsFilesAndStreams()
{
    QFETCH(QString, kind);
    QFETCH(QtMediaPlayer::Route, route);
    QTemporaryDir dir;
    const QByteArray wave = MediaFixtures::wave(3000);
    // Every target gets the same wave, so the http row streams exactly the bytes the wave row
    // reads from disk.
    HttpFixture web([wave](const QString &) { return HttpFixture::Reply{200, wave, "audio/x-wav"}; });
    QString url;
    // The plain midi row passes a bare path. midi-named passes a file URL with a .dat extension,
    // so the Synth route cannot come from the extension.
    if (kind == u"midi")
        url = writeFile(dir, u"b-001.mid"_s, MediaFixtures::midi(3000));
    else if (kind == u"midi-named")
        url = QUrl::fromLocalFile(writeFile(dir, u"tune.dat"_s, MediaFixtures::midi(3000))).toString();
    else if (kind == u"wave")
        url = writeFile(dir, u"tune.wav"_s, wave);
    else
        url = web.baseUrl() + u"cast.wav"_s;

    const auto heard = std::make_shared<Heard>();
    QtMediaPlayer music(nullptr, recordInto(heard));
    music.setVolume(50);
    music.close();
    music.setUrl(url);
    music.play();
    QVERIFY(plays(music));
    QCOMPARE(music.state().route, route);
    // MIDI never makes the media pipeline; a tune is heard, not just clocked.
    QCOMPARE(music.state().mediaPlayerMade, route == QtMediaPlayer::Route::Media);
    // Only the synth route is checked for sound: it must fill the first 44100 frames with an RMS
    // above 100.
    if (route == QtMediaPlayer::Route::Synth) {
        QVERIFY(QTest::qWaitFor([&] { return heard->windowFull(); }, 20000));
        QVERIFY2(heard->rms() > 100, qPrintable(QString::number(heard->rms())));
    }
    music.stop();
    // After stop the route is unchanged, since stopping does not close the tune.
    QVERIFY(caughtUp(music));
    QVERIFY(!music.state().playing);
    QCOMPARE(music.state().route, route);
}

void TstMedia::endsOrLoops_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("loop");
    QTest::newRow("midi looping") << u"b-002.mid"_s << true;
    QTest::newRow("midi once") << u"b-002.mid"_s << false;
    QTest::newRow("wave looping") << u"short.wav"_s << true;
}

void TstMedia::endsOrLoops()
{
    QFETCH(QString, name);
    QFETCH(bool, loop);
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, name, name.endsWith(u".mid") ? MediaFixtures::midi(400) : MediaFixtures::wave(400));
    const auto heard = std::make_shared<Heard>();
    QtMediaPlayer music(nullptr, recordInto(heard));
    music.setUrl(path);
    music.play();
    music.setLoop(loop);
    if (loop) {
        // starts counts each time the tune begins, so reaching 3 means it ran again at least
        // twice.
        QVERIFY(QTest::qWaitFor([&] { return music.state().starts >= 3; }, 30000));
        QVERIFY(plays(music));
    } else {
        QVERIFY(plays(music));
        QVERIFY(QTest::qWaitFor([&] { return !music.state().playing; }, 20000));
        // The extra 600 ms gives a wrongful restart time to show up as a second start.
        QTest::qWait(600);
        QCOMPARE(music.state().starts, 1);
        QVERIFY(!music.state().playing);
    }
}

void TstMedia::volumeScalesWhatIsHeard_data()
{
    QTest::addColumn<int>("volume");
    QTest::newRow("half") << 50;
    QTest::newRow("a tenth") << 10;
    QTest::newRow("muted") << 0;
    QTest::newRow("past the top counts as full") << 150;
}

void TstMedia::volumeScalesWhatIsHeard()
{
    QFETCH(int, volume);
    QTemporaryDir dir;
    const QString path = writeFile(dir, u"b-003.mid"_s, MediaFixtures::midi(2000));
    // The same tune renders the same frames, so the first half second compares exactly.
    const auto level = [&path](int v) {
        const auto heard = std::make_shared<Heard>();
        heard->window = 22050;
        QtMediaPlayer music(nullptr, recordInto(heard));
        music.setVolume(v);
        music.setUrl(path);
        music.play();
        // -1 marks a window that never filled, which then fails the comparison below.
        return QTest::qWaitFor([&] { return heard->windowFull(); }, 20000) ? heard->rms() : -1.0;
    };
    const double full = level(100);
    QVERIFY(full > 100);
    // Volume is clamped to 0..100 and scales RMS linearly. A full level of 3000 expects 1500 at
    // 50, 300 at 10, 0 at 0, and 3000 at 150. The tolerance is 2 % of full.
    const double expected = full * std::clamp(volume, 0, 100) / 100.0;
    const double measured = level(volume);
    QVERIFY2(std::abs(measured - expected) <= 0.02 * full,
             qPrintable(u"%1 heard, %2 expected"_s.arg(measured).arg(expected)));
}

void TstMedia::stopSilencesAndCloseLetsGo()
{
    QTemporaryDir dir;
    const auto heard = std::make_shared<Heard>();
    QtMediaPlayer music(nullptr, recordInto(heard));
    music.setUrl(writeFile(dir, u"b-004.mid"_s, MediaFixtures::midi(5000)));
    music.play();
    QVERIFY(QTest::qWaitFor([&] { return music.state().positionMs > 500; }, 20000));

    music.stop();
    QVERIFY(caughtUp(music));
    // Once stop has been carried out, the pull count must not move for 200 ms: the output was
    // stopped, not merely silenced.
    const qint64 pulled = heard->pulled();
    QTest::qWait(200);
    QCOMPARE(heard->pulled(), pulled);
    QVERIFY(!music.state().playing);

    // The tune stayed open and starts again from its beginning.
    music.play();
    QVERIFY(plays(music));
    QVERIFY(music.state().positionMs < 500);
    // starts is 1 again, so it counts from the latest play rather than over the player's life.
    QCOMPARE(music.state().starts, 1);

    music.close();
    music.play();
    QVERIFY(caughtUp(music));
    // After close, play has no tune to open: the route is None and nothing plays.
    QCOMPARE(music.state().route, QtMediaPlayer::Route::None);
    QVERIFY(!music.state().playing);
}

void TstMedia::unplayableTuneIsSilent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("device");
    const QByteArray tune = MediaFixtures::midi(2000);
    // A null QByteArray marks the missing row, for which no file is written. QByteArray("") is
    // empty but not null, so that row writes a zero-byte file.
    QTest::newRow("missing") << u"b-005.mid"_s << QByteArray() << true;
    QTest::newRow("empty") << u"b-006.mid"_s << QByteArray("") << true;
    QTest::newRow("not midi") << u"b-007.mid"_s << QByteArray(4096, '\x5a') << true;
    QTest::newRow("cut after the header") << u"b-008.mid"_s << tune.left(20) << true;
    QTest::newRow("track garbled") << u"b-009.mid"_s << (tune.left(22) + QByteArray(200, '\xff')) << true;
    // A sound tune, but Heard.device is false, so the output's start fails.
    QTest::newRow("no sound device") << u"b-010.mid"_s << tune << false;
}

void TstMedia::unplayableTuneIsSilent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, device);
    QTemporaryDir dir;
    const QString path = bytes.isNull() ? dir.filePath(name) : writeFile(dir, name, bytes);
    const auto heard = std::make_shared<Heard>();
    heard->device = device;
    heard->window = 11025;
    QtMediaPlayer music(nullptr, recordInto(heard));
    playTune(music, path);
    QVERIFY(caughtUp(music));
    // Whatever the device pulls stays silent, the loop does not spin on it, and the media
    // pipeline is never made for it.
    QTest::qWait(400);
    const auto state = music.state();
    QVERIFY(!state.playing);
    // A tune may begin once and fail, but it must not restart over and over while looping is on.
    QVERIFY(state.starts <= 1);
    QVERIFY(!state.mediaPlayerMade);
    // The synthesizer's dither, at most: a fraction of one step of 16 bits.
    QVERIFY2(heard->rms() < 2.0, qPrintable(QString::number(heard->rms())));
}

void TstMedia::unplayableTunesNeverHoldTheThread()
{
    QTemporaryDir dir;
    QStringList tunes;
    for (int i = 0; i < 10; ++i) {
        // The names run from b-100 to b-109. i % 4 cycles through a missing .mid, a garbled .mid,
        // a junk RIFF .wav and a missing .wav.
        const QString name = u"b-1%1"_s.arg(i, 2, 10, QChar(u'0'));
        switch (i % 4) {
        case 0:
            tunes << dir.filePath(name + u".mid");
            break;
        case 1:
            tunes << writeFile(dir, name + u".mid", "MThd garbled");
            break;
        case 2:
            tunes << writeFile(dir, name + u".wav", QByteArray("RIFF") + QByteArray(300, '\x01'));
            break;
        default:
            tunes << dir.filePath(name + u".wav");
            break;
        }
    }
    // The real player and sound device, with no sound server to be found.
    QtMediaPlayer music;
    // longestMs, reported as the longest a timer waited, must stay under 500 ms while ten
    // unplayable tunes are started and stopped 40 ms apart on the real player.
    const LoopHoldWatch watch;
    for (const QString &tune : std::as_const(tunes)) {
        playTune(music, tune);
        QTest::qWait(40);
        music.stop();
    }
    QVERIFY(caughtUp(music));
    QVERIFY2(watch.longestMs() < 500, qPrintable(u"the timer waited %1 ms"_s.arg(watch.longestMs())));
    QVERIFY(!music.state().playing);
}

void TstMedia::soundOfAMissingFileIsSilence()
{
    QTemporaryDir dir;
    QtSoundPlayer sounds;
    sounds.play(dir.filePath(u"eft9.rms"_s));
    QVERIFY(caughtUp(sounds));
    // A missing file never gets a player made for it.
    QVERIFY(!sounds.state().playerMade);
    // A wave under its own extension plays, and the next one cuts it off.
    sounds.play(writeFile(dir, u"eft1.rms"_s, MediaFixtures::wave(3000)));
    QVERIFY(QTest::qWaitFor([&] { return sounds.state().playing; }, 20000));
    const QString second = writeFile(dir, u"eft2.rms"_s, MediaFixtures::wave(3000, 880));
    sounds.play(second);
    QVERIFY(caughtUp(sounds));
    // Once caught up, source names the second file, showing that the new play replaced the first.
    QCOMPARE(sounds.state().source, second);
}

QTEST_MAIN(TstMedia)
#include "tst_media.moc"
