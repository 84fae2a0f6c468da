// The check of a list of 10,000 unchanged entries (parse, keep each path inside the folder, read
// and format its time, compare) beside a plain loop that only reads the same files' times.
#include "safepath.h"
#include "updatelist.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kEntries = 10000;

// Keeps the shortest wall time of `rounds` runs of `work`, so one disturbed run does not count.
template <typename F> qint64 bestOf(int rounds, F &&work)
{
    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        best = std::min(best, clock.nsecsElapsed());
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QString list = QString::number(kEntries) + u'\n';
    std::vector<QByteArray> paths;
    // Every file gets this same access and modification time, and every list entry the same stamp
    // text, so the printed count of unchanged entries shows whether localStamp formats the time
    // the way the list writes it.
    const timespec times[2] = {{1330822923, 0}, {1330822923, 0}};
    for (int i = 0; i < kEntries; ++i) {
        // 100 folders of 100 files each: entry 1234, for example, is Street/C/12/34.zvs.
        const QString relative = QStringLiteral("Street/C/%1/%2.zvs").arg(i / 100).arg(i % 100);
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.close();
        paths.push_back(QFile::encodeName(path));
        ::utimensat(AT_FDCWD, paths.back().constData(), times, 0);
        // The list gives the count first, then, for each entry, a path line with backslashes
        // followed by a stamp line.
        list += QString(relative).replace(u'/', u'\\') + QStringLiteral("\n2012-03-04 10:02:03\n");
    }

    int unchanged = 0;
    // Parsing and the folder are rebuilt inside each round, so their cost counts as part of the
    // check.
    const qint64 ours = bestOf(5, [&] {
        unchanged = 0;
        const UpdateList::List parsed = UpdateList::parse(list);
        SafePath::Folder folder(dir.path());
        for (const UpdateList::Entry &entry : parsed.entries) {
            const std::optional<QString> local = folder.inside(entry.path);
            if (local && UpdateList::localStamp(*local) == entry.stamp)
                ++unchanged;
        }
    });
    // Summing the times gives the plain loop a result that is used, in the exit status, so its
    // reads are not dropped.
    qint64 sum = 0;
    const qint64 plain = bestOf(5, [&] {
        struct stat status;
        for (const QByteArray &path : paths) {
            if (::stat(path.constData(), &status) == 0)
                sum += status.st_mtime;
        }
    });
    std::printf("check of %d unchanged entries (%d found unchanged), best of 5\n", kEntries, unchanged);
    std::printf("  update check                %8.2f ms\n", double(ours) / 1e6);
    std::printf("  plain modification times   %8.2f ms\n", double(plain) / 1e6);
    std::printf("  ratio                       %8.2f x (goal: at most 10)\n", double(ours) / double(plain));
    return sum == 0 ? 1 : 0;
}
