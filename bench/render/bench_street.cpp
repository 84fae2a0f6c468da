// Paints a busy street, composes a crowd of new looks and fills every avatar slot, printing each
// figure beside its goal. Run on the sample tree beside the programs.
#include "benchclock.h"
#include "pictureloader.h"
#include "streetpainter.h"
#include "world.h"

#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Every figure reads pictures from this directory, which is fixed when the benchmark is built.
const QString kProgramDir = QStringLiteral(VELKO_PROGRAM_DIR);

using Bench::cpuMs;
using Bench::median;

// VmRSS is given in kB. For example, "VmRSS:   204800 kB" yields 204800 / 1024 = 200.0 MB. The
// function returns -1 when the file cannot be opened or has no such line.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The layers of look number n: bodies 1 to 6, four choices for each of the five layers.
std::array<QString, 6> look(int n)
{
    // Reads n as mixed-radix digits: one base-6 digit for the body, then five base-4 digits. For
    // example, n = 7 gives body 2, then 2, 1, 1, 1, 1, so looks repeat only after 6 × 4^5 = 6144
    // numbers.
    std::array<QString, 6> fields;
    fields[0] = QString::number(1 + n % 6);
    n /= 6;
    for (int k = 1; k <= 5; ++k) {
        fields[static_cast<size_t>(k)] = QString::number(1 + n % 4);
        n /= 4;
    }
    return fields;
}

void drawAvatar(World &world, int slot, int lookNumber, int x, int y, const QString &level)
{
    const std::array<QString, 6> f = look(lookNumber);
    // Every fifth slot, counting from 0, gets 1 as the last field.
    world.avatar_draw(QString::number(slot), QStringLiteral("주민%1").arg(slot), level, QString::number(x),
                      QString::number(y), f[0], f[1], f[2], f[3], f[4], f[5], QString::number(slot % 5 == 0 ? 1 : 0));
}

void busyStreet()
{
    PictureLoader loader;
    World world(kProgramDir, loader);
    world.setMap(QStringLiteral("0"), QStringLiteral("젤바네 중앙 광장"));
    world.loadMapPicture();
    // Positions are spread by multipliers modulo the ranges: x falls within 600 to 11599 and y
    // within 2000 to 6399.
    for (int i = 0; i < 100; ++i) {
        const int slot = i * 101; // spread up to 9999
        drawAvatar(world, slot, i * 7, 600 + (i * 1237) % 11000, 2000 + (i * 613) % 4400, QString::number(1 + i % 10));
        // Every other avatar also shows a speech bubble.
        if (i % 2 == 0)
            world.showSpeechBubble(slot, QStringLiteral("오늘은 광장에서 다 같이 모여요! 버스 타고 와요"),
                                   QStringLiteral("16777215"));
    }
    for (int i = 0; i < 100; ++i)
        world.item_draw(QString::number(i * 100 + 3), QString::number(1 + i % 12), QStringLiteral("선물 상자"),
                        QString::number(450 + (i * 977) % 11200), QString::number(2500 + (i * 331) % 3900));

    QImage frame;
    StreetPainter::Painter painter;
    painter.paint(frame, world); // the first paint prints every text once
    std::vector<double> frames;
    for (int run = 0; run < 100; ++run) {
        const double start = cpuMs();
        painter.paint(frame, world);
        frames.push_back(cpuMs() - start);
    }

    // The baseline copies exactly the frame's byte count, so the ratio sets a repaint against the
    // plainest possible write of the same memory.
    const size_t bytes = static_cast<size_t>(frame.sizeInBytes());
    std::vector<char> from(bytes, 1);
    std::vector<char> to(bytes, 0);
    std::vector<double> copies;
    for (int run = 0; run < 200; ++run) {
        const double start = cpuMs();
        std::memcpy(to.data(), from.data(), bytes);
        copies.push_back(cpuMs() - start);
        from[static_cast<size_t>(run)] = to[static_cast<size_t>(run) + 1]; // keep the copy observable
    }
    // For example, a 3.5 ms repaint against a 0.1 ms copy gives exactly 35x, which still prints
    // "ok".
    const double ratio = median(frames) / median(copies);
    std::printf("busy street repaint (thread CPU time): %.3f ms per frame, memcpy of the frame %.3f ms, ratio %.1fx "
                "(goal <= 35x) %s\n",
                median(frames), median(copies), ratio, ratio <= 35 ? "ok" : "OVER");
}

void crowdOfNewLooks()
{
    PictureLoader loader;
    World world(kProgramDir, loader);
    std::vector<double> runs;
    // Look numbers run from run × 200 to run × 200 + 199, so none of the 1000 looks in five runs
    // repeats, and each run composes looks it has not seen.
    for (int run = 0; run < 5; ++run) {
        const double start = cpuMs();
        for (int i = 0; i < 200; ++i)
            drawAvatar(world, i, run * 200 + i, 3000, 3000, QStringLiteral("1"));
        runs.push_back(cpuMs() - start);
    }
    const double ms = median(runs);
    // The loader's count covers all five runs, so dividing by 5 gives the reads of an average run.
    std::printf("composing 200 new looks (thread CPU time): %.1f ms (goal <= 150 ms) %s, %d picture reads per run\n",
                ms, ms <= 150 ? "ok" : "OVER", loader.loadCount() / 5);
}

void everySlotFilled()
{
    PictureLoader loader;
    World world(kProgramDir, loader);
    const double before = residentMegabytes();
    // Only 20 distinct looks fill every slot, so composites can be shared. The before-and-after
    // difference is what the street itself adds.
    for (int slot = 0; slot < World::kSlotCount; ++slot)
        drawAvatar(world, slot, slot % 20, 100 + slot % 12000, 100 + slot % 6000, QStringLiteral("5"));
    const double after = residentMegabytes();
    std::printf("all %d avatar slots from 20 looks: resident %.1f MB (%.1f MB for the street; goal <= 300 MB) %s, "
                "%lld shared composites\n",
                World::kSlotCount, after, after - before, after <= 300 ? "ok" : "OVER",
                static_cast<long long>(world.res().sharedCompositeCount()));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Optional argument: street, looks or memory, to run one figure alone.
    const QString only = QGuiApplication::arguments().value(1);
    // With no argument all three figures run; an unknown argument runs none of them.
    if (only.isEmpty() || only == u"street")
        busyStreet();
    if (only.isEmpty() || only == u"looks")
        crowdOfNewLooks();
    if (only.isEmpty() || only == u"memory")
        everySlotFilled();
    return 0;
}
