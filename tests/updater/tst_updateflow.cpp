/*
 * Tests the updater's whole run against a local HTTP fixture. Each case builds an installation
 * folder whose files carry old stamps, and a Service that serves a list and files and can inject
 * faults. A RecordingDesktop captures message boxes, started processes and the exit code. The case
 * calls UpdateFlow::run once, then checks the requests made, file contents and times, progress
 * signals and the recorded list version. Signed lists come from one Release whose key pairs are
 * made once per process. Helpers that lower superuser file access or cap file sizes are released
 * before the checks, so the checks run with normal rights.
 */
#include "httpfixture.h"
#include "listversions.h"
#include "recording.h"
#include "updateflow.h"
#include "updatelist.h"
#include "updatesignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stamps in the list's own format. Local files get kOld as their modification time through
// listed(), and lists name kNew, so a file stamped kOld counts as out of date and one stamped kNew
// as current.
const QString kOld = u"2012-03-04 10:02:03"_s;
const QString kNew = u"2024-05-06 07:08:09"_s;

// The update service: its list and its files, with a fault on demand for any of them.
struct Service
{
    QStringList lines;                // path, stamp, path, stamp, ...
    QHash<QString, QByteArray> files; // by request path
    QString stalling;                 // this file's body stops half-way
    // Status of the answer to the list request; the body stays the generated list unless
    // listOverride is set.
    int listStatus = 200;
    // When not empty, sent verbatim in place of the list built from `lines`, so a case can serve
    // signed, tampered or malformed lists.
    QByteArray listOverride;
    // Requests below this prefix are answered with a redirect to the same path without it.
    QString movedFrom;
    // Status used for the redirect answers below movedFrom; serverBehaviours sets it to 301, 302,
    // 307 or 308.
    int movedStatus = 302;
    // Changes an answer (on the server's thread), by the request's path and query.
    std::function<void(const QString &target, HttpFixture::Reply &)> shape;

    // Request handler; what it returns is sent as the answer. The fixture's requests() records the
    // target as it arrived, so a proxied request shows up there as an absolute address. That is
    // why the proxy case looks for base + "update.php?mode=install".
    HttpFixture web{[this](const QString &raw) {
        // A proxy is asked with the whole address.
        QString target = raw;
        if (target.startsWith(u"http://"_s)) {
            const QUrl url(target);
            target = url.path(QUrl::FullyEncoded) + (url.hasQuery() ? u'?' + url.query(QUrl::FullyEncoded) : QString());
        }
        if (!movedFrom.isEmpty() && target.startsWith(movedFrom)) {
            HttpFixture::Reply moved{movedStatus, "moved", "text/plain"};
            // Keeps the prefix's final slash: with movedFrom "/old-place/" (11 characters),
            // mid(10) turns "/old-place/a.txt" into "/a.txt".
            moved.extraHeaders = "Location: " + target.mid(movedFrom.size() - 1).toUtf8() + "\r\n";
            return moved;
        }
        HttpFixture::Reply reply{404, "no such file", "text/plain"};
        // Strips the leading slash so the path matches the keys of `files`, such as "sub/b.txt".
        const QString path = target.mid(1);
        if (target == u"/update.php?mode=install"_s) {
            // The first line is the entry count, half the flat list. Three path/stamp pairs give
            // six lines and a first line of "3". A trailing newline follows the last stamp.
            QByteArray list = QByteArray::number(lines.size() / 2) + '\n' + lines.join(u'\n').toUtf8() + '\n';
            reply = HttpFixture::Reply{listStatus, listOverride.isEmpty() ? list : listOverride, "text/plain"};
        } else if (files.contains(path)) {
            reply = HttpFixture::Reply{200, files.value(path), "application/octet-stream"};
            // A stalling file sends only the first half of its body, e.g. 50000 of 100000 bytes,
            // then stops, which drives the download timeout.
            if (path == stalling)
                reply.stallAt = reply.body.size() / 2;
        }
        // Runs after the default answer is built, so `shape` can alter any reply, including the
        // redirect's absence of a body.
        if (shape)
            shape(target, reply);
        return reply;
    }};
};

// Records the flow's status texts and overall progress as strings. The lambdas have no context
// object and capture `this`, so a Watcher must outlive every run of the flow it watches.
struct Watcher
{
    explicit Watcher(UpdateFlow &flow)
    {
        QObject::connect(&flow, &UpdateFlow::installTextChanged, [this](const QString &t) { installTexts << t; });
        QObject::connect(&flow, &UpdateFlow::installSubTextChanged, [this](const QString &t) { subTexts << t; });
        // Each overall progress report is stored as "now/max". The cases show `now` stepping
        // through odd positions of the flat list, e.g. "1/6", "3/6", "5/6" for three entries.
        QObject::connect(&flow, &UpdateFlow::progressVal1,
                         [this](double now, double max) { bar1 << u"%1/%2"_s.arg(now).arg(max); });
    }
    QStringList installTexts;
    QStringList subTexts;
    QStringList bar1;
};

// Creates parent folders first, so nested paths such as "sub/c.txt" can be written into an empty
// folder. A `when` of 0 leaves the file's times as the write set them.
void writeFile(const QString &path, const QByteArray &bytes, time_t when = 0)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // QVERIFY returns from this function on failure, so callers continue after a failed write. The
    // test is still marked failed.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // The client beside the updater is a program.
    if (QFileInfo(path).fileName() == u"velko"_s)
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    // Sets both access and modification time to `when`. The flow reads the local stamp from these
    // times, so a file written with listed(kOld) compares equal to a list line of kOld.
    if (when) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
    }
}

// Returns "<missing>" for a file that cannot be opened. Cases compare against that text for
// dangling links and removed files.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Turns a list stamp into epoch seconds through the flow's own parser, so local times match what
// the flow will compute. The stamp must parse: the result is dereferenced unchecked.
time_t listed(const QString &stamp)
{
    return time_t(UpdateList::stampTime(stamp)->toSecsSinceEpoch());
}

// A small release: two files, their list, and keys to sign it with.
struct Release
{
    // Two independent pairs. `key` signs the good lists, and `otherKey` signs a list the flow must
    // reject because its public key is not the one configured.
    Release()
    {
        const auto pair = UpdateSignature::generateKeyPair();
        const auto other = UpdateSignature::generateKeyPair();
        if (!pair || !other)
            qFatal("no key pair could be made");
        key = *pair;
        otherKey = *other;
    }
    // The unsigned list: count 2, then "a.txt" and "sub\b.txt", each stamped kNew. Split on
    // newlines it is the five lines "2", "a.txt", kNew, "sub\b.txt", kNew, followed by the empty
    // piece after the final newline.
    QByteArray body() const { return "2\na.txt\n" + kNew.toUtf8() + "\nsub\\b.txt\n" + kNew.toUtf8() + '\n'; }
    QList<UpdateSignature::SignedEntry> entries() const
    {
        // Hash and length per entry, in the body's order: "alpha" has 5 bytes and "beta" 4.
        return {{UpdateSignature::sha256(a), a.size()}, {UpdateSignature::sha256(b), b.size()}};
    }
    static QDateTime tomorrow() { return QDateTime::currentDateTimeUtc().addDays(1); }
    // Defaults to version 5 with an expiry a day ahead. Cases pass a lower version or a past
    // expiry to trigger the rollback and expiry refusals.
    QByteArray signedBy(const QByteArray &secretKey, qint64 version = 5, const QDateTime &expires = tomorrow()) const
    {
        return UpdateSignature::signList(body(), version, expires, entries(), secretKey);
    }
    // The public key as base64 text, the form setUpdatePublicKey and velko.ini take.
    QString publicKey() const { return QString::fromLatin1(key.publicKey.toBase64()); }

    QByteArray a = "alpha";
    QByteArray b = "beta";
    UpdateSignature::KeyPair key;
    UpdateSignature::KeyPair otherKey;
};

// One Release for the process, built on first use. Rows that compare recorded versions by
// r.key.publicKey therefore all see the same key.
const Release &release()
{
    static const Release r;
    return r;
}

// An installation with an old "a.txt" and client, and a service that sends `list` and `files`.
struct Installation
{
    // Gives a.txt and the client the old stamp, so every listed entry is due. setVersionFolder
    // points the installed-version record at a temporary folder, so runs never read or write a
    // shared record.
    Installation(const QByteArray &list, const QHash<QString, QByteArray> &files)
    {
        writeFile(install.filePath(u"a.txt"_s), "old a", listed(kOld));
        writeFile(install.filePath(u"velko"_s), "client", listed(kOld));
        service.listOverride = list;
        service.files = files;
        flow.setVersionFolder(versions.path());
    }
    QTemporaryDir install;
    QTemporaryDir versions;
    Service service;
    RecordingDesktop desktop;
    // Declared last because members are built in declaration order. The flow's constructor needs
    // `desktop` and the fixture's address to exist already.
    UpdateFlow flow{desktop, service.web.baseUrl(), install.path()};
};

