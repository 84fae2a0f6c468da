/*
 * Synthesises the street's sound effects and character voices in code and writes them as 16-bit
 * mono WAV data in files named .rms. Each sound starts as a silent Sound buffer of fixed length.
 * effect() or voice() then mixes gliding tones and filtered noise into it by adding samples, so
 * overlapping calls sum. wave() soft-clips the mix with tanh and wraps it in a RIFF header.
 * writeSet writes one numbered set of ten files per generator, and writeSounds writes the effects
 * set before the voices set, stopping at the first failure.
 */
#include "streetgen.h"

#include <QFile>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace StreetGen {

namespace {

// Sample rate in Hz, shared by buffer sizing, synthesis timing and the WAV header, so changing it
// here keeps all three consistent.
constexpr int kRate = 22050;
constexpr double kTau = 2 * std::numbers::pi;

// A mono sound being mixed, in seconds and -1..1 samples.
class Sound
{
public:
    // The length is fixed here. tone and noise stop writing at the buffer's end, so a call running
    // past it is cut short rather than growing the buffer; e.g. 0.45 s gives 9922 samples, since
    // 9922.5 is truncated.
    explicit Sound(double seconds) : m_samples(static_cast<size_t>(seconds * kRate), 0.0) {}

    // A partial whose pitch glides from `from` to `to` Hz, with a quick attack and an exponential
    // decay; `harmonics` adds overtones weighted towards a voice-like formant.
    void tone(double start, double length, double from, double to, double level, double decay, int harmonics = 1,
              double vibrato = 0)
    {
        // Phase is accumulated sample by sample rather than taken as frequency times t, so a
        // gliding or vibrating pitch stays continuous.
        double phase = 0;
        const size_t first = static_cast<size_t>(start * kRate);
        const size_t count = static_cast<size_t>(length * kRate);
        for (size_t i = 0; i < count && first + i < m_samples.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double progress = t / length;
            // Linear glide over the partial's length, times a 6 Hz vibrato of relative depth
            // `vibrato`; e.g. depth 0.02 swings 400 Hz between 392 and 408 Hz.
            const double frequency = (from + (to - from) * progress) * (1 + vibrato * std::sin(kTau * 6 * t));
            phase += kTau * frequency / kRate;
            double value = 0;
            for (int h = 1; h <= harmonics; ++h) {
                // The weight peaks at 1 when h*frequency is 900 Hz and falls to 0.5 at 400 or 1400
                // Hz. The fundamental always keeps full weight, and every partial is further
                // divided by h.
                const double formant = 1.0 / (1.0 + std::pow((h * frequency - 900.0) / 500.0, 2));
                value += (h == 1 ? 1.0 : formant) * std::sin(phase * h) / h;
            }
            // A 6 ms linear attack, an exponential decay at `decay` per second, and a 10 ms fade
            // before `length` so the partial ends without a click.
            const double envelope =
                std::min(1.0, t / 0.006) * std::exp(-decay * t) * std::min(1.0, (length - t) / 0.01);
            // Adds into the buffer, so partials that overlap in time are mixed together.
            m_samples[first + i] += level * envelope * value;
        }
    }

    // Noise through a one-pole low-pass whose cut-off slides, for whooshes and steps.
    void noise(double start, double length, double level, double fromCut, double toCut, Rng &rng)
    {
        double state = 0;
        const size_t first = static_cast<size_t>(start * kRate);
        const size_t count = static_cast<size_t>(length * kRate);
        for (size_t i = 0; i < count && first + i < m_samples.size(); ++i) {
            // Progress runs from 0 to 1 over the requested count, even when the buffer's end
            // truncates the loop.
            const double progress = static_cast<double>(i) / static_cast<double>(count);
            const double cut = fromCut + (toCut - fromCut) * progress;
            // One-pole coefficient for the current cut-off: a higher cut lets more of the white
            // noise through. E.g. a 300 Hz cut gives a ≈ 1 - exp(-0.0855) ≈ 0.082.
            const double a = 1 - std::exp(-kTau * cut / kRate);
            state += a * ((rng.unit() * 2 - 1) - state);
            // Half-sine envelope: silent at both ends and loudest mid-way.
            const double envelope = std::sin(std::numbers::pi * progress);
            m_samples[first + i] += level * envelope * state;
        }
    }

