/*
 * Builds small media files in memory for tests and measures how long the event loop is held. wave
 * writes a RIFF header in front of 16-bit mono sine samples. midi writes a one-track file of four
 * notes whose length scales with the requested time. LoopHoldWatch compares, on each 20 ms tick,
 * the time since the previous tick with the longest gap seen so far.
 */
#include "mediafixtures.h"

#include <QtEndian>
#include <cmath>

namespace MediaFixtures {

namespace {

void put32le(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void put16le(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32be(QByteArray &out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

} // namespace

QByteArray wave(int milliseconds, int frequency, int sampleRate)
{
    // At the defaults, 1000 ms gives 22050 samples, which is 44100 bytes of data.
    const int samples = sampleRate * milliseconds / 1000;
    QByteArray data;
    for (int i = 0; i < samples; ++i) {
        const double s = std::sin(2.0 * M_PI * frequency * i / sampleRate) * 8000.0;
        put16le(data, quint16(qint16(s)));
    }
    QByteArray out("RIFF");
    // The RIFF size counts everything after this field: 36 header bytes plus the data, 44136 for
    // one second at the defaults.
    put32le(out, quint32(36 + data.size()));
    out += "WAVEfmt ";
    put32le(out, 16);
    put16le(out, 1); // PCM
    put16le(out, 1); // mono
    put32le(out, quint32(sampleRate));
    // Bytes per second: two bytes for each mono sample.
    put32le(out, quint32(sampleRate * 2));
    put16le(out, 2);
    put16le(out, 16);
    out += "data";
    put32le(out, quint32(data.size()));
    return out + data;
}

QByteArray midi(int milliseconds)
{
    // 96 ticks a quarter note at the default 120 beats a minute: 192 ticks a second.
    const int notes = 4;
    // 1000 ms gives 1000 * 192 / 1000 / 4 = 48 ticks for each note; at least 1 tick even for tiny
    // times.
    const int ticksPerNote = std::max(1, milliseconds * 192 / 1000 / notes);
    QByteArray track;
    for (int n = 0; n < notes; ++n) {
        track += char(0x00);
        track += "\x90";
        track += char(60 + 2 * n);
        track += char(100);
        // delta time as a variable-length quantity
        QByteArray delta;
        // Seven bits per byte with the high bit set on every byte except the last: 48 is one byte,
        // while 240 becomes 0x81 0x70.
        int v = ticksPerNote;
        delta.prepend(char(v & 0x7f));
        while ((v >>= 7) > 0)
            delta.prepend(char((v & 0x7f) | 0x80));
        track += delta;
        track += "\x80";
        track += char(60 + 2 * n);
        track += char(0);
    }
    track += QByteArray("\x00\xff\x2f\x00", 4);
    QByteArray out("MThd");
    put32be(out, 6);
    out += QByteArray("\x00\x00\x00\x01\x00\x60", 6);
    out += "MTrk";
    put32be(out, quint32(track.size()));
    return out + track;
}

} // namespace MediaFixtures

LoopHoldWatch::LoopHoldWatch()
{
    QObject::connect(&m_tick, &QTimer::timeout, [this] {
        // The first tick measures from the clock's start, because m_last begins at 0.
        m_longest = std::max(m_longest, m_clock.elapsed() - m_last);
        m_last = m_clock.elapsed();
    });
    m_clock.start();
    m_tick.start(20);
}