// Replaces only the first occurrence of `what`, e.g. the body's "a.txt" and not a later one. It
// aborts when `what` is absent, so a row never silently serves the untampered list.
QByteArray replacedOnce(QByteArray list, const QByteArray &what, const QByteArray &with)
{
    const qsizetype at = list.indexOf(what);
    if (at < 0)
        qFatal("the list has no \"%s\"", what.constData());
    return list.replace(at, what.size(), with);
}

// The list's lines, one changed by `change`.
QByteArray withLines(const QByteArray &list, const std::function<void(QList<QByteArray> &)> &change)
{
    // Splitting keeps the empty piece after the final newline, and joining restores it. "2\na\n"
    // becomes "2", "a", "" and back. Indexes in the rows count from the count line at 0.
    QList<QByteArray> lines = list.split('\n');
    change(lines);
    return lines.join('\n');
}

// File permissions hold for this thread even for the superuser, while the object lives.
class PermissionsHold
{
public:
    // Only acts for euid 0, where CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH would let writes ignore
    // mode bits. Other users are already bound by them. Capabilities set this way apply to the
    // calling thread only.
    PermissionsHold()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        // The version 3 header describes two data words. capget fills both, and the pair saved
        // here is what the destructor puts back.
        if (::geteuid() != 0 || ::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // Both capabilities lie in the first 32-bit word, so only lowered[0] changes. Only the
        // effective set is cleared; permitted stays, which lets the destructor raise them again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // Restoring happens only if lowering succeeded, so a failed capset leaves the destructor
        // doing nothing.
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~PermissionsHold()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }

private:
    // Zero-initialised so the destructor has a well-formed header.
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

// Files may not grow past `bytes` while the object lives; a write past it fails instead of
// ending the process.
class FileSizeLimit
{
public:
    // The signal is ignored first. A write past the soft limit then fails with an error instead of
    // the default SIGXFSZ action ending the test process. The hard limit is kept, so the
    // destructor can raise the soft limit again.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        const rlimit limit{bytes, m_saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the handler, so no write between the two steps can raise SIGXFSZ
    // under the old handler.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

// A web server on 127.0.0.1 that speaks TLS with a certificate made for the test, which this
// process trusts, and answers every request with a redirect to `location`.
class RedirectingTlsServer
{
public:
    explicit RedirectingTlsServer(const QByteArray &location)
    {
        const QString key = m_dir.filePath(u"key.pem"_s);
        const QString cert = m_dir.filePath(u"cert.pem"_s);
        if (QProcess::execute(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                                             u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-keyout"_s, key,
                                             u"-out"_s, cert, u"-days"_s, u"1"_s, u"-subj"_s, u"/CN=127.0.0.1"_s,
                                             u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s}) != 0)
            return;
        QFile keyFile(key);
        QFile certFile(cert);
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
            return;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(&certFile));
        tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
        // Adds the certificate to the process-wide default configuration. The flow's own
        // connections then trust this server without any setting of their own.
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        trusted.addCaCertificate(tls.localCertificate());
        QSslConfiguration::setDefaultConfiguration(trusted);

        // The constructor blocks on this until the server thread has started listening. That makes
        // the reference capture of `ready` valid and makes m_port visible to the caller.
        QSemaphore ready;
        auto *server = new QSslServer;
        server->moveToThread(&m_thread);
        server->setSslConfiguration(tls);
        // The server lives on m_thread and is deleted from there when the thread's loop ends in
        // the destructor.
        QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
        QObject::connect(&m_thread, &QThread::started, server, [this, server, location, &ready] {
            // Port 0 takes any free port; serverPort() then reports the one given.
            server->listen(QHostAddress::LocalHost, 0);
            m_port = server->serverPort();
            QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [this, server, location] {
                while (QTcpSocket *socket = server->nextPendingConnection()) {
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, location] {
                        // Waits for a chunk holding the blank line that ends the request head.
                        // Each answered request bumps the count, and the socket is closed after
                        // the single 302 answer.
                        if (!socket->readAll().contains("\r\n\r\n"))
                            return;
                        m_asked.fetchAndAddRelaxed(1);
                        socket->write("HTTP/1.1 302 Moved\r\nLocation: " + location +
                                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        socket->disconnectFromHost();
                    });
                }
            });
            ready.release();
        });
        m_thread.start();
        ready.acquire();
    }
    ~RedirectingTlsServer()
    {
        m_thread.quit();
        m_thread.wait();
    }
    // False when the certificate could not be made, since the server only listens after that step.
    bool ready() const { return m_port != 0; }
    QString baseUrl() const { return u"https://127.0.0.1:%1/"_s.arg(m_port); }
    // Read from the test thread while the server thread counts, hence the atomic.
    int asked() const { return m_asked.loadRelaxed(); }

private:
    QTemporaryDir m_dir;
    QThread m_thread;
    quint16 m_port = 0;
    QAtomicInt m_asked;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    // Listens on a free port and returns it. The server closes as it goes out of scope, so
    // connecting there is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

// Runs each case against its own temporary folders, a fresh fixture and desktop. Only the Release
// keys are shared.
class TstUpdateFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode sends QStandardPaths locations to test-only folders, so defaults the flow falls
    // back to do not touch the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void tamperedSignedListIsRefused_data();
    void tamperedSignedListIsRefused();
    void listedHashesDecideWhichFilesAreKept_data();
    void listedHashesDecideWhichFilesAreKept();
    void deploymentFilesAreNeverReplaced();
    void keyOrConsentIsNeeded_data();
    void keyOrConsentIsNeeded();
    void anotherUsersFilesAreNeverWritten();
    void bringsTheFolderUpToDate();
    void currentFolderDownloadsNothing();
    void emptyOrUncountedListStartsTheClient_data();
    void emptyOrUncountedListStartsTheClient();
    void serverBehaviours_data();
    void serverBehaviours();
    void httpsIsNeverRedirectedToHttp();
    void checksThatCannotBeMadeFail_data();
    void checksThatCannotBeMadeFail();
};

