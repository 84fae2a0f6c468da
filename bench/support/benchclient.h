#pragma once

#include "clientstate.h"
#include "dispatcher.h"
#include "drawengine.h"
#include "pictureloader.h"
#include "recording.h"
#include "world.h"
#include "zvengine.h"
#include "zvlogin.h"
#include "zvnavgtr.h"
#include "zvtelecom.h"

#include <QApplication>
#include <QString>

namespace Bench {

// The resource tree a client benchmark reads: the first argument, or the one the build generates.
inline QString programDir(int argc, char *argv[])
{
    return argc > 1 ? QString::fromLocal8Bit(argv[1]) : QApplication::applicationDirPath() + QStringLiteral("/../bin");
}

// The client as main wires it, over a resource tree, with the effects nobody watches recorded.
struct Client
{
    explicit Client(const QString &programDir)
        : telecom(state, desktop), engine(state, desktop, telecom.inet(), music), world(programDir, pictures),
          drawEngine(world), navgtr(state, desktop, telecom, engine, world, drawEngine),
          login(state, desktop, telecom, engine), dispatcher({state, desktop, telecom, navgtr, login, engine, sounds})
    {}

    ClientState state;
    RecordingDesktop desktop;
    RecordingMediaPlayer music;
    RecordingSoundPlayer sounds;
    PictureLoader pictures;
    ZvTelecom telecom;
    ZvEngine engine;
    World world;
    DrawEngine drawEngine;
    ZvNavgtr navgtr;
    ZvLogin login;
    Dispatcher dispatcher;
};

} // namespace Bench
