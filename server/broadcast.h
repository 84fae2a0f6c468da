#pragma once

#include <QByteArray>

// The city's radio: a gentle tune made in code, as a PCM wave file any media player can play, so
// the broadcast button has something to play without outside streams or sample files.
namespace Broadcast {

QByteArray radioWave();

} // namespace Broadcast