// Each row serves a list with one change and expects one refusal box, no download, and the old
// install left exactly as it was. The last three rows give a malformed key, which is refused
// before the list is even asked for.
void TstUpdateFlow::tamperedSignedListIsRefused_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("key");      // empty: the release's own
    QTest::addColumn<qint64>("installed"); // the list version installed before
    QTest::addColumn<QString>("says");     // the box
    QTest::addColumn<bool>("listFetched");

    const Release &r = release();
    const QByteArray good = r.signedBy(r.key.secretKey);
    // One entry's line in the signed trailer: hex hash, a space, and the length 5 of "alpha".
    const QByteArray fileA = UpdateSignature::sha256(r.a).toHex() + " 5";
    // Cuts out a list's signature from its last "ed25519:" on. It is used to graft a valid
    // signature from another list onto this one.
    const auto signatureOf = [](const QByteArray &list) {
        return list.mid(list.lastIndexOf("ed25519:"));
    };
    const QString bad = UpdateFlow::unsignedListText();
    QTest::newRow("path changed") << replacedOnce(good, "a.txt", "c.txt") << QString() << 0LL << bad << true;
    // A path with ".." that would land outside the folder. Changing it breaks the signature, so
    // the list is refused before any path check.
    QTest::newRow("path escapes") << replacedOnce(good, "a.txt", "..\\a.txt") << QString() << 0LL << bad << true;
    QTest::newRow("time changed") << replacedOnce(good, kNew.toUtf8(), kOld.toUtf8()) << QString() << 0LL << bad
                                  << true;
    QTest::newRow("hash changed") << replacedOnce(good, fileA, UpdateSignature::sha256("other").toHex() + " 5")
                                  << QString() << 0LL << bad << true;
    // chopped(1) drops the "5", so the listed length becomes 999999999999999 while the hash stays.
    QTest::newRow("length changed") << replacedOnce(good, fileA, fileA.chopped(1) + "999999999999999") << QString()
                                    << 0LL << bad << true;
    QTest::newRow("version raised") << replacedOnce(good, "version 5", "version 6") << QString() << 0LL << bad << true;
    QTest::newRow("count changed") << replacedOnce(good, "2\n", "1\n") << QString() << 0LL << bad << true;
    QTest::newRow("entry added") << withLines(good, [](QList<QByteArray> &l) {
        l[0] = "3";
        l.insert(5, "c.txt");
        l.insert(6, kNew.toUtf8());
    }) << QString() << 0LL << bad << true;
    QTest::newRow("line added before the trailer")
        << withLines(good, [](QList<QByteArray> &l) { l.insert(5, "extra"); }) << QString() << 0LL << bad << true;
    QTest::newRow("file line removed") << withLines(good, [](QList<QByteArray> &l) { l.removeAt(8); }) << QString()
                                       << 0LL << bad << true;
    QTest::newRow("line ends changed to CR LF")
        << QByteArray(good).replace("\n", "\r\n") << QString() << 0LL << bad << true;
    // Drops the last 12 bytes, cutting into the signature, and puts back a final newline.
    QTest::newRow("signature cut") << good.left(good.size() - 12) + '\n' << QString() << 0LL << bad << true;
    QTest::newRow("signature stripped") << good.left(good.lastIndexOf("ed25519:")) << QString() << 0LL << bad << true;
    QTest::newRow("signature of another list swapped in")
        << good.left(good.lastIndexOf("ed25519:")) +
               signatureOf(UpdateSignature::signList("1\nx\n" + kNew.toUtf8() + '\n', 5, Release::tomorrow(),
                                                     {{UpdateSignature::sha256("x"), 1}}, r.key.secretKey))
        << QString() << 0LL << bad << true;
    QTest::newRow("signed by another key") << r.signedBy(r.otherKey.secretKey) << QString() << 0LL << bad << true;
    QTest::newRow("no trailer at all") << r.body() << QString() << 0LL << bad << true;
    // The body followed by bare hashes and the good list's signature, without the version, expiry
    // and length lines the current trailer carries.
    QTest::newRow("trailer of the older form") << r.body() + UpdateSignature::sha256(r.a).toHex() + '\n' +
                                                      UpdateSignature::sha256(r.b).toHex() + '\n' + signatureOf(good)
                                               << QString() << 0LL << bad << true;
    QTest::newRow("empty list") << QByteArray("\n") << QString() << 0LL << bad << true;
    const QDateTime yesterday = QDateTime::currentDateTimeUtc().addDays(-1);
    QTest::newRow("expired") << r.signedBy(r.key.secretKey, 5, yesterday) << QString() << 0LL
                             << UpdateFlow::expiredText(yesterday) << true;
    QTest::newRow("older than the one installed")
        << r.signedBy(r.key.secretKey, 4) << QString() << 5LL << UpdateFlow::rollbackText(4, 5) << true;
    QTest::newRow("key not base64") << good << u"not a key!"_s << 0LL << UpdateFlow::badKeyText() << false;
    // A single space, so that an empty-string setting does not stand for "no key" here.
    QTest::newRow("key empty") << good << u" "_s << 0LL << UpdateFlow::badKeyText() << false;
    // Base64 of 31 bytes, one short of a 32-byte Ed25519 public key.
    QTest::newRow("key of 31 bytes") << good << QString::fromLatin1(QByteArray(31, 'k').toBase64()) << 0LL
                                     << UpdateFlow::badKeyText() << false;
}

void TstUpdateFlow::tamperedSignedListIsRefused()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, key);
    QFETCH(qint64, installed);
    QFETCH(QString, says);
    QFETCH(bool, listFetched);
    const Release &r = release();
    // The service also offers c.txt and x, the files the tampered rows would name. If a tampered
    // list were accepted they would be fetched, and the request check would catch it.
    Installation f(list, {{u"a.txt"_s, r.a}, {u"sub/b.txt"_s, r.b}, {u"c.txt"_s, "c"}, {u"x"_s, "x"}});
    // Binds to Installation's members in declaration order.
    auto &[install, versions, service, desktop, flow] = f;
    flow.setUpdatePublicKey(key.isEmpty() ? r.publicKey() : key);
    if (installed)
        QVERIFY(ListVersions(versions.path()).record(r.key.publicKey, installed));
    flow.run();

    // One box says why, nothing is fetched but the list, nothing changes, and the client is not
    // started: it would only find itself old and start the updater again.
    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(desktop.boxes[0].text, says);
    QCOMPARE(service.web.requests(), listFetched ? QStringList{u"/update.php?mode=install"_s} : QStringList{});
    QCOMPARE(desktop.endCalls, 1);
    QCOMPARE(desktop.exitCode, UpdateFlow::kExitRefused);
    QVERIFY(desktop.processes.isEmpty());
    QCOMPARE(readAll(install.filePath(u"a.txt"_s)), QByteArray("old a"));
    QCOMPARE(UpdateList::localStamp(install.filePath(u"a.txt"_s)), kOld);
    // Hidden entries are listed too, so a leftover temporary download or a created c.txt would
    // show up.
    QCOMPARE(QDir(install.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{u"a.txt"_s, u"velko"_s}));
    QCOMPARE(ListVersions(versions.path()).installed(r.key.publicKey), installed);
}

void TstUpdateFlow::listedHashesDecideWhichFilesAreKept_data()
{
    // Rows differ in list, what the server sends for a.txt, and how the body is framed. They
    // expect a.txt replaced only when it matches the listed hash and length; sub/b.txt is served
    // intact in every row.
    QTest::addColumn<bool>("withKey"); // without: unsigned lists allowed
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("servedA"); // what the server sends for a.txt
    QTest::addColumn<QByteArray>("framing"); // "chunked", or a Content-Length to announce instead of the true one
    QTest::addColumn<QString>("failure");    // why a.txt is not replaced; empty: it is

    const Release &r = release();
    const QByteArray good = r.signedBy(r.key.secretKey);
    const QByteArray unsignedTrailer = r.signedBy({});
    QTest::newRow("signed, intact") << true << good << r.a << QByteArray() << QString();
    QTest::newRow("signed, intact, chunked") << true << good << r.a << QByteArray("chunked") << QString();
    QTest::newRow("signed, file changed after signing")
        << true << good << QByteArray("alphX") << QByteArray() << u"파일 내용이 목록의 해시와 다름"_s;
    QTest::newRow("signed, file cut short after signing")
        << true << good << QByteArray("alph") << QByteArray() << u"파일이 목록의 길이보다 짧음"_s;
    // Announces 3 bytes for a five-byte listed file, so the body falls short of the listed length.
    QTest::newRow("length lie, shorter") << true << good << r.a << QByteArray("3") << u"파일이 목록의 길이보다 짧음"_s;
    QTest::newRow("length lie, longer") << true << good << r.a << QByteArray("6") << u"파일이 목록의 길이보다 김"_s;
    QTest::newRow("length lie, endless") << true << good << r.a << QByteArray("999999999999999")
                                         << u"파일이 목록의 길이보다 김"_s;
    // 300000 bytes sent chunked with no announced length; the flow must stop once it passes the 5
    // listed bytes.
    QTest::newRow("endless body, no length")
        << true << good << QByteArray(300000, 'a') << QByteArray("chunked") << u"파일이 목록의 길이보다 김"_s;
    QTest::newRow("unsigned allowed, plain list")
        << false << r.body() << QByteArray("anything") << QByteArray() << QString();
    QTest::newRow("unsigned allowed, trailer taken as a check")
        << false << unsignedTrailer << QByteArray("alphX") << QByteArray() << u"파일 내용이 목록의 해시와 다름"_s;
}

