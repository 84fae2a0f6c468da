// 10,001 avatars, one in every slot, each in a look of its own (body and five layers from the
// sample tree, every combination different), from arrival to one painted frame: the client's
// resident memory afterwards beside the goal, and beside what it held before they came.
#include "benchclient.h"
#include "streetpainter.h"
#include "wiredclient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr double kGoalMiB = 300.0;

// Resident memory of this process, or peak resident memory ("VmHWM"), in MiB.
double residentMiB(const char *field = "VmRSS")
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The look of a slot: body 1 to 7, and each layer one of the four the sample tree holds or none,
// so that no two of the first 21,875 slots look alike.
QString avatar(int slot)
{
    QStringList layers;
    int rest = slot / 7;
    for (int k = 0; k < 5; ++k, rest /= 5)
        layers << (rest % 5 == 0 ? u"none"_s : QString::number(rest % 5));
    return u"\r\n$Avatar\r\n%1\r\nguest%1\r\n%2\r\n%3\r\n%4\r\n%5\r\n%6\r\n0"_s.arg(slot)
        .arg(1 + slot % 10)
        .arg(300 + slot % 11500)
        .arg(1500 + slot % 4500)
        .arg(1 + slot % 7)
        .arg(layers.join(u"\r\n"));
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
    Wire::Scanner scanner;
    QImage frame = StreetPainter::paint(world);
    const double before = residentMiB();

    QString arrivals;
    for (int slot = 0; slot <= 10000; ++slot)
        arrivals += avatar(slot);
    QElapsedTimer clock;
    clock.start();
    dispatcher.handle(scanner.feed(arrivals));
    arrivals.clear();
    StreetPainter::paint(frame, world);
    const double ms = double(clock.nsecsElapsed()) / 1e6;

    const double after = residentMiB();
    const double peak = residentMiB("VmHWM");
    std::printf("10,001 distinct looks composed and painted in %.0f ms; %lld shared pictures held, %d files read\n", ms,
                static_cast<long long>(world.res().sharedCompositeCount()), pictures.loadCount());
    std::printf("resident: %.0f MiB before, %.0f MiB after (peak %.0f MiB); the looks cost %.0f MiB\n", before, after,
                peak, after - before);
    std::printf("goal: at most %.0f MiB resident; ours/goal = %.2f: %s\n", kGoalMiB, after / kGoalMiB,
                after <= kGoalMiB ? "met" : "NOT met");
    return 0;
}
