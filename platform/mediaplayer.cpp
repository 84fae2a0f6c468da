/*
 * Plays music on a thread of its own by one of two routes: MIDI tunes go through MidiSynth, whose
 * frames a SynthDevice renders on demand for a PcmOutput (by default a QAudioSink), and every
 * other file or web address goes to a QMediaPlayer. QtMediaPlayer's public calls only post steps;
 * the first post creates the MusicWorker and starts the thread, and each step runs there followed
 * by publish(true), which writes route, position and play state into the shared AudioState that
 * state() reads. setUrl closes the previous source and picks the route; play acts on whichever is
 * set.
 */
#include "mediaplayer.h"

#include "midisynth.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QAudioSink>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <cstring>

namespace {

// A street tune is a few kilobytes; anything past this is not one.
constexpr qint64 kLargestTune = 4 * 1024 * 1024;
// One stereo frame: two channels of 16-bit samples, 2 × 2 bytes, matching the format set in
// AudioSinkOutput.
constexpr int kFrameBytes = 4;

class AudioSinkOutput final : public PcmOutput
{
public:
    bool start(QIODevice *source) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return false;
        QAudioFormat format;
        format.setSampleRate(MidiSynth::kSampleRate);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        m_sink = std::make_unique<QAudioSink>(device, format);
        m_sink->start(source);
        // False with no default device or when the sink stops at once, so playTune drops the
        // output and stays silent.
        return m_sink->error() == QAudio::NoError && m_sink->state() != QAudio::StoppedState;
    }
    void stop() override
    {
        if (m_sink)
            m_sink->stop();
        m_sink.reset();
    }

private:
    std::unique_ptr<QAudioSink> m_sink;
};

// The synthesizer as an endless stream of frames (silence once a tune has ended).
class SynthDevice final : public QIODevice
{
public:
    explicit SynthDevice(std::function<void(qint16 *, int)> render) : m_render(std::move(render))
    {
        // Opened here so the sink can read without the caller opening it.
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // Always reports 64 KiB more than is buffered, so the sink never sees the endless stream as
    // empty.
    qint64 bytesAvailable() const override { return QIODevice::bytesAvailable() + 64 * 1024; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Whole frames only, at most 64 Ki per read: maxSize 10 gives 2 frames (8 bytes), maxSize
        // 3 gives 0.
        const int frames = int(std::min<qint64>(maxSize / kFrameBytes, 64 * 1024));
        m_render(reinterpret_cast<qint16 *>(data), frames);
        return qint64(frames) * kFrameBytes;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::function<void(qint16 *, int)> m_render;
};

} // namespace

// Lives on the music's thread and does every step there.
class MusicWorker final : public QObject
{
public:
    MusicWorker(std::shared_ptr<AudioState<QtMediaPlayer::State>> published, PcmOutputFactory outputs)
        : m_published(std::move(published)), m_outputs(std::move(outputs))
    {
        // Without a factory each play makes the default QAudioSink output.
        if (!m_outputs)
            m_outputs = [] {
                return std::make_unique<AudioSinkOutput>();
            };
    }

    ~MusicWorker() override
    {
        // close stops and drops the output, which reads from m_device, before the device itself is
        // deleted.
        close();
        m_media.reset();
        m_device.reset();
    }

    void setUrl(const QString &url)
    {
        close();
        const QUrl parsed(url);
        // Web addresses go straight to Qt's player without looking at the disk.
        if (parsed.scheme() == u"http" || parsed.scheme() == u"https") {
            openMedia(parsed);
            return;
        }
        // A file: URL becomes its local path; anything else is taken as a path as it stands.
        const QString path = parsed.scheme() == u"file" ? parsed.toLocalFile() : url;
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
            qCDebug(lcMusic) << "no music at" << path;
            return;
        }
        const QString suffix = QFileInfo(path).suffix().toLower();
        // Known by suffix, or by the file's first four bytes.
        if (suffix == u"mid" || suffix == u"midi" || suffix == u"kar" || MidiSynth::looksLikeMidi(file.peek(4))) {
            // A file over kLargestTune is not read at all; the route is still Synth, and playTune
            // checks the bytes before playing.
            m_tune = file.size() <= kLargestTune ? file.readAll() : QByteArray();
            m_route = QtMediaPlayer::Route::Synth;
            if (!MidiSynth::looksLikeMidi(m_tune))
                qCDebug(lcMusic) << "not a MIDI file:" << path;
            return;
        }
        openMedia(QUrl::fromLocalFile(path));
    }