void TstUpdateFlow::listedHashesDecideWhichFilesAreKept()
{
    QFETCH(bool, withKey);
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, servedA);
    QFETCH(QByteArray, framing);
    QFETCH(QString, failure);
    const Release &r = release();
    Installation f(list, {{u"a.txt"_s, servedA}, {u"sub/b.txt"_s, r.b}});
    auto &[install, versions, service, desktop, flow] = f;
    // Only the a.txt answer is altered. A lying length sets noLength, so the fixture's own
    // Content-Length is left out and only the given one is sent.
    service.shape = [framing](const QString &target, HttpFixture::Reply &reply) {
        if (target != u"/a.txt"_s || framing.isEmpty())
            return;
        if (framing == "chunked") {
            reply.chunked = true;
        } else {
            reply.noLength = true;
            reply.extraHeaders = "Content-Length: " + framing + "\r\n";
        }
    };
    if (withKey)
        flow.setUpdatePublicKey(r.publicKey());
    else
        flow.setAllowUnsigned(true);
    const bool replaced = failure.isEmpty();
    // Nothing longer than the listed length ever lies in the folder, even for a moment.
    qint64 largest = 0;
    // Tracks the largest received count the downloader reports. With a key, it must never pass the
    // listed 5 bytes even for a 300000-byte body.
    connect(&flow.downLoad(), &DownLoad::RecievedBytes, this,
            [&largest](long n) { largest = std::max<qint64>(largest, n); });
    flow.run();

    // (Qt may ask again for a file whose connection a lying server closed early.)
    QStringList asked = service.web.requests();
    asked.removeDuplicates();
    QVERIFY2(asked == (QStringList{u"/update.php?mode=install"_s, u"/a.txt"_s, u"/sub/b.txt"_s}),
             qPrintable(desktop.boxes.value(0).text));
    // A file that is not the listed one never replaces the old one, keeps its old time (so the
    // next run fetches it again), and fails the update.
    QCOMPARE(readAll(install.filePath(u"a.txt"_s)), replaced ? servedA : QByteArray("old a"));
    QCOMPARE(UpdateList::localStamp(install.filePath(u"a.txt"_s)), replaced ? kNew : kOld);
    QCOMPARE(readAll(install.filePath(u"sub/b.txt"_s)), r.b);
    QCOMPARE(UpdateList::localStamp(install.filePath(u"sub/b.txt"_s)), kNew);
    // Files only, so the "sub" folder is left out. A leftover temporary file next to a.txt would
    // show here.
    QCOMPARE(QDir(install.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{u"a.txt"_s, u"velko"_s}));
    if (withKey)
        QVERIFY2(largest <= r.a.size(), qPrintable(QString::number(largest)));
    // Any failed entry means no client start, one box, and the files-failed exit code.
    QCOMPARE(desktop.processes.size(), replaced ? 1 : 0);
    QCOMPARE(desktop.exitCode, replaced ? UpdateFlow::kExitUpdated : UpdateFlow::kExitFilesFailed);
    QCOMPARE(desktop.boxes.size(), replaced ? 0 : 1);
    if (!replaced)
        QVERIFY2(desktop.boxes[0].text.contains(u"a.txt: "_s + failure), qPrintable(desktop.boxes[0].text));
    // The list's version counts as installed only once every entry is.
    QCOMPARE(ListVersions(versions.path()).installed(r.key.publicKey), withKey && replaced ? 5 : 0);
}

// A signed list naming velko.ini in the root and, in other letter case, in "sub" is accepted.
// Neither is fetched, "sub" is never created, and the local velko.ini keeps its key.
void TstUpdateFlow::deploymentFilesAreNeverReplaced()
{
    // The service may list every file of its folder, velko.ini among them: the one here keeps the
    // key, whatever the list says.
    const Release &r = release();
    const QByteArray ini = "ini";
    QByteArray body =
        "3\na.txt\n" + kNew.toUtf8() + "\nvelko.ini\n" + kNew.toUtf8() + "\nsub\\VELKO.INI\n" + kNew.toUtf8() + '\n';
    // The lengths match the bodies: 5 for "alpha" and 3 for "ini". The ini entries are valid list
    // entries, so their skipping is decided by name and not by a check failing.
    const QByteArray list = UpdateSignature::signList(
        body, 5, Release::tomorrow(),
        {{UpdateSignature::sha256(r.a), 5}, {UpdateSignature::sha256(ini), 3}, {UpdateSignature::sha256(ini), 3}},
        r.key.secretKey);
    Installation f(list, {{u"a.txt"_s, r.a}, {u"velko.ini"_s, ini}, {u"sub/VELKO.INI"_s, ini}});
    auto &[install, versions, service, desktop, flow] = f;
    // Written after the Installation so it carries the old stamp and would count as due by time
    // alone.
    writeFile(install.filePath(u"velko.ini"_s), "[Deployment]\nupdate_pubkey=" + r.publicKey().toUtf8() + '\n',
              listed(kOld));
    flow.setUpdatePublicKey(r.publicKey());
    flow.run();
    QCOMPARE(service.web.requests(), (QStringList{u"/update.php?mode=install"_s, u"/a.txt"_s}));
    QVERIFY(readAll(install.filePath(u"velko.ini"_s)).contains(r.publicKey().toUtf8()));
    QVERIFY(!QFileInfo::exists(install.filePath(u"sub"_s)));
    QCOMPARE(desktop.exitCode, UpdateFlow::kExitUpdated);
}

// An unsigned list is only taken when no key is set and unsigned lists are allowed. With a key
// set, consent to unsigned lists does not apply and the unsigned list is refused.
void TstUpdateFlow::keyOrConsentIsNeeded_data()
{
    QTest::addColumn<bool>("allowUnsigned");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<bool>("signedList");
    QTest::addColumn<QString>("says"); // empty: updated
    const QString noKey = UpdateFlow::noKeyText();
    QTest::newRow("no key, unsigned list") << false << false << false << noKey;
    QTest::newRow("no key, signed list") << false << false << true << noKey;
    QTest::newRow("no key, unsigned allowed") << true << false << false << QString();
    // The consent counts only where no key is set.
    QTest::newRow("key and consent, unsigned list") << true << true << false << UpdateFlow::unsignedListText();
}

void TstUpdateFlow::keyOrConsentIsNeeded()
{
    QFETCH(bool, allowUnsigned);
    QFETCH(bool, withKey);
    QFETCH(bool, signedList);
    QFETCH(QString, says);
    const Release &r = release();
    // Signed rows serve the Release's signed list; the others serve the plain body.
    Installation f(signedList ? r.signedBy(r.key.secretKey) : r.body(), {{u"a.txt"_s, r.a}, {u"sub/b.txt"_s, r.b}});
    auto &[install, versions, service, desktop, flow] = f;
    flow.setAllowUnsigned(allowUnsigned);
    if (withKey)
        flow.setUpdatePublicKey(r.publicKey());
    flow.run();
    if (says.isEmpty()) {
        QCOMPARE(desktop.exitCode, UpdateFlow::kExitUpdated);
        QCOMPARE(readAll(install.filePath(u"a.txt"_s)), r.a);
        return;
    }
    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(desktop.boxes[0].text, says);
    QCOMPARE(desktop.exitCode, UpdateFlow::kExitRefused);
    QVERIFY(desktop.processes.isEmpty());
    // Without a key nothing is even asked for.
    QCOMPARE(service.web.requests().size(), withKey ? 1 : 0);
    QCOMPARE(readAll(install.filePath(u"a.txt"_s)), QByteArray("old a"));
}

// Needs the superuser to chown. The first block hands the whole folder to uid 65534 and expects
// refusal before any request. The second hands over only a.txt and expects just that entry to
// fail.
void TstUpdateFlow::anotherUsersFilesAreNeverWritten()
{
    if (::geteuid() != 0)
        QSKIP("only the superuser can hand a file to another user here");
    const Release &r = release();
    const uid_t nobody = 65534;
    {
        // The whole installation is another user's: refused before anything is asked.
        Installation f(r.signedBy(r.key.secretKey), {{u"a.txt"_s, r.a}, {u"sub/b.txt"_s, r.b}});
        auto &[install, versions, service, desktop, flow] = f;
        QVERIFY(::chown(QFile::encodeName(install.path()).constData(), nobody, nobody) == 0);
        flow.setUpdatePublicKey(r.publicKey());
        flow.run();
        QCOMPARE(desktop.exitCode, UpdateFlow::kExitRefused);
        QCOMPARE(desktop.boxes.value(0).text, UpdateFlow::foreignOwnerText(install.path()));
        QVERIFY(service.web.requests().isEmpty());
        QCOMPARE(readAll(install.filePath(u"a.txt"_s)), QByteArray("old a"));
    }
    {
        // One file is another user's: that entry fails, the others are updated.
        Installation f(r.signedBy(r.key.secretKey), {{u"a.txt"_s, r.a}, {u"sub/b.txt"_s, r.b}});
        auto &[install, versions, service, desktop, flow] = f;
        QVERIFY(::chown(QFile::encodeName(install.filePath(u"a.txt"_s)).constData(), nobody, nobody) == 0);
        flow.setUpdatePublicKey(r.publicKey());
        flow.run();
        QCOMPARE(desktop.exitCode, UpdateFlow::kExitFilesFailed);
        QVERIFY(desktop.boxes.value(0).text.contains(u"a.txt: 다른 사용자의 파일"_s));
        QCOMPARE(readAll(install.filePath(u"a.txt"_s)), QByteArray("old a"));
        QCOMPARE(readAll(install.filePath(u"sub/b.txt"_s)), r.b);
    }
}

