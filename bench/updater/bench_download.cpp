// One 200 MB file over loopback: the download component with its progress events and the file's
// listed SHA-256 checked as it comes, as the updater downloads, beside curl fetching the same file
// from the same server in the same run.
#include "desktop.h"
#include "download.h"
#include "sha256.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// 209,715,200 bytes; the source is written as 200 blocks of 1 MiB, so its size equals kSize
// exactly, which the expected length and the final byte-count check rely on.
constexpr qint64 kSize = 200LL * 1024 * 1024;
// Each contender keeps the fastest of its three runs.
constexpr int kRounds = 3;

// A plain server on 127.0.0.1 that sends the file with the kernel's own copy, so the server is
// never what is measured.
class FileServer
{
public:
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back; the
    // thread starts only after the listener and the port are set, because serve uses the listener
    // at once.
    explicit FileServer(const QByteArray &path) : m_path(path)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // m_stop is set first, and shutdown wakes a blocked accept, which then fails so that serve
    // returns; only after that can join finish.
    ~FileServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    // Serves one connection at a time: the request is read only up to the blank line that ends its
    // head, or until the client closes, and its path is ignored, so every request gets the same
    // file with its length, and the connection is then closed.
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, n);
            }
            const int file = ::open(m_path.constData(), O_RDONLY);
            struct stat status;
            ::fstat(file, &status);
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                    QByteArray::number(qint64(status.st_size)) + "\r\nConnection: close\r\n\r\n";
            off_t offset = 0;
            // A client gone before the head was taken gets no body.
            if (::write(client, head.constData(), size_t(head.size())) != ssize_t(head.size()))
                offset = status.st_size;
            // sendfile advances offset itself and may send less than asked, so it is called again
            // until the whole file is out or a call sends nothing or fails.
            while (offset < status.st_size) {
                if (::sendfile(client, file, &offset, size_t(status.st_size - offset)) <= 0)
                    break;
            }
            ::close(file);
            ::close(client);
        }
    }

    QByteArray m_path;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Answers every dialog without a person: boxes are accepted, inputs give nothing, no process or
