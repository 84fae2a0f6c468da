#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcMusic)

struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_player_t;

// A Standard MIDI File rendered by the synthesizer library into 44.1 kHz stereo 16-bit frames.
// The library is opened on the first call of create(), never at program start, and stays loaded.
// Only the samples of the programs a tune selects are read from the soundfont. Not thread-safe:
// one thread makes, renders and ends it.
class MidiSynth
{
public:
    static constexpr int kSampleRate = 44100;

    // The synthesizer with the system's General MIDI soundfont; nothing when the library or the
    // soundfont is missing (the reason goes to the music's debug log).
    static std::unique_ptr<MidiSynth> create();
    ~MidiSynth();
    MidiSynth(const MidiSynth &) = delete;
    MidiSynth &operator=(const MidiSynth &) = delete;

    // Starts the tune from its beginning; false when it cannot be read as a MIDI file.
    bool start(const QByteArray &tune);
    // Silence at once; the next start() begins again.
    void stop();
    // 0 to 100, heard at once.
    void setVolume(int volume);
    void setLoop(bool on) { m_loop = on; }

    // Fills the frames with what plays next (silence when nothing does).
    void render(qint16 *frames, int count);
    // How often the current tune has started since start(): 1, then once more for each loop.
    int starts() const { return m_starts; }
    // Frames rendered since the last start() while the tune was going.
    qint64 framesPlayed() const { return m_framesPlayed; }
    bool playing() const { return m_player != nullptr; }

    // Whether a file's first bytes are those of a Standard MIDI File.
    static bool looksLikeMidi(const QByteArray &head);

private:
    MidiSynth() = default;
    bool restart();
    void dropPlayer();

    _fluid_hashtable_t *m_settings = nullptr;
    _fluid_synth_t *m_synth = nullptr;
    _fluid_player_t *m_player = nullptr;
    QByteArray m_tune;
    qint64 m_framesPlayed = 0;
    qint64 m_framesThisRound = 0;
    int m_starts = 0;
    bool m_loop = false;
};