// Serves six entries: a changed client, a new nested file, an unchanged file, a path escaping with
// "..", a drive-letter path and a Korean name. It checks that exactly the three due, in-folder
// entries are fetched in list order, with times, progress texts, client start and a second run.
void TstUpdateFlow::bringsTheFolderUpToDate()
{
    QTemporaryDir install;
    const QString root = install.path();
    writeFile(root + u"/velko"_s, "#!/bin/sh\nold client\n", listed(kOld));
    QVERIFY(QFile::setPermissions(root + u"/velko"_s, QFileDevice::Permissions(0x7755)));
    writeFile(root + u"/same.txt"_s, "unchanged", listed(kNew));

    Service service;
    service.lines = {u"velko"_s,     kNew, u"Street\\C\\body\\1.bmp"_s, kNew,
                     u"same.txt"_s,  kNew, u"..\\escape.txt"_s,         kNew,
                     u"C:\\x.txt"_s, kNew, u"한글 이름.txt"_s,          kNew};
    // The escaping, drive-letter and unchanged entries also have bodies, so any request for them
    // would succeed and show up in requests().
    service.files = {
        {u"velko"_s, "#!/bin/sh\nnew client\n"}, {u"Street/C/body/1.bmp"_s, "BM picture"},
        {u"same.txt"_s, "must not be fetched"},  {u"escape.txt"_s, "must not be fetched"},
        {u"C:/x.txt"_s, "must not be fetched"},  {u"%ED%95%9C%EA%B8%80%20%EC%9D%B4%EB%A6%84.txt"_s, "named in Korean"}};

    RecordingDesktop desktop;
    UpdateFlow flow(desktop, service.web.baseUrl(), root);
    flow.setAllowUnsigned(true);
    Watcher watch(flow);
    flow.run();

    // The list first, then only the changed files, in list order; nothing outside is asked for.
    QCOMPARE(service.web.requests(), (QStringList{u"/update.php?mode=install"_s, u"/velko"_s, u"/Street/C/body/1.bmp"_s,
                                                  u"/%ED%95%9C%EA%B8%80%20%EC%9D%B4%EB%A6%84.txt"_s}));
    QCOMPARE(readAll(root + u"/velko"_s), QByteArray("#!/bin/sh\nnew client\n"));
    QVERIFY(QFile::permissions(root + u"/velko"_s) & QFileDevice::ExeOwner);
    QCOMPARE(readAll(root + u"/Street/C/body/1.bmp"_s), QByteArray("BM picture"));
    QCOMPARE(readAll(root + u"/한글 이름.txt"_s), QByteArray("named in Korean"));
    // Downloaded files carry the server's time.
    for (const QString &name : {u"velko"_s, u"Street/C/body/1.bmp"_s, u"same.txt"_s, u"한글 이름.txt"_s})
        QCOMPARE(UpdateList::localStamp(root + u'/' + name), kNew);
    QVERIFY(!QFileInfo::exists(QFileInfo(root).dir().filePath(u"escape.txt"_s)));

    // One updating text per downloaded file, three here, between the checking and completed texts.
    QCOMPARE(watch.installTexts,
             (QStringList{UpdateFlow::checkingText(), UpdateFlow::updatingText(), UpdateFlow::updatingText(),
                          UpdateFlow::updatingText(), UpdateFlow::completedText()}));
    // Six entries over a flat list of 12 lines, each reported at its path's position: 1, 3, 5, 7,
    // 9, 11 of 12.
    QCOMPARE(watch.bar1, (QStringList{u"1/12"_s, u"3/12"_s, u"5/12"_s, u"7/12"_s, u"9/12"_s, u"11/12"_s}));
    QCOMPARE(watch.subTexts.first(), u"velko"_s);
    QCOMPARE(watch.subTexts.last(), UpdateFlow::TitleText());
    // The progress line shows paths as this system writes them (a backslash would be drawn as a
    // currency sign by Korean fonts).
    QVERIFY2(watch.subTexts.contains(u"Street/C/body/1.bmp"_s), qPrintable(watch.subTexts.join(u'|')));
    QVERIFY(!watch.subTexts.join(QString()).contains(u'\\'));
    // The client is started once, and the updater ends.
    QCOMPARE(desktop.processes, QList<QStringList>{{root + u"/velko"_s}});
    QCOMPARE(desktop.endCalls, 1);
    QVERIFY(desktop.boxes.isEmpty());
    // No temporary file stays behind.
    QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden),
             (QStringList{u"same.txt"_s, u"velko"_s, u"한글 이름.txt"_s}));

    // The flow runs once.
    flow.run();
    // The second run makes no request and starts nothing, so the count stays at the first run's 4
    // and one process.
    QCOMPARE(service.web.requests().size(), 4);
    QCOMPARE(desktop.processes.size(), 1);
}

void TstUpdateFlow::currentFolderDownloadsNothing()
{
    QTemporaryDir install;
    writeFile(install.filePath(u"a.txt"_s), "a", listed(kNew));
    // Old on disk and old in the list: equal stamps count as current, so c.txt is not fetched
    // though its time is old.
    writeFile(install.filePath(u"b/c.txt"_s), "c", listed(kOld));
    writeFile(install.filePath(u"velko"_s), "client", listed(kNew));
    Service service;
    service.lines = {u"a.txt"_s, kNew, u"b\\c.txt"_s, kOld, u"velko"_s, kNew};
    RecordingDesktop desktop;
    UpdateFlow flow(desktop, service.web.baseUrl(), install.path());
    flow.setAllowUnsigned(true);
    Watcher watch(flow);
    flow.run();
    QCOMPARE(service.web.requests(), QStringList{u"/update.php?mode=install"_s});
    QCOMPARE(watch.installTexts, (QStringList{UpdateFlow::checkingText(), UpdateFlow::completedText()}));
    // All three entries are still passed over, one report each, though none is downloaded.
    QCOMPARE(watch.bar1, (QStringList{u"1/6"_s, u"3/6"_s, u"5/6"_s}));
    QCOMPARE(desktop.processes.size(), 1);
}

void TstUpdateFlow::emptyOrUncountedListStartsTheClient_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("withKey");
    // The first line is not a count, so no entry is read even though a path and stamp follow.
    QTest::newRow("count not a number") << QByteArray("one\na.txt\n2024-05-06 07:08:09\n") << false;
    QTest::newRow("empty") << QByteArray(" ") << false;
}

// The client is started with exit code 0, no box, and no progress reports. The `withKey` column is
// false in both rows, so only the unsigned path is taken.
void TstUpdateFlow::emptyOrUncountedListStartsTheClient()
{
    // A list that came but names nothing changes nothing: the client is current as far as it says.
    QFETCH(QByteArray, list);
    QFETCH(bool, withKey);
    QTemporaryDir install;
    writeFile(install.filePath(u"velko"_s), "client");
    Service service;
    service.listOverride = list;
    RecordingDesktop desktop;
    UpdateFlow flow(desktop, service.web.baseUrl(), install.path());
    flow.setAllowUnsigned(true);
    if (withKey)
        flow.setUpdatePublicKey(release().publicKey());
    Watcher watch(flow);
    flow.run();
    QCOMPARE(service.web.requests().size(), 1);
    QCOMPARE(watch.installTexts.last(), UpdateFlow::completedText());
    QVERIFY(watch.bar1.isEmpty());
    QCOMPARE(desktop.processes.size(), 1);
    QCOMPARE(desktop.exitCode, 0);
    QVERIFY(desktop.boxes.isEmpty());
}

