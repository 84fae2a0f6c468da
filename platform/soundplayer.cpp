/*
 * Plays sound files on a thread of their own. QtSoundPlayer starts that thread at its first play
 * and posts each request to a SoundWorker living there. The worker copies what its player is doing
 * into a shared State, which state() reads from the calling thread.
 */
#include "soundplayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

// Lives on the sound's thread and does every step there.
class SoundWorker final : public QObject
{
public:
    explicit SoundWorker(std::shared_ptr<AudioState<QtSoundPlayer::State>> published)
        : m_published(std::move(published))
    {}

    void play(const QString &path)
    {
        if (!QFileInfo(path).isFile())
            return;
        // The player and its output are made only for the first file that exists, so missing files
        // alone leave playerMade false.
        if (!m_player) {
            m_output = std::make_unique<QAudioOutput>();
            m_player = std::make_unique<QMediaPlayer>();
            m_player->setAudioOutput(m_output.get());
            connect(m_player.get(), &QMediaPlayer::positionChanged, this, [this] { publish(false); });
            connect(m_player.get(), &QMediaPlayer::playbackStateChanged, this, [this] { publish(false); });
        }
        m_player->stop();
        m_player->setSource(QUrl::fromLocalFile(path));
        m_player->play();
    }

    void publish(bool stepDone)
    {
        m_published->change([&](QtSoundPlayer::State &state) {
            // Only the call posted by play() counts a step; updates from the player's signals
            // leave steps alone.
            if (stepDone)
                ++state.steps;
            state.playerMade = m_player != nullptr;
            if (m_player) {
                state.source = m_player->source().toLocalFile();
                state.playing = m_player->playbackState() == QMediaPlayer::PlayingState && m_player->position() > 0;
            }
        });
    }

private:
    std::shared_ptr<AudioState<QtSoundPlayer::State>> m_published;
    // The player goes before the output it plays into.
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};

QtSoundPlayer::QtSoundPlayer(QObject *parent) : QObject(parent) {}

QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::play(const QString &path)
{
    if (!m_thread.started()) {
        auto worker = std::make_unique<SoundWorker>(m_published);
        m_worker = worker.get();
        m_thread.start(std::move(worker));
    }
    SoundWorker *worker = m_worker;
    m_thread.post([worker, path] {
        worker->play(path);
        // publish(true) runs even when play() returned early for a missing file, so steps counts
        // every request.
        worker->publish(true);
    });
}

QtSoundPlayer::State QtSoundPlayer::state() const
{
    return m_published->get();
}
