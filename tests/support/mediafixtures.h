#pragma once

#include <QByteArray>

namespace MediaFixtures {

// A mono 16-bit PCM wave of a sine tone.
QByteArray wave(int milliseconds, int frequency = 440, int sampleRate = 22050);
// A Standard MIDI File (format 0) playing a few notes for about the given time.
QByteArray midi(int milliseconds);

} // namespace MediaFixtures