// Each row names a server behaviour and expects a.txt and sub/c.txt afterwards, the exit code, and
// texts that must appear in the single box. List failures leave both files old. File failures
// leave the other entries updated.
void TstUpdateFlow::serverBehaviours_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QByteArray>("a"); // what a.txt holds afterwards ("old a": untouched)
    QTest::addColumn<QByteArray>("c"); // what sub/c.txt holds afterwards
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("boxSays"); // parts of the one box; none: no box

    const QByteArray a = "new a";
    const QByteArray c = "new c";
    const QByteArray oldA = "old a";
    const QByteArray oldC = "old c";
    const int done = UpdateFlow::kExitUpdated;
    const int noList = UpdateFlow::kExitListFailed;
    const int files = UpdateFlow::kExitFilesFailed;
    QTest::newRow("plain") << u"plain"_s << a << c << done << QStringList{};
    QTest::newRow("chunked list and files") << u"chunked"_s << a << c << done << QStringList{};
    QTest::newRow("one connection for everything") << u"keep-alive"_s << a << c << done << QStringList{};
    for (const int status : {301, 302, 307, 308})
        QTest::addRow("moved with %d", status) << u"moved %1"_s.arg(status) << a << c << done << QStringList{};
    QTest::newRow("through the proxy the environment names") << u"proxy"_s << a << c << done << QStringList{};
    QTest::newRow("connection refused") << u"refused"_s << oldA << oldC << noList
                                        << QStringList{u"업데이트 목록"_s, u"127.0.0.1"_s};
    QTest::newRow("list 404") << u"list 404"_s << oldA << oldC << noList << QStringList{u"업데이트 목록"_s, u"404"_s};
    QTest::newRow("list 500") << u"list 500"_s << oldA << oldC << noList << QStringList{u"업데이트 목록"_s, u"500"_s};
    QTest::newRow("list dripping past its deadline")
        << u"list drip"_s << oldA << oldC << noList << QStringList{u"업데이트 목록"_s};
    QTest::newRow("one file 404 among good ones")
        << u"file 404"_s << oldA << c << files << QStringList{u"1개"_s, u"a.txt: 서버 응답 404"_s};
    QTest::newRow("a file that stalls") << u"file stall"_s << oldA << c << files << QStringList{u"a.txt: 시간 초과"_s};
    QTest::newRow("a file dripping below the floor")
        << u"file drip"_s << oldA << c << files << QStringList{u"a.txt: 시간 초과"_s};
    // The failure lists the entry in the list's form with a backslash, as it is named in `lines`.
    QTest::newRow("read-only subfolder") << u"read-only"_s << a << oldC << files
                                         << QStringList{u"sub\\c.txt: 폴더에 쓸 수 없음"_s};
    QTest::newRow("disk full") << u"full"_s << a << oldC << files << QStringList{u"sub\\c.txt: 디스크 공간 부족"_s};
    QTest::newRow("link swapped in during the header wait")
        << u"swap at head"_s << a << oldC << files << QStringList{u"sub\\c.txt: 설치 폴더 밖"_s};
    QTest::newRow("link swapped in during the body")
        << u"swap in body"_s << a << oldC << files << QStringList{u"sub\\c.txt: 설치 폴더 밖"_s};
}

void TstUpdateFlow::serverBehaviours()
{
    QFETCH(QString, behaviour);
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, c);
    QFETCH(int, exitCode);
    QFETCH(QStringList, boxSays);

    QTemporaryDir install;
    QTemporaryDir outside;
    const QString root = install.path();
    writeFile(root + u"/a.txt"_s, "old a", listed(kOld));
    writeFile(root + u"/sub/c.txt"_s, "old c", listed(kOld));
    writeFile(root + u"/velko"_s, "client", listed(kNew));
    Service service;
    service.lines = {u"a.txt"_s, kNew, u"sub\\c.txt"_s, kNew, u"velko"_s, kNew};
    service.files = {{u"a.txt"_s, "new a"}, {u"sub/c.txt"_s, "new c"}};
    // 200000 bytes against the 100000-byte limit set below, so writing sub/c.txt fails partway.
    if (behaviour == u"full"_s)
        service.files[u"sub/c.txt"_s] = QByteArray(200000, 'c');
    QString base = service.web.baseUrl();
    // Emplaced only by the rows that need them, and reset right after run() so the checks and
    // temporary-folder cleanup work with normal rights.
    std::optional<PermissionsHold> permissions;
    std::optional<FileSizeLimit> sizeLimit;
    QByteArray proxyBefore = qgetenv("http_proxy");

    if (behaviour == u"chunked"_s) {
        service.shape = [](const QString &, HttpFixture::Reply &r) {
            r.chunked = true;
        };
    } else if (behaviour == u"keep-alive"_s) {
        service.shape = [](const QString &, HttpFixture::Reply &r) {
            r.keepAlive = true;
        };
    } else if (behaviour.startsWith(u"moved "_s)) {
        service.movedFrom = u"/old-place/"_s;
        // "moved 307".mid(6) gives 307. The base gains "old-place/", so every request is
        // redirected once to the same path at the root.
        service.movedStatus = behaviour.mid(6).toInt();
        base += u"old-place/"_s;
    } else if (behaviour == u"proxy"_s) {
        // Qt never sends 127.0.0.1 through a proxy: a name only the proxy knows shows it was used.
        qputenv("http_proxy", service.web.baseUrl().toUtf8());
        // A host name that cannot resolve. The run only succeeds if the request goes through the
        // proxy, which receives the absolute address.
        base = u"http://velko-update.invalid:%1/"_s.arg(service.web.port());
    } else if (behaviour == u"refused"_s) {
        base = u"http://127.0.0.1:%1/"_s.arg(closedPort());
    } else if (behaviour.startsWith(u"list "_s) && behaviour != u"list drip"_s) {
        service.listStatus = behaviour.mid(5).toInt();
    } else if (behaviour == u"list drip"_s) {
        // Drips the list body over the 1 s list deadline set below.
        service.shape = [](const QString &target, HttpFixture::Reply &r) {
            if (target.startsWith(u"/update.php"_s))
                r.dripMs = 50;
        };
    } else if (behaviour == u"file 404"_s) {
        service.files.remove(u"a.txt"_s);
    } else if (behaviour == u"file stall"_s) {
        service.files[u"a.txt"_s] = QByteArray(100000, 'a');
        service.stalling = u"a.txt"_s;
    } else if (behaviour == u"file drip"_s) {
        // A small body dripped slowly, below the minimum rate of 1024 bytes per 500 ms set below.
        service.files[u"a.txt"_s] = QByteArray(100, 'a');
        service.shape = [](const QString &target, HttpFixture::Reply &r) {
            if (target == u"/a.txt"_s)
                r.dripMs = 20;
        };
    } else if (behaviour == u"read-only"_s) {
        // Readable and searchable but not writable. PermissionsHold makes that bind for the
        // superuser too.
        QVERIFY(QFile::setPermissions(root + u"/sub"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        permissions.emplace();
    } else if (behaviour == u"full"_s) {
        sizeLimit.emplace(100000);
    } else if (behaviour.startsWith(u"swap"_s)) {
        // The folder goes elsewhere and a link to another place takes its name while the file is
        // on its way: before its head comes, or once its body has begun.
        const bool atHead = behaviour == u"swap at head"_s;
        const QString away = outside.path();
        // Runs on the server's thread when sub/c.txt is asked for. The swap timer fires after 120
        // ms. With a 250 ms delay that is before the head arrives; with dripping it is while the
        // body flows. Either way "sub" becomes a link to `outside` before the file is put in
        // place.
        service.shape = [atHead, root, away](const QString &target, HttpFixture::Reply &r) {
            if (target != u"/sub/c.txt"_s)
                return;
            if (atHead)
                r.delayMs = 250;
            else
                r.dripMs = 50;
            QTimer::singleShot(120, [root, away] {
                QFile::rename(root + u"/sub"_s, root + u"/sub.moved"_s);
                QFile::link(away, root + u"/sub"_s);
            });
        };
    }

    RecordingDesktop desktop;
    UpdateFlow flow(desktop, base, root);
    flow.setAllowUnsigned(true);
    // Short deadlines keep the stall, drip and swap rows quick. The flow must finish each within
    // them.
    flow.setListDeadline(1s);
    flow.downLoad().setTimeout(300ms);
    flow.downLoad().setMinimumRate(1024, 500ms);
    Watcher watch(flow);
    flow.run();
    permissions.reset();
    sizeLimit.reset();
    // Gives the owner write access on "sub" again so the temporary folder can be removed.
    QFile::setPermissions(root + u"/sub"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (behaviour == u"proxy"_s) {
        qputenv("http_proxy", proxyBefore);
        // Restores the variable first so a failed check cannot leave the proxy set for later
        // cases.
        QVERIFY(service.web.requests().contains(base + u"update.php?mode=install"_s));
    }
    if (behaviour == u"keep-alive"_s)
        QCOMPARE(service.web.connections(), 1);

    // In the swap rows the real folder now sits at "sub.moved", and "sub" points outside.
    const QString subFolder = behaviour.startsWith(u"swap"_s) ? u"/sub.moved"_s : u"/sub"_s;
    QCOMPARE(readAll(root + u"/a.txt"_s), a);
    QCOMPARE(readAll(root + subFolder + u"/c.txt"_s), c);
    // An entry brought up to date carries the server's time; one that failed keeps its old time,
    // so the next run tries it again.
    QCOMPARE(UpdateList::localStamp(root + u"/a.txt"_s), a == "old a" ? kOld : kNew);
    QCOMPARE(UpdateList::localStamp(root + subFolder + u"/c.txt"_s), c == "old c" ? kOld : kNew);
    // Nothing is written outside, and no unfinished file stays.
    QVERIFY(QDir(outside.path()).isEmpty());
    // No temporary download may remain in either folder.
    QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden), (QStringList{u"a.txt"_s, u"velko"_s}));
    QCOMPARE(QDir(root + subFolder).entryList(QDir::Files | QDir::Hidden), QStringList{u"c.txt"_s});

    QCOMPARE(desktop.endCalls, 1);
    QCOMPARE(desktop.exitCode, exitCode);
    if (exitCode == UpdateFlow::kExitUpdated) {
        QVERIFY2(desktop.boxes.isEmpty(), qPrintable(desktop.boxes.value(0).text));
        QCOMPARE(desktop.processes, QList<QStringList>{{root + u"/velko"_s}});
        QCOMPARE(watch.installTexts.last(), UpdateFlow::completedText());
    } else {
        // The client would only find itself old again: it is not started.
        QVERIFY(desktop.processes.isEmpty());
        QCOMPARE(watch.installTexts.last(), UpdateFlow::failedText());
        QCOMPARE(desktop.boxes.size(), 1);
        for (const QString &part : boxSays)
            QVERIFY2(desktop.boxes[0].text.contains(part), qPrintable(desktop.boxes[0].text));
    }
    // Every entry is tried: the overall bar reaches each of them.
    if (exitCode != UpdateFlow::kExitListFailed)
        QCOMPARE(watch.bar1, (QStringList{u"1/6"_s, u"3/6"_s, u"5/6"_s}));
}

