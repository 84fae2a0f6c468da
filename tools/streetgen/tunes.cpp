/*
 * Composes nineteen looping street tunes and writes them as format 1 Standard MIDI Files. tune()
 * seeds an Rng from the tune number and draws the key, tempo, chord progression and instruments
 * from it. It then fills up to five Track objects bar by bar over 16 bars. Each Track only
 * collects events with absolute ticks, which chunk() later sorts and serialises as delta times.
 * Pitches come from scaleNote, which maps major-scale degrees onto a root key.
 */
#include "streetgen.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <vector>

namespace StreetGen {

namespace {

// File resolution: 480 ticks a quarter note, so an eighth is 240 ticks and a 4/4 bar is 1920.
constexpr int kTicksPerQuarter = 480;
constexpr int kEighth = kTicksPerQuarter / 2;
constexpr int kBar = kTicksPerQuarter * 4;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(static_cast<char>(value));
    return out;
}

struct Event
{
    // Absolute time from the start of the track; chunk() turns it into deltas.
    std::uint32_t tick;
    int order; // note-offs before note-ons on the same tick
    QByteArray bytes;
};

// One track of a Standard MIDI File, events kept in time order.
class Track
{
public:
    // Events may be added in any order, because chunk() sorts them.
    void add(std::uint32_t tick, int order, QByteArray data) { m_events.push_back({tick, order, std::move(data)}); }
    // A program change at tick 0 with order 0 sorts before any note-on at tick 0.
    void program(int channel, int instrument) { add(0, 0, bytes({0xc0 | channel, instrument})); }
    void note(std::uint32_t tick, std::uint32_t length, int channel, int key, int velocity)
    {
        key = std::clamp(key, 0, 127);
        // The note-on takes order 1 and its note-off order 0. Where one note ends exactly as
        // another on the same key starts, the off comes first and does not cut the new note.
        add(tick, 1, bytes({0x90 | channel, key, velocity}));
        add(tick + length, 0, bytes({0x80 | channel, key, 0}));
    }
    QByteArray chunk()
    {
        // A stable sort keeps insertion order among events with equal tick and order, such as the
        // tempo and time-signature events.
        std::stable_sort(m_events.begin(), m_events.end(), [](const Event &a, const Event &b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        QByteArray data;
        std::uint32_t now = 0;
        for (const Event &event : m_events) {
            // Delta from the previous event, which is never negative because the events are
            // sorted.
            appendLength(data, event.tick - now);
            data += event.bytes;
            now = event.tick;
        }
        data += QByteArray("\x00\xff\x2f\x00", 4); // end of track
        QByteArray chunk("MTrk");
        // The chunk length counts only the event data, not the 8-byte chunk header.
        appendBigEndian(chunk, static_cast<std::uint32_t>(data.size()), 4);
        return chunk + data;
    }

    static void appendBigEndian(QByteArray &out, std::uint32_t value, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    }

private:
    // Variable-length quantity: seven bits a byte, high bit set on all but the last.
    static void appendLength(QByteArray &out, std::uint32_t value)
    {
        // A 32-bit value needs at most five 7-bit groups. They are gathered lowest first, with the
        // continuation bit on all but the lowest, then emitted in reverse; e.g. 240 becomes 0x81
        // 0x70.
        std::array<char, 5> groups{};
        int n = 0;
        groups[static_cast<size_t>(n++)] = static_cast<char>(value & 0x7f);
        while ((value >>= 7) != 0)
            groups[static_cast<size_t>(n++)] = static_cast<char>((value & 0x7f) | 0x80);
        while (n > 0)
            out.append(groups[static_cast<size_t>(--n)]);
    }

    std::vector<Event> m_events;
};

constexpr std::array<int, 7> kMajor{0, 2, 4, 5, 7, 9, 11};

int scaleNote(int root, int degree)
{
    // Floor division, so negative degrees fall into the octave below; e.g. degree -1 gives octave
    // -1, step 6, and so root - 12 + 11 = root - 1.
    const int octave = (degree >= 0 ? degree / 7 : (degree - 6) / 7);
    const int step = degree - octave * 7;
    // E.g. root 60 and degree 9 give octave 1 and step 2, so 60 + 12 + 4 = 76.
    return root + octave * 12 + kMajor[static_cast<size_t>(step)];
}

// A little looping street tune: a chord progression played as broken chords, a bass line, a
// melody that leans on chord tones, and for the livelier ones a soft beat.
QByteArray tune(int number)
{
    // The seed depends only on the number, so each tune file is the same on every run.
    Rng rng(static_cast<std::uint32_t>(7000 + number * 31));
    const std::array<int, 6> roots{60, 62, 65, 67, 64, 57};
    const int root = roots[static_cast<size_t>(rng.between(0, 5))];
    const int tempo = rng.between(84, 132);
    const std::array<std::array<int, 4>, 5> progressions{
        {{0, 4, 5, 3}, {0, 5, 3, 4}, {5, 3, 0, 4}, {0, 3, 4, 0}, {1, 4, 0, 5}}};
    const auto &progression = progressions[static_cast<size_t>(rng.between(0, 4))];
    const std::array<int, 8> melodyVoices{73, 71, 12, 10, 9, 22, 68, 40};
    const std::array<int, 5> chordVoices{0, 4, 46, 24, 11};
    const int melodyVoice = melodyVoices[static_cast<size_t>(rng.between(0, 7))];
    const int chordVoice = chordVoices[static_cast<size_t>(rng.between(0, 4))];
    // The drum track is built and written only above 104 beats a minute.
    const bool beat = tempo > 104;

    Track meta;
    // MIDI tempo is given in microseconds a quarter note; e.g. 120 bpm gives 500000, written as
    // three big-endian bytes.
    const std::uint32_t microseconds = 60000000u / static_cast<std::uint32_t>(tempo);
    QByteArray tempoEvent("\xff\x51\x03", 3);
    Track::appendBigEndian(tempoEvent, microseconds, 3);
    meta.add(0, 0, tempoEvent);
    meta.add(0, 0, QByteArray("\xff\x58\x04\x04\x02\x18\x08", 7)); // 4/4

    Track melody;
    Track chords;
    Track bass;
    Track drums;
    melody.program(0, melodyVoice);
    chords.program(1, chordVoice);
    bass.program(2, 32);

    // Melody rhythms in eighths. Each row sums to eight, one bar, and zeros mark its end. Row 3 is
    // always used for cadence bars.
    const std::array<std::array<int, 8>, 5> rhythms{{{2, 2, 2, 2, 0, 0, 0, 0},
                                                     {1, 1, 2, 1, 1, 2, 0, 0},
                                                     {3, 1, 2, 2, 0, 0, 0, 0},
                                                     {2, 1, 1, 4, 0, 0, 0, 0},
                                                     {1, 1, 1, 1, 2, 2, 0, 0}}};
    int degree = 7 + rng.between(0, 4); // the melody's scale step, an octave above the root
    const int bars = 16;
    for (int bar = 0; bar < bars; ++bar) {
        const std::uint32_t start = static_cast<std::uint32_t>(bar * kBar);
        const int chordDegree = progression[static_cast<size_t>(bar % 4)];
        // Root, third, fifth and octave of the diatonic chord built on chordDegree.
        const std::array<int, 4> chordTones{scaleNote(root, chordDegree), scaleNote(root, chordDegree + 2),
                                            scaleNote(root, chordDegree + 4), scaleNote(root, chordDegree + 7)};
        // Broken chord in eighths.
        const std::array<int, 8> pattern{0, 1, 2, 3, 2, 1, 2, 1};
        for (int i = 0; i < 8; ++i)
            chords.note(start + static_cast<std::uint32_t>(i * kEighth), kEighth, 1,
                        chordTones[static_cast<size_t>(pattern[static_cast<size_t>(i)])] - 12, 58);
        // Bass on one and three.
        bass.note(start, kTicksPerQuarter * 2 - 20, 2, chordTones[0] - 24, 80);
        // On odd bars beat three plays the fifth instead of the root. Bass notes stop 20 ticks
        // short of a half note so that repeated notes re-strike.
        bass.note(start + kTicksPerQuarter * 2, kTicksPerQuarter * 2 - 20, 2,
                  (bar % 2 ? chordTones[2] : chordTones[0]) - 24, 72);
        // Melody: the last bar of each phrase rests on the chord's root.
        const bool cadence = bar % 4 == 3;
        const auto &rhythm = rhythms[static_cast<size_t>(cadence ? 3 : rng.between(0, 4))];
        std::uint32_t at = start;
        for (int i = 0; i < 8 && rhythm[static_cast<size_t>(i)] > 0; ++i) {
            const int length = rhythm[static_cast<size_t>(i)] * kEighth;
            if (i == 0 || rng.chance(0.35)) {
                // Move to the nearest chord tone.
                int best = degree;
                // Picks a chord tone within three scale steps of the current degree.
                for (int d = degree - 3; d <= degree + 3; ++d) {
                    // The double modulo keeps the step in 0..6 when d lies below chordDegree.
                    const int step = ((d - chordDegree) % 7 + 7) % 7;
                    if (step == 0 || step == 2 || step == 4) {
                        if (std::abs(d - degree) < std::abs(best - degree) || best == degree)
                            best = d;
                    }
                }
                degree = best;
            } else {
                degree += rng.chance(0.5) ? 1 : -1;
            }
            // In a cadence bar the last note of the rhythm goes to the chord's root an octave up;
            // row 3 has four notes, so this is i == 3.
            if (cadence && rhythm[static_cast<size_t>(i + 1 < 8 ? i + 1 : 7)] == 0)
                degree = chordDegree + 7;
            // Keeps the melody between scale degrees 5 and 15 of the root, so its stepwise
            // wandering cannot drift without bound.
            degree = std::clamp(degree, 5, 15);
            // Each note is 30 ticks shorter than its slot so consecutive notes are detached, and
            // the first note of each bar is accented.
            melody.note(at, static_cast<std::uint32_t>(length - 30), 0, scaleNote(root, degree), i == 0 ? 96 : 84);
            at += static_cast<std::uint32_t>(length);
        }
        if (beat) {
            for (int i = 0; i < 8; ++i)
                drums.note(start + static_cast<std::uint32_t>(i * kEighth), 60, 9, 42, i % 2 ? 40 : 55);
            drums.note(start, 100, 9, 36, 80);
            drums.note(start + kTicksPerQuarter * 2, 100, 9, 36, 70);
            drums.note(start + kTicksPerQuarter, 100, 9, 38, 50);
            drums.note(start + kTicksPerQuarter * 3, 100, 9, 38, 50);
        }
    }

    // The meta track comes first, because format 1 carries tempo and time signature in the first
    // track.
    std::vector<Track *> tracks{&meta, &melody, &chords, &bass};
    if (beat)
        tracks.push_back(&drums);
    QByteArray file("MThd");
    Track::appendBigEndian(file, 6, 4);
    Track::appendBigEndian(file, 1, 2); // several tracks played together
    // The track count matches the chunks appended below: four, or five with drums.
    Track::appendBigEndian(file, static_cast<std::uint32_t>(tracks.size()), 2);
    Track::appendBigEndian(file, kTicksPerQuarter, 2);
    for (Track *track : tracks)
        file += track->chunk();
    return file;
}

} // namespace

bool writeTunes(const QDir &street)
{
    const QString folder = street.filePath(QStringLiteral("W/Bks"));
    if (!ensureFolder(folder))
        return false;
    for (int number = 0; number <= 18; ++number) {
        // Numbers are zero-padded to three digits, e.g. b-007.mid.
        QFile file(QDir(folder).filePath(QStringLiteral("b-%1.mid").arg(number, 3, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(tune(number)) < 0)
            return false;
    }
    return true;
}

} // namespace StreetGen
