// Loads the updater's progress bar, steps its animation and writes it again, printing each figure
// beside a reference measured in the same run: Qt reading the same file frame by frame, Qt drawing
// a ready frame, and Qt writing the same frames as PNG pictures.
#include "benchclock.h"
#include "gifanimation.h"
#include "gifencoder.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

#include <cstdio>

namespace {

void report(const char *what, double ours, const char *reference, double theirs)
{
    std::printf("%-36s %9.4f ms   %-34s %9.4f ms   ratio %.2f\n", what, ours, reference, theirs,
                theirs > 0 ? ours / theirs : 0.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QFile file(QStringLiteral(VELKO_UPDATE_ART "/progress.gif"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no progress bar at %s: build velko-updateart first\n", qPrintable(file.fileName()));
        return 1;
    }
    QByteArray gif = file.readAll();
    constexpr int kRounds = 41;

    // Loading: every frame through our block reader and Qt's decoder, against Qt reading the file.
    const double ours = Bench::medianCpuMs(
        [&] {
            GifAnimation animation;
            animation.load(gif, true);
        },
        kRounds);
    const double qt = Bench::medianCpuMs(
        [&] {
            QBuffer buffer(&gif);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "gif");
            while (!reader.read().isNull()) {
            }
        },
        kRounds);
    report("load, 11 frames of 414 x 16", ours, "Qt reads them in order", qt);

    // One tick: compose the next frame and paint it, against painting a ready frame.
    GifAnimation animation;
    animation.load(gif, true);
    QImage target(414, 16, QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    const double step = Bench::medianCpuMs(
        [&] {
            frame = frame % animation.frameCount() + 1;
            QPainter p(&target);
            p.drawImage(0, 0, animation.canvas(frame), 0, 0, 200, 16);
        },
        kRounds * 10);
    const QImage ready = animation.canvas(1).copy();
    const double paint = Bench::medianCpuMs(
        [&] {
            QPainter p(&target);
            p.drawImage(0, 0, ready, 0, 0, 200, 16);
        },
        kRounds * 10);
    report("tick: compose and paint 200 columns", step, "paint a ready frame", paint);
    std::printf("%-36s %9.4f ms   of the frame's 50 ms: %.3f %%\n", "", step, step / 50.0 * 100.0);

    // Writing: our LZW encoder against Qt's PNG writer on the same frames.
    QList<GifEncoder::Frame> frames;
    QList<QImage> coloured;
    for (int n = 1; n <= animation.frameCount(); ++n) {
        frames.append({animation.frameIndexes(n), 0, 0, 0, 1, 0});
        coloured.append(animation.frameImage(n));
    }
    const QList<QRgb> palette = animation.palette(0);
    qsizetype gifSize = 0;
    qsizetype pngSize = 0;
    const double encode = Bench::medianCpuMs(
        [&] {
            gifSize = GifEncoder::encode({414, 16}, palette, frames, 0).size();
        },
        kRounds);
    const double png = Bench::medianCpuMs(
        [&] {
            pngSize = 0;
            for (const QImage &image : coloured) {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                pngSize += bytes.size();
            }
        },
        kRounds);
    report("encode 11 frames as one GIF", encode, "Qt writes them as 11 PNGs", png);
    std::printf("%-36s %9lld bytes %-32s %9lld bytes ratio %.2f\n", "size", qlonglong(gifSize), "", qlonglong(pngSize),
                double(gifSize) / double(pngSize));
    return 0;
}