// The TLS server answers the list request with a redirect to the plain-http fixture. The flow must
// stop there: one TLS request, none over http, and a list failure.
void TstUpdateFlow::httpsIsNeverRedirectedToHttp()
{
    QTemporaryDir install;
    writeFile(install.filePath(u"a.txt"_s), "old a", listed(kOld));
    Service plain;
    plain.lines = {u"a.txt"_s, kNew};
    plain.files = {{u"a.txt"_s, "new a"}};
    RedirectingTlsServer tls((plain.web.baseUrl() + u"update.php?mode=install"_s).toUtf8());
    // Skips where openssl could not make the certificate.
    if (!tls.ready())
        QSKIP("no test certificate could be made (openssl)");
    RecordingDesktop desktop;
    UpdateFlow flow(desktop, tls.baseUrl(), install.path());
    flow.setAllowUnsigned(true);
    flow.run();
    // The answer came over TLS, but its redirect to plain http is not followed.
    QCOMPARE(tls.asked(), 1);
    QVERIFY(plain.web.requests().isEmpty());
    QCOMPARE(desktop.exitCode, UpdateFlow::kExitListFailed);
    QCOMPARE(desktop.boxes.size(), 1);
    QVERIFY(desktop.processes.isEmpty());
    QCOMPARE(readAll(install.filePath(u"a.txt"_s)), QByteArray("old a"));
}

// Each row plants one obstacle: an unusable version record, links, foreign or unreadable owners,
// bounds on unsigned lists, a missing or non-executable client, leftovers, an ini path, or a
// broken key source. It expects the outcome, any box text, whether the list was fetched, a.txt's
// contents and the recorded version.
void TstUpdateFlow::checksThatCannotBeMadeFail_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<bool>("withKey"); // a signed list and its key; without: an unsigned list by consent
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("cause"); // in the one box; none when it ends well
    QTest::addColumn<bool>("listFetched");
    QTest::addColumn<QByteArray>("a");    // what a.txt holds (through any link) afterwards
    QTest::addColumn<qint64>("recorded"); // the list version recorded for the key afterwards

    const QByteArray oldA = "old a";
    const QByteArray newA = release().a;
    const int refused = UpdateFlow::kExitRefused;
    const int files = UpdateFlow::kExitFilesFailed;
    const QString outside = u"sub\\b.txt: 설치 폴더 밖을 가리키는 링크"_s;
    QTest::newRow("nothing planted") << u"none"_s << true << 0 << QString() << true << newA << 5LL;
    // The record of installed versions, without which an older list could come back.
    QTest::newRow("a file where the record's folder goes")
        << u"record folder is a file"_s << true << refused << u"폴더 자리에 다른 파일이 있음"_s << false << oldA << 0LL;
    QTest::newRow("record's folder read-only")
        << u"record folder read-only"_s << true << refused << u"폴더에 쓸 수 없음"_s << false << oldA << 0LL;
    QTest::newRow("record unreadable") << u"record unreadable"_s << true << refused << u"기록 파일을 읽을 수 없음"_s
                                       << false << oldA << 3LL;
    QTest::newRow("record cannot be written after the files came")
        << u"record lost"_s << true << refused << u"파일은 모두 최신이 되었지만"_s << true << newA << 0LL;
    // Links that lead out, to the folder itself or nowhere fail their entry; the rest go on.
    QTest::newRow("folder link to outside") << u"sub links out"_s << true << files << outside << true << newA << 0LL;
    QTest::newRow("folder link to the folder itself")
        << u"sub links to the folder"_s << true << files << outside << true << newA << 0LL;
    QTest::newRow("file link to outside")
        << u"a links out"_s << true << files << u"a.txt: 설치 폴더 밖을 가리키는 링크"_s << true << QByteArray("secret")
        << 0LL;
    QTest::newRow("dangling link") << u"a dangles"_s << true << files << u"a.txt: 설치 폴더 밖을 가리키는 링크"_s
                                   << true << QByteArray("<missing>") << 0LL;
    // Owners.
    QTest::newRow("subfolder of another user")
        << u"sub foreign"_s << true << files << u"sub\\b.txt: 다른 사용자의 파일"_s << true << newA << 0LL;
    QTest::newRow("installation's owner cannot be read")
        << u"owner unknown"_s << true << refused << u"설치 폴더의 주인을 확인할 수 없어"_s << false << oldA << 0LL;
    // The bounds of an unsigned list.
    QTest::newRow("unsigned, announced length over the bound")
        << u"over a gigabyte"_s << false << files << u"a.txt: 파일이 목록의 길이보다 김"_s << true << oldA << 0LL;
    QTest::newRow("unsigned, a part answering a plain request")
        << u"partial answer"_s << false << files << u"a.txt: 서버 응답 206"_s << true << oldA << 0LL;
    // Status 0 only with the client started.
    QTest::newRow("no client") << u"no client"_s << true << int(UpdateFlow::kExitNoClient) << u"파일이 없음"_s << true
                               << newA << 5LL;
    QTest::newRow("client not a program") << u"client not a program"_s << true << int(UpdateFlow::kExitNoClient)
                                          << u"실행할 수 있는 파일이 아님"_s << true << newA << 5LL;
    // What earlier runs left.
    QTest::newRow("leftovers of killed runs") << u"leftovers"_s << true << 0 << QString() << true << newA << 5LL;
    // The deployment settings, wherever a path names them.
    QTest::newRow("velko.ini as a folder on the way")
        << u"ini folder"_s << false << 0 << QString() << true << newA << 0LL;
    QTest::newRow("a source of the key that cannot be read")
        << u"key source"_s << true << refused << u"/etc/velko/velko.ini, line 3"_s << false << oldA << 0LL;
}

