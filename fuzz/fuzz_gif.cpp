// Feeds arbitrary bytes to the GIF block reader and the frame composer, and checks what they
// promise: a loaded picture stays within its bounds, every frame composes onto a canvas of the
// screen's size, and the encoder writes the first frame's indexes back so they read as they were.
#include "gifanimation.h"
#include "gifencoder.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr qint64 kComposedPixels = qint64(16) * 1024 * 1024;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt finds its GIF reader through the application's plugin paths.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The reader refuses anything larger before looking at it.
    if (size > std::size_t(Gif::kMaxBytes))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    GifAnimation animation;
    if (!animation.load(bytes, size % 2 == 0)) {
        if (!animation.isNull())
            std::abort();
        return 0;
    }
    const QSize screen = animation.screenSize();
    if (screen.isEmpty() || screen.width() > Gif::kMaxSide || screen.height() > Gif::kMaxSide ||
        animation.frameCount() < 1 || animation.frameCount() > Gif::kMaxFrames)
        std::abort();
    // Composing costs a screen's worth of pixels a frame: the first frames up to a budget show it.
    const qint64 screenPixels = qint64(screen.width()) * screen.height();
    for (int n = 1; n <= animation.frameCount(); ++n) {
        if (animation.frame(n).palette >= animation.paletteCount())
            std::abort();
        if (n * screenPixels <= kComposedPixels && animation.canvas(n).size() != screen)
            std::abort();
    }

    const QImage first = animation.frameIndexes(1);
    if (first.isNull() || first.size() != QSize(animation.frame(1).width, animation.frame(1).height))
        std::abort();
    GifAnimation again;
    if (!again.load(GifEncoder::encodeStill(first, animation.framePalette(1)), true))
        std::abort();
    const QImage back = again.frameIndexes(1);
    for (int y = 0; y < first.height(); ++y) {
        if (std::memcmp(back.constScanLine(y), first.constScanLine(y), size_t(first.width())) != 0)
            std::abort();
    }
    return 0;
}
