#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QMediaPlayer;
class QAudioOutput;

// The background music and broadcast player: local MIDI or wave files and HTTP streams.
class MediaPlayer
{
public:
    virtual ~MediaPlayer() = default;
    // Stops playback and lets go of the current media.
    virtual void close() = 0;
    // 0 to 100; applies now and to what plays next.
    virtual void setVolume(int volume) = 0;
    // A local file path or an http(s) address.
    virtual void setUrl(const QString &url) = 0;
    virtual void play() = 0;
    // Stops playback; the media stays open.
    virtual void stop() = 0;
    // While on, the current media starts again each time it ends.
    virtual void setLoop(bool on) = 0;
};

class QtMediaPlayer final : public QObject, public MediaPlayer
{
    Q_OBJECT
public:
    explicit QtMediaPlayer(QObject *parent = nullptr);
    ~QtMediaPlayer() override;

    void close() override;
    void setVolume(int volume) override;
    void setUrl(const QString &url) override;
    void play() override;
    void stop() override;
    void setLoop(bool on) override;

    // For checks that the back end really plays: the underlying player, created on first use.
    QMediaPlayer *player();

private:
    void ensurePlayer();

    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    int m_volume = 100;
    bool m_loop = false;
};
