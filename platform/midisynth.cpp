#include "midisynth.h"

#include <QFileInfo>
#include <algorithm>
#include <dlfcn.h>
#include <fluidsynth.h>
#include <mutex>

Q_LOGGING_CATEGORY(lcMusic, "velko.music")

namespace {

// The library's calls we use, looked up when the library is opened. Linking it instead would make
// every start of the program load it and the few dozen libraries it needs, music or not.
#define VELKO_SYNTH_CALLS(X)                                                                                           \
    X(fluid_set_log_function)                                                                                          \
    X(new_fluid_settings)                                                                                              \
    X(delete_fluid_settings)                                                                                           \
    X(fluid_settings_setint)                                                                                           \
    X(fluid_settings_setnum)                                                                                           \
    X(fluid_settings_setstr)                                                                                           \
    X(fluid_settings_dupstr)                                                                                           \
    X(fluid_free)                                                                                                      \
    X(new_fluid_synth)                                                                                                 \
    X(delete_fluid_synth)                                                                                              \
    X(fluid_synth_sfload)                                                                                              \
    X(fluid_synth_set_gain)                                                                                            \
    X(fluid_synth_all_sounds_off)                                                                                      \
    X(fluid_synth_write_s16)                                                                                           \
    X(new_fluid_player)                                                                                                \
    X(delete_fluid_player)                                                                                             \
    X(fluid_player_add_mem)                                                                                            \
    X(fluid_player_play)                                                                                               \
    X(fluid_player_stop)                                                                                               \
    X(fluid_player_get_status)

struct Library
{
#define VELKO_SYNTH_MEMBER(name) decltype(&::name) name = nullptr;
    VELKO_SYNTH_CALLS(VELKO_SYNTH_MEMBER)
#undef VELKO_SYNTH_MEMBER
};

// The synthesizer's own messages belong to the music's log, never the terminal; its debugging
// chatter (a line for every sample it loads) is left out.
void forwardLog(int level, const char *message, void *)
{
    if (level <= FLUID_WARN)
        qCInfo(lcMusic, "synthesizer: %s", message);
    else if (level == FLUID_INFO)
        qCDebug(lcMusic, "synthesizer: %s", message);
}

// The library, opened once for the whole process; nothing when it cannot be.
const Library *library()
{
    static std::once_flag once;
    static Library lib;
    static bool loaded = false;
    std::call_once(once, [] {
        void *handle = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qCInfo(lcMusic, "no synthesizer library: %s", dlerror());
            return;
        }
        bool all = true;
#define VELKO_SYNTH_RESOLVE(name)                                                                                      \
    lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                              \
    all = all && lib.name != nullptr;
        VELKO_SYNTH_CALLS(VELKO_SYNTH_RESOLVE)
#undef VELKO_SYNTH_RESOLVE
        if (!all) {
            qCInfo(lcMusic, "the synthesizer library lacks a call the player needs");
            return;
        }
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            lib.fluid_set_log_function(level, forwardLog, nullptr);
        loaded = true;
    });
    return loaded ? &lib : nullptr;
}

// The library's own default first (Debian points it at the General MIDI soundfont it installs).
QString soundfont(const Library &lib, fluid_settings_t *settings)
{
    QStringList candidates;
    char *configured = nullptr;
    if (lib.fluid_settings_dupstr(settings, "synth.default-soundfont", &configured) == FLUID_OK && configured) {
        candidates << QString::fromLocal8Bit(configured);
        lib.fluid_free(configured);
    }
    candidates << QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2")
               << QStringLiteral("/usr/share/sounds/sf3/default-GM.sf3")
               << QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2")
               << QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    for (const QString &path : std::as_const(candidates)) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

// The synthesizer's own default level: a full General MIDI arrangement stays clear of clipping.
constexpr float kFullGain = 0.2f;
constexpr int kBlockFrames = 512;
// A round shorter than this did not play: a tune the player could not read ends at once, and
// looping it again would only spin.
constexpr qint64 kShortestRound = 2 * kBlockFrames;

} // namespace

