#pragma once

#include "audiothread.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QIODevice;
class MusicWorker;

// The background music and broadcast player: local MIDI or wave files and HTTP streams.
class MediaPlayer
{
public:
    virtual ~MediaPlayer() = default;
    // Stops playback and lets go of the current media.
    virtual void close() = 0;
    // 0 to 100; applies now and to what plays next.
    virtual void setVolume(int volume) = 0;
    // A local file path or an http(s) address.
    virtual void setUrl(const QString &url) = 0;
    virtual void play() = 0;
    // Stops playback; the media stays open.
    virtual void stop() = 0;
    // While on, the current media starts again each time it ends.
    virtual void setLoop(bool on) = 0;
};

// Where synthesized music goes: something that pulls 44.1 kHz stereo 16-bit frames from a device
// at the pace it plays them. The sound device, or a recorder in tests.
class PcmOutput
{
public:
    virtual ~PcmOutput() = default;
    // False when nothing can play: no sound device or server.
    virtual bool start(QIODevice *source) = 0;
    virtual void stop() = 0;
};
using PcmOutputFactory = std::function<std::unique_ptr<PcmOutput>()>;

// MIDI tunes go through the synthesizer library into a Qt audio sink; wave files and streams go
// through Qt Multimedia's player, made the first time one of them plays. Both work on a thread of
// their own, made at the first call: a call here only hands its step over and returns, so opening
// a tune, a stream that stalls or a sound server that is away or stuck never holds the window.
class QtMediaPlayer final : public QObject, public MediaPlayer
{
    Q_OBJECT
public:
    // outputs makes the synthesizer's output on the music's thread; by default the sound device.
    explicit QtMediaPlayer(QObject *parent = nullptr, PcmOutputFactory outputs = {});
    ~QtMediaPlayer() override;

    void close() override;
    void setVolume(int volume) override;
    void setUrl(const QString &url) override;
    void play() override;
    void stop() override;
    void setLoop(bool on) override;

    // What the music's thread last did, for checks and benchmarks.
    enum class Route
    {
        None,
        Synth,
        Media
    };
    Q_ENUM(Route)
    struct State
    {
        Route route = Route::None;
        bool playing = false;  // the current media sounds
        qint64 positionMs = 0; // how far it has played since it last started
        int starts = 0;        // 1 when it started, one more each time a loop began it again
        bool mediaPlayerMade = false;
        int steps = 0; // calls carried out so far
    };
    State state() const;
    // Calls made here so far; equal to state().steps once the music's thread has caught up.
    int stepsAsked() const { return m_thread.posted(); }

private:
    void post(std::function<void(MusicWorker &)> step);

    PcmOutputFactory m_outputs;
    std::shared_ptr<AudioState<State>> m_published = std::make_shared<AudioState<State>>();
    MusicWorker *m_worker = nullptr;
    AudioThread m_thread{QStringLiteral("music")}; // last: it ends before the rest goes
    friend class MusicWorker;
};
