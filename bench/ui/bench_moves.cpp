// A block of 10,000 avatar moves (avatars already composed) from arrival to one painted frame:
// scan, dispatch through the main window's operations, paint.
#include "benchclient.h"
#include "streetpainter.h"
#include "wiredclient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One "$Avatar" message that begins with a line end, so messages join into one block; every field
// but x and y is fixed by the slot, so repeated messages for a slot differ only in position.
QString avatar(int slot, int x, int y)
{
    return u"\r\n$Avatar\r\n%1\r\n손님%1\r\n%2\r\n%3\r\n%4\r\n%5\r\n1\r\n2\r\n3\r\n4\r\n5\r\n%6"_s.arg(slot)
        .arg(1 + slot % 10)
        .arg(x)
        .arg(y)
        .arg(1 + slot % 7)
        .arg(slot % 2);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WiredClient client(Bench::programDir(argc, argv));
    World &world = client.world;
    Dispatcher &dispatcher = client.dispatcher;
    PictureLoader &pictures = client.pictures;

    // 200 avatars come in and are composed once.
    constexpr int kAvatars = 200;
    constexpr int kMoves = 10000;
    QString arrivals;
    for (int slot = 0; slot < kAvatars; ++slot)
        arrivals += avatar(slot * 37 % 10001, 1500 + slot * 45 % 9000, 3000 + slot * 15 % 3000);
    Wire::Scanner scanner;
    // Arrival and the first paint both happen before any timing, so the looks are already composed
    // when the timed rounds start.
    dispatcher.handle(scanner.feed(arrivals));
    QImage frame = StreetPainter::paint(world);

    QString moves;
    for (int i = 0; i < kMoves; ++i) {
        // i % kAvatars cycles through the 200 avatars, so each one gets 50 moves; the positions
        // step by 15 in x and 45 in y, wrapped within 9000 and 3000.
        const int slot = i % kAvatars;
        moves += avatar(slot * 37 % 10001, 1500 + (i * 15) % 9000, 3000 + (i * 45) % 3000);
    }

    std::vector<double> times;
    // Nine rounds feed the same block again; after sorting, times[4] is the median, which a single
    // slow round cannot move.
    for (int round = 0; round < 9; ++round) {
        QElapsedTimer clock;
        clock.start();
        dispatcher.handle(scanner.feed(moves));
        StreetPainter::paint(frame, world);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double ms = times[times.size() / 2];
    {
        QElapsedTimer clock;
        clock.start();
        const auto block = scanner.feed(moves);
        const double scanMs = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        dispatcher.handle(block);
        const double dispatchMs = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        StreetPainter::paint(frame, world);
        const double paintMs = double(clock.nsecsElapsed()) / 1e6;
        std::printf("  of which: scan %.1f ms, dispatch %.1f ms, paint %.1f ms\n", scanMs, dispatchMs, paintMs);
    }
    // Messages per second from milliseconds: 10,000 moves in 25 ms give 400,000.
    std::printf(
        "%d avatar moves from arrival to one painted frame: %.1f ms (%.0f messages/s), composed looks read: %d files\n",
        kMoves, ms, kMoves / ms * 1000.0, pictures.loadCount());
    std::printf("goal: at most 50 ms for the whole block: %s\n", ms <= 50.0 ? "met" : "NOT met");
    return 0;
}
