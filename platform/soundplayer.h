#pragma once

#include "audiothread.h"

#include <QObject>
#include <QString>
#include <memory>

class SoundWorker;

// Short sound effects from wave files: played in the background, a new one cuts the previous one
// off, and a missing file plays nothing.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString &path) = 0;
};

// Qt Multimedia's player, on a thread of its own made at the first sound: a sound server that is
// slow or stuck holds that thread, never the window.
class QtSoundPlayer final : public QObject, public SoundPlayer
{
    Q_OBJECT
public:
    explicit QtSoundPlayer(QObject *parent = nullptr);
    ~QtSoundPlayer() override;

    void play(const QString &path) override;

    // What the sound's thread last did, for checks.
    struct State
    {
        bool playerMade = false;
        QString source;       // the file of the last sound started
        bool playing = false; // it sounds and has moved on from its start
        int steps = 0;        // calls carried out so far
    };
    State state() const;
    int stepsAsked() const { return m_thread.posted(); }

private:
    std::shared_ptr<AudioState<State>> m_published = std::make_shared<AudioState<State>>();
    SoundWorker *m_worker = nullptr;
    AudioThread m_thread{QStringLiteral("sound")}; // last: it ends before the rest goes
    friend class SoundWorker;
};
