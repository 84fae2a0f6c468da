#include "mediaplayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

QtMediaPlayer::QtMediaPlayer(QObject *parent) : QObject(parent) {}

QtMediaPlayer::~QtMediaPlayer() = default;

void QtMediaPlayer::ensurePlayer()
{
    if (m_player)
        return;
    m_output = std::make_unique<QAudioOutput>();
    m_output->setVolume(float(m_volume) / 100.0f);
    m_player = std::make_unique<QMediaPlayer>();
    m_player->setAudioOutput(m_output.get());
    // The GStreamer back end does not repeat MIDI by itself, so looping restarts at the end.
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia && m_loop) {
            m_player->setPosition(0);
            m_player->play();
        }
    });
}

QMediaPlayer *QtMediaPlayer::player()
{
    ensurePlayer();
    return m_player.get();
}

void QtMediaPlayer::close()
{
    if (!m_player)
        return;
    m_player->stop();
    m_player->setSource(QUrl());
}

void QtMediaPlayer::setVolume(int volume)
{
    m_volume = qBound(0, volume, 100);
    if (m_output)
        m_output->setVolume(float(m_volume) / 100.0f);
}

void QtMediaPlayer::setUrl(const QString &url)
{
    ensurePlayer();
    const QUrl parsed(url);
    if (parsed.scheme() == u"http" || parsed.scheme() == u"https" || parsed.scheme() == u"file")
        m_player->setSource(parsed);
    else
        m_player->setSource(QUrl::fromLocalFile(url));
}

void QtMediaPlayer::play()
{
    if (m_player && !m_player->source().isEmpty())
        m_player->play();
}

void QtMediaPlayer::stop()
{
    if (m_player)
        m_player->stop();
}

void QtMediaPlayer::setLoop(bool on)
{
    m_loop = on;
}
