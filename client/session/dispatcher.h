#pragma once

#include "wire.h"

#include <QElapsedTimer>
#include <QString>
#include <optional>

class Desktop;
class SoundPlayer;
class ZvEngine;
class ZvLogin;
class ZvNavgtr;
class ZvTelecom;
struct ClientState;

// Carries out every message of an arriving block, in order, one handler per kind. Each step of a
// handler stands alone: a field the block did not hold makes the steps that need it do nothing,
// and a flag that does not read counts as true.
class Dispatcher
{
public:
    struct Parts
    {
        ClientState &state;
        Desktop &desktop;
        ZvTelecom &telecom;
        ZvNavgtr &navgtr;
        ZvLogin &login;
        ZvEngine &engine;
        SoundPlayer &sounds;
    };

    explicit Dispatcher(Parts parts);

    void handle(const Wire::ScannedBlock &block);

    // A "$Talk": the alert bar, the log line and the speaker's bubble.
    void talk(const QString &colour, const QString &name, const QString &text);

    // The music rule: three characters name a local tune, anything else is the player's address.
    QString musicAddress(const QString &music) const;

private:
    void handle(const Wire::ScannedBlock &block, const Wire::Message &message);

    void loginFail();
    void login();
    void map(const Wire::ScannedBlock &block, const Wire::Message &message);
    void bgm(const QString &music);
    void playSound(const std::optional<QString> &path);
    void flash();

    Parts m;
    // The last line someone said, for the call that comes with it.
    QString m_lastLine;
    QElapsedTimer m_lastLineAt;
};
