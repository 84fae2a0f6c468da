// The update list the service serves: signed (every file's SHA-256, then an Ed25519 signature) beside
// the plain list of the same folder, once with every hash still to be read and again with them known
// from the previous list; and the updater's check of that signature beside its parse of the list.
//
// bench_listing [--files N]
#include "benchclock.h"
#include "updatefolder.h"
#include "updatelist.h"
#include "updatesignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    int files = 2000;
    const qsizetype at = args.indexOf(QStringLiteral("--files"));
    if (at > 0 && at + 1 < args.size())
        files = std::max(1, args[at + 1].toInt());

    // A release like the sample tree: many small pictures in nested folders, 16 kB each.
    QTemporaryDir dir;
    const QByteArray content(16 * 1024, 'p');
    for (int i = 0; i < files; ++i) {
        const QString path = dir.filePath(QStringLiteral("Street/C/%1/%2.zvs").arg(i / 100).arg(i % 100));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content + QByteArray::number(i)) < 0)
            return 1;
    }
    const auto key = UpdateSignature::generateKeyPair();
    if (!key)
        return 1;

    QByteArray plain;
    const double reference = Bench::medianCpuMs([&] { plain = UpdateFolder(dir.path()).listing(); }, 7);
    // A new folder object each round knows no hash yet.
    const double cold = Bench::medianCpuMs([&] { UpdateFolder(dir.path()).signedListing(key->secretKey); }, 7);
    const UpdateFolder warmFolder(dir.path());
    QByteArray signedList = warmFolder.signedListing(key->secretKey);
    const double warm = Bench::medianCpuMs([&] { signedList = warmFolder.signedListing(key->secretKey); }, 7);

    // The updater: the parse it always does, and the check it adds with a key.
    const QString text = QString::fromUtf8(signedList);
    qsizetype entries = 0;
    const double parse = Bench::medianCpuMs([&] { entries = UpdateList::parse(text).entries.size(); });
    bool verified = false;
    const double check = Bench::medianCpuMs([&] {
        verified = UpdateSignature::verify(UpdateSignature::readTrailer(signedList, entries), entries, key->publicKey);
    });

    std::printf("bench_listing: %d files of 16 kB (%.1f MB), list of %lld bytes signed, %lld plain\n", files,
                double(files) * 16.0 / 1024.0, static_cast<long long>(signedList.size()),
                static_cast<long long>(plain.size()));
    std::printf("service list      plain %.1f ms | signed, hashes known %.1f ms (ratio %.2f) | signed, every file "
                "read %.1f ms (ratio %.2f)\n",
                reference, warm, warm / reference, cold, cold / reference);
    std::printf("updater check     parse %.2f ms | signature and hashes %.2f ms (ratio %.2f), %s\n", parse, check,
                check / parse, verified ? "verified" : "NOT VERIFIED");
    return verified ? 0 : 1;
}