    QByteArray wave() const
    {
        QByteArray pcm;
        pcm.reserve(static_cast<qsizetype>(m_samples.size() * 2));
        for (double sample : m_samples) {
            // tanh soft-limits mixes that go past ±1 instead of letting them wrap, and the 30000
            // scale keeps peaks inside 16 bits; e.g. a sample of 0.5 gives tanh 0.462, which
            // becomes 13864.
            const auto value = static_cast<qint16>(std::lround(std::tanh(sample) * 30000));
            // Low byte first, because WAV PCM samples are little-endian.
            pcm.append(static_cast<char>(value & 0xff));
            pcm.append(static_cast<char>((value >> 8) & 0xff));
        }
        QByteArray file("RIFF");
        // The RIFF size counts everything after this field: the 36 header bytes that follow plus
        // the PCM data.
        appendLittle(file, static_cast<std::uint32_t>(36 + pcm.size()), 4);
        file += "WAVEfmt ";
        appendLittle(file, 16, 4);
        appendLittle(file, 1, 2); // PCM
        appendLittle(file, 1, 2); // mono
        appendLittle(file, kRate, 4);
        // Byte rate and block align follow from mono 16-bit audio at two bytes a sample.
        appendLittle(file, kRate * 2, 4);
        appendLittle(file, 2, 2);
        appendLittle(file, 16, 2);
        file += "data";
        appendLittle(file, static_cast<std::uint32_t>(pcm.size()), 4);
        return file + pcm;
    }

private:
    static void appendLittle(QByteArray &out, std::uint32_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    }