    void play()
    {
        if (m_route == QtMediaPlayer::Route::Synth)
            playTune();
        else if (m_route == QtMediaPlayer::Route::Media)
            m_media->play();
    }

    void stop()
    {
        // The output goes first, so nothing pulls frames from the synthesizer while it stops.
        if (m_output)
            m_output->stop();
        m_output.reset();
        if (m_synth)
            m_synth->stop();
        if (m_route == QtMediaPlayer::Route::Media)
            m_media->stop();
    }

    void close()
    {
        stop();
        if (m_route == QtMediaPlayer::Route::Media)
            m_media->setSource(QUrl());
        m_tune.clear();
        m_route = QtMediaPlayer::Route::None;
    }

    void setVolume(int volume)
    {
        // Clamped to 0..100 (150 becomes 100); Qt's output takes a fraction, so 40 becomes 0.4.
        m_volume = std::clamp(volume, 0, 100);
        if (m_synth)
            m_synth->setVolume(m_volume);
        if (m_audio)
            m_audio->setVolume(float(m_volume) / 100.0f);
    }

    void setLoop(bool on)
    {
        // The synthesizer loops by itself; the media route loops through the end-of-media handler
        // in openMedia.
        m_loop = on;
        if (m_synth)
            m_synth->setLoop(on);
    }

    // After every step and every rendered stretch: what the owner shows as its state.
    void publish(bool stepDone)
    {
        m_published->change([&](QtMediaPlayer::State &state) {
            state.route = m_route;
            state.mediaPlayerMade = m_media != nullptr;
            if (stepDone)
                ++state.steps;
            if (m_route == QtMediaPlayer::Route::Synth) {
                state.playing = m_output && m_synth && m_synth->playing();
                // Frames played turned into milliseconds: one second's worth of frames gives 1000.
                state.positionMs = m_synth ? m_synth->framesPlayed() * 1000 / MidiSynth::kSampleRate : 0;
                state.starts = m_synth ? m_synth->starts() : 0;
            } else if (m_route == QtMediaPlayer::Route::Media) {
                // Counted as playing only once the position has moved past 0.
                state.playing = m_media->playbackState() == QMediaPlayer::PlayingState && m_media->position() > 0;
                state.positionMs = m_media->position();
                state.starts = m_mediaStarts;
            } else {
                state.playing = false;
                state.positionMs = 0;
                state.starts = 0;
            }
        });
    }

private:
    void playTune()
    {
        if (!MidiSynth::looksLikeMidi(m_tune))
            return;
        // The sound device first: without one nothing else is worth loading.
        if (!m_device)
            m_device = std::make_unique<SynthDevice>([this](qint16 *frames, int count) { render(frames, count); });
        // The output is kept across plays and made again only after a stop.
        if (!m_output) {
            m_output = m_outputs();
            if (!m_output->start(m_device.get())) {
                qCDebug(lcMusic) << "no sound device: the music stays silent";
                m_output.reset();
                return;
            }
        }
        // Creation is tried once per worker; a failed create is not retried.
        if (!m_synth && !m_synthTried) {
            m_synthTried = true;
            m_synth = MidiSynth::create();
            if (m_synth) {
                m_synth->setVolume(m_volume);
                m_synth->setLoop(m_loop);
            }
        }
        if (!m_synth || !m_synth->start(m_tune)) {
            qCDebug(lcMusic) << "the tune cannot be played";
            stop();
        }
    }