void TstUpdateFlow::checksThatCannotBeMadeFail()
{
    QFETCH(QString, plant);
    QFETCH(bool, withKey);
    QFETCH(int, exitCode);
    QFETCH(QString, cause);
    QFETCH(bool, listFetched);
    QFETCH(QByteArray, a);
    QFETCH(qint64, recorded);
    if ((plant == u"sub foreign"_s) && ::geteuid() != 0)
        QSKIP("only the superuser can hand a folder to another user here");

    const Release &r = release();
    QTemporaryDir home;
    // For the unknown-owner row the installation sits inside "locked", which gets mode 0. Its
    // owner then cannot be read.
    const QString install = home.filePath(plant == u"owner unknown"_s ? u"locked/install"_s : u"install"_s);
    const QString outside = home.filePath(u"outside"_s);
    const QString data = home.filePath(u"data"_s);
    const QString partial = home.filePath(u"partial"_s);
    writeFile(install + u"/a.txt"_s, "old a", listed(kOld));
    writeFile(install + u"/velko"_s, "client", listed(kOld));
    writeFile(outside + u"/secret"_s, "secret");

    Service service;
    // Signed rows serve the Release's list with version 5; the others serve the plain body.
    service.listOverride = withKey ? r.signedBy(r.key.secretKey) : r.body();
    service.files = {{u"a.txt"_s, r.a}, {u"sub/b.txt"_s, r.b}, {u"velko.ini/payload"_s, "payload"}};
    std::optional<PermissionsHold> permissions;
    RecordingDesktop desktop;
    UpdateFlow flow(desktop, service.web.baseUrl(), install);
    flow.setVersionFolder(data);
    flow.downLoad().setPartialFolder(partial);
    flow.downLoad().setTimeout(2s);
    if (withKey)
        flow.setUpdatePublicKey(r.publicKey());
    else
        flow.setAllowUnsigned(true);

    const auto chmod = [](const QString &path, mode_t mode) {
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
    };
    // Three 64-character names made of repeated 1, 2 and 3, used as kept partial downloads in the
    // leftovers row.
    const QStringList partials{u"%1"_s.arg(QString(64, u'1')), u"%1"_s.arg(QString(64, u'2')),
                               u"%1"_s.arg(QString(64, u'3'))};
    if (plant == u"record folder is a file"_s) {
        writeFile(data, "not a folder");
    } else if (plant == u"record folder read-only"_s) {
        QVERIFY(QDir().mkpath(data));
        chmod(data, 0500);
        permissions.emplace();
    } else if (plant == u"record unreadable"_s) {
        QVERIFY(ListVersions(data).record(r.key.publicKey, 3));
        chmod(data + u"/update-list-versions"_s, 0);
        permissions.emplace();
    } else if (plant == u"record lost"_s) {
        // The folder can be written when the run begins, and no longer once a file has come.
        QVERIFY(QDir().mkpath(data));
        // Locks the record's folder when a.txt is requested. Files still arrive, but recording the
        // version afterwards fails.
        service.shape = [data](const QString &target, HttpFixture::Reply &) {
            if (target == u"/a.txt"_s)
                ::chmod(QFile::encodeName(data).constData(), 0500);
        };
        permissions.emplace();
    } else if (plant == u"sub links out"_s) {
        QVERIFY(QFile::link(outside, install + u"/sub"_s));
    } else if (plant == u"sub links to the folder"_s) {
        QVERIFY(QFile::link(install, install + u"/sub"_s));
    } else if (plant == u"a links out"_s) {
        QVERIFY(QFile::remove(install + u"/a.txt"_s));
        QVERIFY(QFile::link(outside + u"/secret"_s, install + u"/a.txt"_s));
    } else if (plant == u"a dangles"_s) {
        QVERIFY(QFile::remove(install + u"/a.txt"_s));
        QVERIFY(QFile::link(home.filePath(u"nowhere"_s), install + u"/a.txt"_s));
    } else if (plant == u"sub foreign"_s) {
        QVERIFY(QDir().mkpath(install + u"/sub"_s));
        QVERIFY(::chown(QFile::encodeName(install + u"/sub"_s).constData(), 65534, 65534) == 0);
    } else if (plant == u"owner unknown"_s) {
        chmod(home.filePath(u"locked"_s), 0);
        permissions.emplace();
    } else if (plant == u"over a gigabyte"_s) {
        service.shape = [](const QString &target, HttpFixture::Reply &reply) {
            if (target != u"/a.txt"_s)
                return;
            reply.noLength = true;
            // One byte over the downloader's bound for a body whose length the list does not give.
            reply.extraHeaders = "Content-Length: " + QByteArray::number(DownLoad::kMaxUnannouncedBody + 1) + "\r\n";
        };
    } else if (plant == u"partial answer"_s) {
        service.shape = [](const QString &target, HttpFixture::Reply &reply) {
            if (target != u"/a.txt"_s)
                return;
            // A 206 with a range answering a request that asked for no range; it must fail the
            // entry.
            reply.status = 206;
            reply.body = "alp";
            reply.extraHeaders = "Content-Range: bytes 0-2/5\r\n";
        };
    } else if (plant == u"no client"_s) {
        QVERIFY(QFile::remove(install + u"/velko"_s));
    } else if (plant == u"client not a program"_s) {
        chmod(install + u"/velko"_s, 0644);
    } else if (plant == u"leftovers"_s) {
        // A temporary of a killed run beside its target, and one that is not of our naming.
        writeFile(install + u"/.a.txt.velko-1x2y3z"_s, "half");
        writeFile(install + u"/a.txt.velko-1"_s, "someone's");
        // Kept parts: of this server, of another, and one too old to be the same file.
        const QString here = service.web.baseUrl() + u"a.txt"_s;
        const QString there = u"http://elsewhere.invalid/a.txt"_s;
        for (qsizetype i = 0; i < partials.size(); ++i) {
            writeFile(partial + u'/' + partials[i], "al");
            // Each info file holds an address, a quoted "v" and the length 5. Index 1 names
            // another server.
            writeFile(partial + u'/' + partials[i] + u".info"_s, (i == 1 ? there : here).toUtf8() + "\n\"v\"\n5\n");
        }
        // 8 × 24 × 3600 = 691200 seconds, eight days before now, applied to the third partial and
        // its info file.
        const time_t weeksAgo = time(nullptr) - 8 * 24 * 3600;
        for (const QString &file : QStringList{partials[2], partials[2] + u".info"_s}) {
            const timespec times[2] = {{weeksAgo, 0}, {weeksAgo, 0}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(partial + u'/' + file).constData(), times, 0) == 0);
        }
    } else if (plant == u"ini folder"_s) {
        // Adds a third entry under "Velko.INI", in a different letter case from velko.ini. It must
        // be neither fetched nor created.
        service.listOverride = "3\na.txt\n" + kNew.toUtf8() + "\nsub\\b.txt\n" + kNew.toUtf8() +
                               "\nVelko.INI\\payload\n" + kNew.toUtf8() + '\n';
    } else if (plant == u"key source"_s) {
        // A key source that failed to read; the run is refused and the box quotes its path and
        // line.
        flow.setKeySourceError(u"/etc/velko/velko.ini, line 3: neither a [section] nor a key=value"_s);
    }

    flow.run();
    permissions.reset();
    // Gives back owner access to folders that rows locked, so the record can be read and the
    // temporary folder removed.
    for (const QString &path : {data, home.filePath(u"locked"_s)}) {
        if (QFileInfo(path).isDir())
            chmod(path, 0700);
    }
    if (QFileInfo::exists(data + u"/update-list-versions"_s))
        chmod(data + u"/update-list-versions"_s, 0600);

    QCOMPARE(desktop.endCalls, 1);
    QCOMPARE(desktop.exitCode, exitCode);
    if (exitCode == UpdateFlow::kExitUpdated) {
        QVERIFY2(desktop.boxes.isEmpty(), qPrintable(desktop.boxes.value(0).text));
        QCOMPARE(desktop.processes, QList<QStringList>{{install + u"/velko"_s}});
    } else {
        QVERIFY(desktop.processes.isEmpty());
        QCOMPARE(desktop.boxes.size(), 1);
        QVERIFY2(desktop.boxes[0].text.contains(cause), qPrintable(desktop.boxes[0].text));
    }
    QCOMPARE(service.web.requests().contains(u"/update.php?mode=install"_s), listFetched);
    QVERIFY(!service.web.requests().join(u'|').contains(u"payload"_s));
    QCOMPARE(readAll(install + u"/a.txt"_s), a);
    // Nothing outside is touched, nothing lands in the folder by way of a link to it.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{u"secret"_s});
    QCOMPARE(readAll(outside + u"/secret"_s), QByteArray("secret"));
    QVERIFY(!QFileInfo::exists(install + u"/b.txt"_s));
    QVERIFY(!QFileInfo::exists(install + u"/Velko.INI"_s));
    QCOMPARE(ListVersions(data).installed(r.key.publicKey), recorded);
    if (plant == u"leftovers"_s) {
        QVERIFY(!QFileInfo::exists(install + u"/.a.txt.velko-1x2y3z"_s));
        QCOMPARE(readAll(install + u"/a.txt.velko-1"_s), QByteArray("someone's"));
        // Only the partial from this server that is less than eight days old survives. The other
        // server's and the old one are cleared.
        QCOMPARE(QDir(partial).entryList(QDir::Files), (QStringList{partials[0], partials[0] + u".info"_s}));
    }
}

QTEST_MAIN(TstUpdateFlow)
#include "tst_updateflow.moc"