    std::vector<double> m_samples;
};

// Equal-tempered pitch from a MIDI note number, with note 69 at 440 Hz; e.g. note 81 gives 880 Hz.
double note(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Street effects: chimes, coins, pops, the bus horn and the like.
Sound effect(int number)
{
    // Seeded from the effect number, so the randomised effects (whoosh, bubbles, footsteps) come
    // out identical on every run.
    Rng rng(static_cast<std::uint32_t>(500 + number));
    switch (number) {
    case 1: { // chime
        Sound s(1.4);
        for (int i = 0; i < 3; ++i)
            s.tone(i * 0.12, 1.2, note(84 + i * 4), note(84 + i * 4), 0.25, 3.5, 3);
        return s;
    }
    case 2: { // coin
        Sound s(0.45);
        s.tone(0, 0.08, note(83), note(83), 0.35, 2, 5);
        s.tone(0.08, 0.35, note(88), note(88), 0.35, 8, 5);
        return s;
    }
    case 3: { // pop
        Sound s(0.15);
        s.tone(0, 0.12, 700, 180, 0.6, 25);
        return s;
    }
    case 4: { // whoosh
        Sound s(0.6);
        s.noise(0, 0.6, 0.9, 300, 3000, rng);
        return s;
    }
    case 5: { // door bell
        Sound s(1.6);
        s.tone(0, 0.8, note(76), note(76), 0.35, 3, 3);
        s.tone(0.55, 1.0, note(72), note(72), 0.35, 3, 3);
        return s;
    }
    case 6: { // sparkle
        Sound s(0.9);
        for (int i = 0; i < 6; ++i)
            s.tone(i * 0.06, 0.5, note(84 + std::array{0, 4, 7, 12, 16, 19}[static_cast<size_t>(i)]),
                   note(84 + std::array{0, 4, 7, 12, 16, 19}[static_cast<size_t>(i)]), 0.18, 7);
        return s;
    }
    case 7: { // bus horn
        Sound s(0.9);
        s.tone(0, 0.35, 350, 350, 0.25, 0.5, 6);
        s.tone(0, 0.35, 440, 440, 0.25, 0.5, 6);
        s.tone(0.45, 0.4, 350, 350, 0.25, 0.5, 6);
        s.tone(0.45, 0.4, 440, 440, 0.25, 0.5, 6);
        return s;
    }
    case 8: { // bubbles
        Sound s(0.8);
        for (int i = 0; i < 6; ++i)
            s.tone(i * 0.11 + rng.unit() * 0.03, 0.09, 300 + rng.between(0, 300), 900 + rng.between(0, 500), 0.3, 20);
        return s;
    }
    case 9: { // footsteps
        Sound s(1.2);
        for (int i = 0; i < 4; ++i)
            s.noise(i * 0.28, 0.09, 1.2, 900, 250, rng);
        return s;
    }
    // Any number outside 1..9 lands here; writeSet asks for 10, which gets this fanfare.
    default: { // fanfare
        Sound s(1.4);
        const int notes[] = {72, 76, 79, 84};
        for (int i = 0; i < 4; ++i)
            s.tone(i * 0.14, i == 3 ? 0.9 : 0.16, note(notes[i]), note(notes[i]), 0.3, i == 3 ? 2 : 4, 4,
                   i == 3 ? 0.01 : 0);
        return s;
    }
    }
}

// Character voices: little wordless calls with a voice-like timbre.
Sound voice(int number)
{
    // All voices share one 1.2 s buffer, so shorter calls leave silence at the end of the file.
    Sound s(1.2);
    switch (number) {
    case 1: // hello
        s.tone(0, 0.18, 300, 420, 0.4, 2, 6);
        s.tone(0.2, 0.3, 420, 330, 0.4, 3, 6);
        break;
    case 2: // giggle
        for (int i = 0; i < 5; ++i)
            s.tone(i * 0.09, 0.07, 420 + i * 25, 480 + i * 25, 0.35, 10, 6);
        break;
    case 3: // surprise
        s.tone(0, 0.35, 260, 620, 0.4, 2, 6);
        break;
    case 4: // disappointed
        s.tone(0, 0.7, 420, 220, 0.4, 1.5, 6, 0.02);
        break;
    case 5: // cheer
        s.tone(0, 0.15, 360, 360, 0.4, 2, 6);
        s.tone(0.17, 0.45, 480, 560, 0.4, 2, 6, 0.03);
        break;
    case 6: // thinking
        s.tone(0, 0.8, 180, 200, 0.35, 1, 4, 0.015);
        break;
    case 7: // yawn
        s.tone(0, 1.0, 380, 190, 0.35, 1.2, 5, 0.01);
        break;
    case 8: // whistle
        s.tone(0, 0.25, 1200, 1800, 0.3, 1);
        s.tone(0.3, 0.35, 1800, 1100, 0.3, 2);
        break;
    case 9: // laugh
        for (int i = 0; i < 4; ++i)
            s.tone(i * 0.16, 0.11, 380 - i * 20, 340 - i * 20, 0.4, 6, 6);
        break;
    default: // hum of content
        s.tone(0, 0.3, 260, 300, 0.35, 2, 5);
        s.tone(0.32, 0.4, 300, 260, 0.35, 2, 5);
        break;
    }
    return s;
}

// Calls `make` once for each number 1..10 and writes its wave as <prefix><number>.rms. The first
// folder or open failure returns false and leaves the files already written in place.
bool writeSet(const QDir &street, const QString &folder, const QString &prefix, Sound (*make)(int))
{
    const QString path = street.filePath(folder);
    if (!ensureFolder(path))
        return false;
    for (int number = 1; number <= 10; ++number) {
        QFile file(QDir(path).filePath(QStringLiteral("%1%2.rms").arg(prefix).arg(number)));
        if (!file.open(QIODevice::WriteOnly) || file.write(make(number).wave()) < 0)
            return false;
    }
    return true;
}

} // namespace

bool writeSounds(const QDir &street)
{
    // && short-circuits, so the voices set is written only after every effect file succeeded.
    return writeSet(street, QStringLiteral("W/Eft"), QStringLiteral("eft"), effect) &&
           writeSet(street, QStringLiteral("W/Chr"), QStringLiteral("chr"), voice);
}

} // namespace StreetGen