    void openMedia(const QUrl &url)
    {
        // The player and its audio output are made on first use and reused for every later
        // address.
        if (!m_media) {
            m_audio = std::make_unique<QAudioOutput>();
            m_audio->setVolume(float(m_volume) / 100.0f);
            m_media = std::make_unique<QMediaPlayer>();
            m_media->setAudioOutput(m_audio.get());
            // Qt's player does not repeat by itself: a loop starts again at the end.
            connect(m_media.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
                // The route check keeps an end from a replaced source from restarting it after a
                // switch to the synthesizer.
                if (status == QMediaPlayer::EndOfMedia && m_loop && m_route == QtMediaPlayer::Route::Media) {
                    ++m_mediaStarts;
                    m_media->setPosition(0);
                    m_media->play();
                }
            });
            connect(m_media.get(), &QMediaPlayer::positionChanged, this, [this] { publish(false); });
            connect(m_media.get(), &QMediaPlayer::playbackStateChanged, this, [this] { publish(false); });
        }
        m_route = QtMediaPlayer::Route::Media;
        // The first play counts as one start; each loop adds one.
        m_mediaStarts = 1;
        m_media->setSource(url);
    }

    void render(qint16 *frames, int count)
    {
        // Silence when no synthesizer exists, so the sink always gets the frames it asked for.
        if (m_synth)
            m_synth->render(frames, count);
        else
            std::memset(frames, 0, std::size_t(count) * kFrameBytes);
        publish(false);
    }

    std::shared_ptr<AudioState<QtMediaPlayer::State>> m_published;
    PcmOutputFactory m_outputs;
    QtMediaPlayer::Route m_route = QtMediaPlayer::Route::None;
    int m_volume = 100;
    bool m_loop = false;

    QByteArray m_tune;
    std::unique_ptr<MidiSynth> m_synth;
    bool m_synthTried = false;
    std::unique_ptr<SynthDevice> m_device;
    std::unique_ptr<PcmOutput> m_output;

    std::unique_ptr<QAudioOutput> m_audio;
    std::unique_ptr<QMediaPlayer> m_media;
    int m_mediaStarts = 0;
};

QtMediaPlayer::QtMediaPlayer(QObject *parent, PcmOutputFactory outputs) : QObject(parent), m_outputs(std::move(outputs))
{}

QtMediaPlayer::~QtMediaPlayer() = default;

// The worker is created lazily and handed to m_thread; only a raw pointer is kept for the posted
// steps.
void QtMediaPlayer::post(std::function<void(MusicWorker &)> step)
{
    if (!m_thread.started()) {
        auto worker = std::make_unique<MusicWorker>(m_published, m_outputs);
        m_worker = worker.get();
        m_thread.start(std::move(worker));
    }
    MusicWorker *worker = m_worker;
    m_thread.post([worker, step = std::move(step)] {
        step(*worker);
        // Every step ends with a published state whose step count has gone up by one.
        worker->publish(true);
    });
}

QtMediaPlayer::State QtMediaPlayer::state() const
{
    // Reads the last published state, without waiting on the music's thread.
    return m_published->get();
}

void QtMediaPlayer::close()
{
    post([](MusicWorker &w) { w.close(); });
}

void QtMediaPlayer::setVolume(int volume)
{
    post([volume](MusicWorker &w) { w.setVolume(volume); });
}

void QtMediaPlayer::setUrl(const QString &url)
{
    post([url](MusicWorker &w) { w.setUrl(url); });
}

void QtMediaPlayer::play()
{
    post([](MusicWorker &w) { w.play(); });
}

void QtMediaPlayer::stop()
{
    post([](MusicWorker &w) { w.stop(); });
}

void QtMediaPlayer::setLoop(bool on)
{
    post([on](MusicWorker &w) { w.setLoop(on); });
}
