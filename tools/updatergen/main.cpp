/*
 * Command-line tool that writes the updater window's artwork into an UpdateArt folder under the
 * given program directory. It builds the animated progress bar as a GIF from UpdaterGen's frames
 * and palette. Before writing anything, it decodes that GIF again with GifAnimation and compares
 * every frame's indexes. Only then are body.png, track.png and progress.gif saved. The exit status
 * is 2 for a missing argument and 1 for any failure.
 */
#include "gifanimation.h"
#include "gifencoder.h"
#include "updatergen.h"

#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTextStream>

namespace {

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
// short write leaves any earlier file untouched.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QByteArray progressGif()
{
    QList<GifEncoder::Frame> frames;
    for (int n = 0; n < UpdaterGen::kFrames; ++n)
        frames.append({UpdaterGen::barFrame(n), 0, 0, 0, 1, 0});
    return GifEncoder::encode({UpdaterGen::kBarWidth, UpdaterGen::kBarHeight}, UpdaterGen::barPalette(), frames, 0);
}

// Reads the written bar back through the control's own reader: every frame must come back with the
// indexes it was drawn with.
bool readsBack(const QByteArray &gif)
{
    GifAnimation animation;
    if (!animation.load(gif, true) || animation.frameCount() != UpdaterGen::kFrames ||
        animation.picture().loopCount != 0)
        return false;
    // GifAnimation numbers frames from 1 while barFrame counts from 0, hence n - 1.
    for (int n = 1; n <= UpdaterGen::kFrames; ++n) {
        const Gif::Frame &frame = animation.frame(n);
        if (frame.disposal != 1 || frame.delay != 0 || !frame.hasTransparency || frame.transparentIndex != 0)
            return false;
        const QImage drawn = UpdaterGen::barFrame(n - 1);
        const QImage read = animation.frameIndexes(n);
        for (int y = 0; y < drawn.height(); ++y) {
            // Compares one byte per pixel, row by row, since both images hold 8-bit indexes; any
            // scanline padding past the width is left out.
            if (std::memcmp(drawn.constScanLine(y), read.constScanLine(y), size_t(drawn.width())) != 0)
                return false;
        }
    }
    return true;
}

} // namespace

// velko-updatergen <program directory>: writes <program directory>/UpdateArt.
int main(int argc, char *argv[])
{
    // A QGuiApplication is needed because the artwork paints text with fonts.
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    QTextStream err(stderr);
    if (arguments.size() < 2) {
        err << "usage: velko-updatergen <program directory>\n";
        return 2;
    }
    const QDir art(QDir(arguments.at(1)).filePath(QStringLiteral("UpdateArt")));
    if (!QDir().mkpath(art.path())) {
        err << "cannot create " << art.path() << "\n";
        return 1;
    }
    const QByteArray gif = progressGif();
    // Nothing is written when the check fails.
    if (!readsBack(gif)) {
        err << "the progress bar does not read back as drawn\n";
        return 1;
    }
    // && stops at the first failed save, so later files are not attempted.
    const bool ok = UpdaterGen::body().save(art.filePath(QStringLiteral("body.png")), "PNG") &&
                    UpdaterGen::track().save(art.filePath(QStringLiteral("track.png")), "PNG") &&
                    writeFile(art.filePath(QStringLiteral("progress.gif")), gif);
    if (!ok) {
        err << "could not write the updater's artwork under " << art.path() << "\n";
        return 1;
    }
    return 0;
}
