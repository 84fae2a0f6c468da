#pragma once

// Header only: a suite or benchmark that includes it links Velko::Client beside Velko::TestSupport.

#include "clientstate.h"
#include "dispatcher.h"
#include "drawengine.h"
#include "localserver.h"
#include "pictureloader.h"
#include "recording.h"
#include "world.h"
#include "zvengine.h"
#include "zvlogin.h"
#include "zvnavgtr.h"
#include "zvtelecom.h"

#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>

// The client as main wires it over a resource tree, with the effects no test can watch (message
// boxes, browsers, music and sounds) recorded instead. The side windows are left out.
struct WiredClient
{
    explicit WiredClient(const QString &programDir)
        : telecom(state, desktop), engine(state, desktop, telecom.inet(), music), world(programDir, pictures),
          drawEngine(world), navgtr(state, desktop, telecom, engine, world, drawEngine),
          login(state, desktop, telecom, engine), dispatcher({state, desktop, telecom, navgtr, login, engine, sounds})
    {
        telecom.setMainWindow(&navgtr);
        telecom.setDispatcher([this](const Wire::ScannedBlock &block) { dispatcher.handle(block); });
        QObject::connect(&telecom, &ZvTelecom::firstConnected, &login, &ZvLogin::setConnected);
    }

    // Starts `chat` on 127.0.0.1 and connects the client to it.
    bool connectTo(ScriptedServer &chat)
    {
        if (!chat.listen())
            return false;
        QSignalSpy up(&telecom, &ZvTelecom::firstConnected);
        telecom.start(QStringLiteral("127.0.0.1"), chat.port());
        return up.wait(3000) && chat.waitForClient();
    }

    ClientState state;
    RecordingDesktop desktop;
    RecordingMediaPlayer music;
    RecordingSoundPlayer sounds;
    PictureLoader pictures;
    ZvTelecom telecom; // before the engine, which uses its web client
    ZvEngine engine;
    World world;
    DrawEngine drawEngine;
    ZvNavgtr navgtr;
    ZvLogin login;
    Dispatcher dispatcher;
};

// A resource tree in a temporary folder: a fixture names it as a base before WiredClient, so the
// folder exists when the client's members are made.
struct TemporaryTree
{
    QTemporaryDir tree;
};
