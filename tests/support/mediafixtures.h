#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>

namespace MediaFixtures {

// A mono 16-bit PCM wave of a sine tone.
QByteArray wave(int milliseconds, int frequency = 440, int sampleRate = 22050);
// A Standard MIDI File (format 0) playing a few notes for about the given time.
QByteArray midi(int milliseconds);

} // namespace MediaFixtures

// Ticks every 20 ms on this thread's event loop from its making on, and keeps the longest time
// between two ticks: how long something held the loop.
class LoopHoldWatch
{
public:
    LoopHoldWatch();
    qint64 longestMs() const { return m_longest; }

private:
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    QTimer m_tick;
};
