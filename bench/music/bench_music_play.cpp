// bench_music_play synth|pipeline TUNE VOLUME SECONDS
// Plays TUNE at VOLUME (0-100) on the default sound device for SECONDS and ends: "synth" through
// the street's music player, "pipeline" through Qt's media player and its MIDI decoder, the way
// the street played music before it had a synthesizer of its own.
#include "mediaplayer.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 || (args[1] != u"synth" && args[1] != u"pipeline")) {
        std::fprintf(stderr, "usage: bench_music_play synth|pipeline TUNE VOLUME SECONDS\n");
        return 2;
    }
    const QString tune = args[2];
    const int volume = args[3].toInt();
    const int seconds = args[4].toInt();

    std::unique_ptr<QtMediaPlayer> street;
    std::unique_ptr<QAudioOutput> output;
    std::unique_ptr<QMediaPlayer> pipeline;
    if (args[1] == u"synth") {
        street = std::make_unique<QtMediaPlayer>();
        street->setVolume(volume);
        street->close();
        street->setUrl(tune);
        street->play();
        street->setLoop(true);
    } else {
        output = std::make_unique<QAudioOutput>();
        output->setVolume(float(volume) / 100.0f);
        pipeline = std::make_unique<QMediaPlayer>();
        pipeline->setAudioOutput(output.get());
        pipeline->setSource(QUrl::fromLocalFile(tune));
        pipeline->play();
    }
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