std::unique_ptr<MidiSynth> MidiSynth::create()
{
    const Library *lib = library();
    if (!lib)
        return nullptr;
    std::unique_ptr<MidiSynth> made(new MidiSynth);
    made->m_settings = lib->new_fluid_settings();
    if (!made->m_settings)
        return nullptr;
    fluid_settings_t *settings = made->m_settings;
    lib->fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
    // Samples are read when a program selects them, and let go when no channel uses them.
    lib->fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    lib->fluid_settings_setint(settings, "synth.lock-memory", 0);
    lib->fluid_settings_setint(settings, "synth.cpu-cores", 1);
    // A street tune sounds a dozen voices at once; a quarter of the default keeps ample room for
    // denser General MIDI files and two megabytes of voice buffers less.
    lib->fluid_settings_setint(settings, "synth.polyphony", 64);
    // The tune's clock is the frames we render, not the wall clock.
    lib->fluid_settings_setstr(settings, "player.timing-source", "sample");
    const QString font = soundfont(*lib, settings);
    if (font.isEmpty()) {
        qCInfo(lcMusic, "no General MIDI soundfont installed");
        return nullptr;
    }
    made->m_synth = lib->new_fluid_synth(settings);
    if (!made->m_synth)
        return nullptr;
    if (lib->fluid_synth_sfload(made->m_synth, QFile::encodeName(font).constData(), 1) == FLUID_FAILED) {
        qCInfo(lcMusic, "the soundfont %s cannot be read", qPrintable(font));
        return nullptr;
    }
    made->setVolume(100);
    return made;
}

MidiSynth::~MidiSynth()
{
    const Library *lib = library();
    dropPlayer();
    if (m_synth)
        lib->delete_fluid_synth(m_synth);
    if (m_settings)
        lib->delete_fluid_settings(m_settings);
}

bool MidiSynth::looksLikeMidi(const QByteArray &head)
{
    return head.startsWith("MThd");
}

bool MidiSynth::start(const QByteArray &tune)
{
    stop();
    if (!looksLikeMidi(tune))
        return false;
    m_tune = tune;
    m_starts = 0;
    m_framesPlayed = 0;
    return restart();
}

bool MidiSynth::restart()
{
    const Library *lib = library();
    dropPlayer();
    m_player = lib->new_fluid_player(m_synth);
    if (!m_player)
        return false;
    if (lib->fluid_player_add_mem(m_player, m_tune.constData(), std::size_t(m_tune.size())) != FLUID_OK ||
        lib->fluid_player_play(m_player) != FLUID_OK) {
        dropPlayer();
        return false;
    }
    m_framesThisRound = 0;
    ++m_starts;
    return true;
}

void MidiSynth::dropPlayer()
{
    if (!m_player)
        return;
    const Library *lib = library();
    lib->fluid_player_stop(m_player);
    lib->delete_fluid_player(m_player);
    m_player = nullptr;
}

void MidiSynth::stop()
{
    dropPlayer();
    library()->fluid_synth_all_sounds_off(m_synth, -1);
}

void MidiSynth::setVolume(int volume)
{
    library()->fluid_synth_set_gain(m_synth, kFullGain * float(std::clamp(volume, 0, 100)) / 100.0f);
}

void MidiSynth::render(qint16 *frames, int count)
{
    const Library *lib = library();
    while (count > 0) {
        const int block = std::min(count, kBlockFrames);
        lib->fluid_synth_write_s16(m_synth, block, frames, 0, 2, frames, 1, 2);
        frames += 2 * block;
        count -= block;
        if (!m_player)
            continue;
        m_framesPlayed += block;
        m_framesThisRound += block;
        if (lib->fluid_player_get_status(m_player) != FLUID_PLAYER_DONE)
            continue;
        if (!m_loop || m_framesThisRound < kShortestRound || !restart())
            dropPlayer();
    }
}