// browser starts and the program always counts as active, so a download runs to its end
// unattended.
class NoDesktop final : public Desktop
{
public:
    void messageBox(const QString &, Icon) override {}
    std::optional<QString> inputBox(const QString &, const QString &) override { return std::nullopt; }
    void endProgram(int) override {}
    bool startProcess(const QString &, const QStringList &, const QProcessEnvironment &) override { return false; }
    bool titledBox(const QString &, const QString &, Icon, bool) override { return true; }
    std::optional<QString> titledInput(const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    bool openBrowser(const QUrl &) override { return false; }
    void flashWindow(QWidget *) override {}
    bool isProgramActive() const override { return true; }
};

// MiB per second: 200 MiB in 0.5 s gives 400.
double mbPerSecond(qint64 nanoseconds)
{
    return double(kSize) / (1024.0 * 1024.0) / (double(nanoseconds) / 1e9);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The reference needs the curl program; without it there is nothing to compare against, so the
    // run stops with status 1.
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        std::printf("curl is missing (package curl)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // A fixed byte pattern in one 1 MiB block, written again and again until kSize is reached.
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 9));
        for (qint64 written = 0; written < kSize; written += block.size())
            file.write(block);
    }
    QByteArray listed;
    {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        // The hash is taken once, from the whole source, before the server starts; each download
        // checks what it receives against it.
        listed = Sha256::of(file.readAll());
    }
    FileServer server(QFile::encodeName(source));
    const QString url = QStringLiteral("http://127.0.0.1:%1/source.bin").arg(server.port());

    NoDesktop desktop;
    // A fresh DownLoad for each run, so no state carries over between rounds; the time covers the
    // file-information request, the download and the hash check, and it is returned even when the
    // run failed.
    const auto ours = [&](long chunk) {
        DownLoad d(desktop);
        d.setCHUNK(chunk);
        d.setExpectedHash(listed);
        d.setExpectedLength(kSize);
        // The progress events are handled, as the updater's window handles them.
        long lastBytes = 0;
        long lastPercent = 0;
        QString lastRate;
        QString lastTime;
        QObject::connect(&d, &DownLoad::RecievedBytes, [&](long n) { lastBytes = n; });
        QObject::connect(&d, &DownLoad::Percent, [&](long p) { lastPercent = p; });
        QObject::connect(&d, &DownLoad::Rate, [&](const QString &t) { lastRate = t; });
        QObject::connect(&d, &DownLoad::TimeLeft, [&](const QString &t) { lastTime = t; });
        bool complete = false;
        QObject::connect(&d, &DownLoad::DLComplete, [&] { complete = true; });
        QElapsedTimer clock;
        clock.start();
        d.setURL(url);
        d.GetFileInformation();
        d.setSaveLocation(dir.filePath(QStringLiteral("ours.bin")));
        d.downLoad();
        const qint64 took = clock.nsecsElapsed();
        // Success means the completion signal came and the last progress reports were the full
        // size and 100 percent.
        if (!complete || lastBytes != kSize || lastPercent != 100)
            std::printf("download failed\n");
        QFile::remove(dir.filePath(QStringLiteral("ours.bin")));
        return took;
    };
    // curl alone leaves the file in the page cache; the updater also waits until the new file is on
    // the disk before it takes the old one's place. The second reference does the same after curl.
    const auto theirs = [&](bool durable) {
        QElapsedTimer clock;
        clock.start();
        const QString out = dir.filePath(QStringLiteral("curl.bin"));
        QProcess::execute(curl, {QStringLiteral("-s"), QStringLiteral("-o"), out, url});
        // The file is opened again only to sync it, and the clock keeps running through the sync.
        if (durable) {
            const int fd = ::open(QFile::encodeName(out).constData(), O_RDONLY);
            ::fdatasync(fd);
            ::close(fd);
        }
        const qint64 took = clock.nsecsElapsed();
        QFile::remove(out);
        return took;
    };

    // Each best starts at the largest value, so the first round's time always replaces it.
    qint64 best1024 = std::numeric_limits<qint64>::max();
    qint64 best64k = best1024;
    qint64 bestCurl = best1024;
    qint64 bestDurable = best1024;
    // Every round runs all four contenders in turn, so a slow spell of the machine is less likely
    // to fall on one contender alone.
    for (int round = 0; round < kRounds; ++round) {
        bestCurl = std::min(bestCurl, theirs(false));
        bestDurable = std::min(bestDurable, theirs(true));
        best1024 = std::min(best1024, ours(DownLoad::kDefaultChunk));
        best64k = std::min(best64k, ours(65536));
    }
    std::printf("200 MB over loopback, best of %d, progress events handled, listed SHA-256 checked (goal: 0.9 of "
                "curl)\n",
                kRounds);
    std::printf("  curl                       %8.1f MB/s\n", mbPerSecond(bestCurl));
    std::printf("  curl, then on the disk     %8.1f MB/s\n", mbPerSecond(bestDurable));
    // The ratio is curl's time over ours, so above 1 means faster than curl; for example, curl at
    // 0.50 s and ours at 0.55 s give 0.91, just over the 0.9 goal.
    std::printf("  DownLoad, CHUNK 1024       %8.1f MB/s   ratio %.2f of curl, %.2f of curl then on the disk\n",
                mbPerSecond(best1024), double(bestCurl) / double(best1024), double(bestDurable) / double(best1024));
    std::printf("  DownLoad, CHUNK 65536      %8.1f MB/s   ratio %.2f of curl, %.2f of curl then on the disk\n",
                mbPerSecond(best64k), double(bestCurl) / double(best64k), double(bestDurable) / double(best64k));
    return 0;
}
