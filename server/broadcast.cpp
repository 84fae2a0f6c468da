/*
 * Synthesises a short tune as a 16-bit mono 16 kHz WAV file in memory. Each sample mixes a melody
 * note per beat and a bass note per four beats, both plucked tones. The header is written after
 * the samples so that their size is known.
 */
#include "broadcast.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace Broadcast {

namespace {

constexpr int kRate = 16000;
constexpr double kBeat = 0.42; // seconds

// Melody and bass as MIDI note numbers, one per beat; 0 is a rest.
constexpr std::array<int, 32> kMelody{72, 74, 76, 79, 76, 74, 72, 0,  74, 76, 79, 81, 79, 76, 74, 0,
                                      76, 79, 81, 84, 81, 79, 76, 74, 72, 74, 76, 74, 72, 67, 72, 0};
constexpr std::array<int, 8> kBass{48, 43, 45, 41, 48, 43, 41, 48}; // one per four beats

double frequency(int note)
{
    // Equal temperament around note 69 at 440 Hz; note 72 gives about 523.25 Hz.
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A soft plucked tone: fundamental plus a quieter octave, fading out.
double tone(int note, double t, double length)
{
    if (note == 0 || t < 0 || t >= length)
        return 0.0;
    const double f = frequency(note);
    // Rises over the first 10 ms to avoid a click, then decays to e⁻³, about 5 %, at the end of
    // the note.
    const double attack = std::min(1.0, t / 0.01);
    const double decay = std::exp(-3.0 * t / length);
    const double w = 2 * std::numbers::pi * f * t;
    return attack * decay * (std::sin(w) + 0.3 * std::sin(2 * w));
}

} // namespace

QByteArray radioWave()
{
    constexpr int kRepeats = 2;
    // int(0.42 × 16000) = 6720 samples per beat; 32 beats twice give 430080 samples, 860160 bytes.
    const int beatSamples = int(kBeat * kRate);
    const int samples = int(kMelody.size()) * beatSamples * kRepeats;

    QByteArray pcm;
    QDataStream samplesOut(&pcm, QIODevice::WriteOnly);
    samplesOut.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < samples; ++i) {
        const int beat = (i / beatSamples) % int(kMelody.size());
        const double inBeat = double(i % beatSamples) / kRate;
        // Restarts every four beats, matching the bass index `beat / 4`.
        const double inBar = double(i % (beatSamples * 4)) / kRate;
        const double v = 0.45 * tone(kMelody[beat], inBeat, kBeat) + 0.25 * tone(kBass[beat / 4], inBar, 4 * kBeat);
        // The sum can reach 0.7 × 1.3, and the clamp guards the range; scaling by 20000 stays
        // below the int16 limit.
        samplesOut << qint16(std::lround(std::clamp(v, -1.0, 1.0) * 20000));
    }

    // RIFF header of a 16-bit mono PCM wave.
    QByteArray wave;
    QDataStream out(&wave, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // RIFF size: the 44-byte header minus the 8 bytes of "RIFF" and this field, plus the data.
    out << quint32(36 + pcm.size());
    out.writeRawData("WAVEfmt ", 8);
    // fmt chunk: size 16, PCM format 1, one channel, rate, byte rate rate×2, block align 2, 16
    // bits.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(pcm.size());
    wave += pcm;
    return wave;
}

} // namespace Broadcast
