#include "httpfixture.h"
#include "recording.h"
#include "updateflow.h"
#include "updatelist.h"
#include "updatesignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kOld = u"2012-03-04 10:02:03"_s;
const QString kNew = u"2024-05-06 07:08:09"_s;

// The update service: its list and its files, with a fault on demand for one of them.
struct Service
{
    QStringList lines;                // path, stamp, path, stamp, ...
    QHash<QString, QByteArray> files; // by request path
    QString stalling;                 // this file's body stops half-way
    int listStatus = 200;
    QByteArray listOverride;

    HttpFixture web{[this](const QString &target) {
        if (target == u"/update.php?mode=install"_s) {
            QByteArray list = QByteArray::number(lines.size() / 2) + '\n' + lines.join(u'\n').toUtf8() + '\n';
            return HttpFixture::Reply{listStatus, listOverride.isEmpty() ? list : listOverride, "text/plain"};
        }
        const QString path = target.mid(1);
        if (!files.contains(path))
            return HttpFixture::Reply{404, "no such file", "text/plain"};
        HttpFixture::Reply reply{200, files.value(path), "application/octet-stream"};
        if (path == stalling)
            reply.stallAt = reply.body.size() / 2;
        return reply;
    }};
};

struct Watcher
{
    explicit Watcher(UpdateFlow &flow)
    {
        QObject::connect(&flow, &UpdateFlow::installTextChanged, [this](const QString &t) { installTexts << t; });
        QObject::connect(&flow, &UpdateFlow::installSubTextChanged, [this](const QString &t) { subTexts << t; });
        QObject::connect(&flow, &UpdateFlow::progressVal1,
                         [this](double now, double max) { bar1 << u"%1/%2"_s.arg(now).arg(max); });
    }
    QStringList installTexts;
    QStringList subTexts;
    QStringList bar1;
};

void writeFile(const QString &path, const QByteArray &bytes, time_t when = 0)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (when) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
    }
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

time_t listed(const QString &stamp)
{
    return time_t(UpdateList::stampTime(stamp)->toSecsSinceEpoch());
}

// A small release: two files, their list, and keys to sign it with.
struct Release
{
    Release()
    {
        const auto pair = UpdateSignature::generateKeyPair();
        const auto other = UpdateSignature::generateKeyPair();
        if (!pair || !other)
            qFatal("no key pair could be made");
        key = *pair;
        otherKey = *other;
    }
    QByteArray body() const { return "2\na.txt\n" + kNew.toUtf8() + "\nsub\\b.txt\n" + kNew.toUtf8() + '\n'; }
    QList<QByteArray> hashes() const { return {UpdateSignature::sha256(a), UpdateSignature::sha256(b)}; }
    QByteArray signedBy(const QByteArray &secretKey) const
    {
        return UpdateSignature::signList(body(), hashes(), secretKey);
    }
    QString publicKey() const { return QString::fromLatin1(key.publicKey.toBase64()); }

    QByteArray a = "alpha";
    QByteArray b = "beta";
    UpdateSignature::KeyPair key;
    UpdateSignature::KeyPair otherKey;
};

const Release &release()
{
    static const Release r;
    return r;
}

// An installation with an old "a.txt" and client, and a service that sends `list` and `files`.
struct Installation
{
    Installation(const QByteArray &list, const QHash<QString, QByteArray> &files)
    {
        writeFile(install.filePath(u"a.txt"_s), "old a", listed(kOld));
        writeFile(install.filePath(u"velko"_s), "client", listed(kOld));
        service.listOverride = list;
        service.files = files;
    }
    QTemporaryDir install;
    Service service;
    RecordingDesktop desktop;
    UpdateFlow flow{desktop, service.web.baseUrl(), install.path()};
};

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
    QList<QByteArray> lines = list.split('\n');
    change(lines);
    return lines.join('\n');
}

} // namespace

class TstUpdateFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tamperedSignedListIsRefused_data();
    void tamperedSignedListIsRefused();
    void listedHashesDecideWhichFilesAreKept_data();
    void listedHashesDecideWhichFilesAreKept();
    void bringsTheFolderUpToDate();
    void currentFolderDownloadsNothing();
    void brokenListStillStartsTheClient_data();
    void brokenListStillStartsTheClient();
    void silentServerFailsTheFileAndGoesOn();
    void unwritableFolderSaysSoAndEnds();
};

void TstUpdateFlow::tamperedSignedListIsRefused_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("key"); // empty: the release's own
    QTest::addColumn<bool>("listFetched");

    const Release &r = release();
    const QByteArray good = r.signedBy(r.key.secretKey);
    const QByteArray hashA = UpdateSignature::sha256(r.a).toHex();
    const auto signatureOf = [](const QByteArray &list) {
        return list.mid(list.lastIndexOf("ed25519:"));
    };
    QTest::newRow("path changed") << replacedOnce(good, "a.txt", "c.txt") << QString() << true;
    QTest::newRow("path escapes") << replacedOnce(good, "a.txt", "..\\a.txt") << QString() << true;
    QTest::newRow("time changed") << replacedOnce(good, kNew.toUtf8(), kOld.toUtf8()) << QString() << true;
    QTest::newRow("hash changed") << replacedOnce(good, hashA, UpdateSignature::sha256("other").toHex()) << QString()
                                  << true;
    QTest::newRow("count changed") << replacedOnce(good, "2\n", "1\n") << QString() << true;
    QTest::newRow("entry added") << withLines(good, [](QList<QByteArray> &l) {
        l[0] = "3";
        l.insert(5, "c.txt");
        l.insert(6, kNew.toUtf8());
    }) << QString() << true;
    QTest::newRow("line added before the hashes")
        << withLines(good, [](QList<QByteArray> &l) { l.insert(5, "extra"); }) << QString() << true;
    QTest::newRow("hash line removed") << withLines(good, [](QList<QByteArray> &l) { l.removeAt(6); }) << QString()
                                       << true;
    QTest::newRow("line ends changed to CR LF") << QByteArray(good).replace("\n", "\r\n") << QString() << true;
    QTest::newRow("signature cut") << good.left(good.size() - 12) + '\n' << QString() << true;
    QTest::newRow("signature line gone") << good.left(good.lastIndexOf("ed25519:")) << QString() << true;
    QTest::newRow("signature of another list swapped in")
        << good.left(good.lastIndexOf("ed25519:")) +
               signatureOf(UpdateSignature::signList("1\nx\n" + kNew.toUtf8() + '\n', {UpdateSignature::sha256("x")},
                                                     r.key.secretKey))
        << QString() << true;
    QTest::newRow("signed by another key") << r.signedBy(r.otherKey.secretKey) << QString() << true;
    QTest::newRow("hashes but no signature")
        << UpdateSignature::signList(r.body(), r.hashes(), {}) << QString() << true;
    QTest::newRow("no trailer at all") << r.body() << QString() << true;
    QTest::newRow("empty list") << QByteArray("\n") << QString() << true;
    QTest::newRow("key not base64") << good << u"not a key!"_s << false;
    QTest::newRow("key of 31 bytes") << good << QString::fromLatin1(QByteArray(31, 'k').toBase64()) << false;
    QTest::newRow("key of 33 bytes") << good << QString::fromLatin1(QByteArray(33, 'k').toBase64()) << false;
}

void TstUpdateFlow::tamperedSignedListIsRefused()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, key);
    QFETCH(bool, listFetched);
    const Release &r = release();
    Installation f(list, {{u"a.txt"_s, r.a}, {u"sub/b.txt"_s, r.b}, {u"c.txt"_s, "c"}, {u"x"_s, "x"}});
    auto &[install, service, desktop, flow] = f;
    flow.setUpdatePublicKey(key.isEmpty() ? r.publicKey() : key);
    flow.run();

    // One box says why, nothing is fetched but the list, nothing changes, and the client is not
    // started: it would only find itself old and start the updater again.
    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(desktop.boxes[0].text, listFetched ? UpdateFlow::unsignedListText() : UpdateFlow::badKeyText());
    QCOMPARE(service.web.requests(), listFetched ? QStringList{u"/update.php?mode=install"_s} : QStringList{});
    QCOMPARE(desktop.endCalls, 1);
    QVERIFY(desktop.processes.isEmpty());
    QCOMPARE(readAll(install.filePath(u"a.txt"_s)), QByteArray("old a"));
    QCOMPARE(UpdateList::localStamp(install.filePath(u"a.txt"_s)), kOld);
    QCOMPARE(QDir(install.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{u"a.txt"_s, u"velko"_s}));
}

void TstUpdateFlow::listedHashesDecideWhichFilesAreKept_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("servedA"); // what the server sends for a.txt
    QTest::addColumn<bool>("aReplaced");

    const Release &r = release();
    const QByteArray good = r.signedBy(r.key.secretKey);
    QTest::newRow("signed, intact") << true << good << r.a << true;
    QTest::newRow("signed, file changed after signing") << true << good << QByteArray("alphX") << false;
    QTest::newRow("signed, file cut short after signing") << true << good << QByteArray("alph") << false;
    QTest::newRow("no key, signed list") << false << good << r.a << true;
    QTest::newRow("no key, file changed after signing") << false << good << QByteArray("alphX") << false;
    QList<QByteArray> wrong = r.hashes();
    wrong[0] = UpdateSignature::sha256("other");
    QTest::newRow("no key, wrong listed hash")
        << false << UpdateSignature::signList(r.body(), wrong, {}) << r.a << false;
    QTest::newRow("no key, only the first hash listed")
        << false << UpdateSignature::signList(r.body(), {wrong[0]}, {}) << r.a << false;
}

void TstUpdateFlow::listedHashesDecideWhichFilesAreKept()
{
    QFETCH(bool, withKey);
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, servedA);
    QFETCH(bool, aReplaced);
    const Release &r = release();
    Installation f(list, {{u"a.txt"_s, servedA}, {u"sub/b.txt"_s, r.b}});
    auto &[install, service, desktop, flow] = f;
    if (withKey)
        flow.setUpdatePublicKey(r.publicKey());
    QList<long> codes;
    connect(&flow.downLoad(), &DownLoad::DLECode, this, [&codes](long code) { codes << code; });
    flow.run();

    QVERIFY(desktop.boxes.isEmpty());
    QCOMPARE(service.web.requests(), (QStringList{u"/update.php?mode=install"_s, u"/a.txt"_s, u"/sub/b.txt"_s}));
    // A file that is not the listed one never replaces the old one, keeps its old time (so the
    // next run fetches it again) and is reported as a failed download.
    QCOMPARE(readAll(install.filePath(u"a.txt"_s)), aReplaced ? r.a : QByteArray("old a"));
    QCOMPARE(UpdateList::localStamp(install.filePath(u"a.txt"_s)), aReplaced ? kNew : kOld);
    QCOMPARE(codes, aReplaced ? QList<long>{} : QList<long>{DownLoad::ErrorReceiving});
    QCOMPARE(readAll(install.filePath(u"sub/b.txt"_s)), r.b);
    QCOMPARE(UpdateList::localStamp(install.filePath(u"sub/b.txt"_s)), kNew);
    QCOMPARE(QDir(install.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{u"a.txt"_s, u"velko"_s}));
    QCOMPARE(desktop.processes.size(), 1);
    QCOMPARE(desktop.endCalls, 1);
}

void TstUpdateFlow::bringsTheFolderUpToDate()
{
    QTemporaryDir install;
    QTemporaryDir outside;
    const QString root = install.path();
    writeFile(root + u"/velko"_s, "#!/bin/sh\nold client\n", listed(kOld));
    QVERIFY(QFile::setPermissions(root + u"/velko"_s, QFileDevice::Permissions(0x7755)));
    writeFile(root + u"/same.txt"_s, "unchanged", listed(kNew));
    writeFile(root + u"/gone.txt"_s, "kept when the server fails", listed(kOld));
    QVERIFY(QFile::link(outside.path(), root + u"/link"_s));

    Service service;
    service.lines = {u"velko"_s,
                     kNew,
                     u"Street\\C\\body\\1.bmp"_s,
                     kNew,
                     u"same.txt"_s,
                     kNew,
                     u"..\\escape.txt"_s,
                     kNew,
                     u"link\\x.txt"_s,
                     kNew,
                     u"gone.txt"_s,
                     kNew,
                     u"한글 이름.txt"_s,
                     kNew};
    service.files = {{u"velko"_s, "#!/bin/sh\nnew client\n"},
                     {u"Street/C/body/1.bmp"_s, "BM picture"},
                     {u"same.txt"_s, "must not be fetched"},
                     {u"escape.txt"_s, "must not be fetched"},
                     {u"link/x.txt"_s, "must not be fetched"},
                     {u"%ED%95%9C%EA%B8%80%20%EC%9D%B4%EB%A6%84.txt"_s, "named in Korean"}};

    RecordingDesktop desktop;
    UpdateFlow flow(desktop, service.web.baseUrl(), root);
    Watcher watch(flow);
    flow.run();

    // The list first, then only the changed files, in list order; nothing outside is asked for.
    QCOMPARE(service.web.requests(), (QStringList{u"/update.php?mode=install"_s, u"/velko"_s, u"/Street/C/body/1.bmp"_s,
                                                  u"/gone.txt"_s, u"/%ED%95%9C%EA%B8%80%20%EC%9D%B4%EB%A6%84.txt"_s}));
    QCOMPARE(readAll(root + u"/velko"_s), QByteArray("#!/bin/sh\nnew client\n"));
    QVERIFY(QFile::permissions(root + u"/velko"_s) & QFileDevice::ExeOwner);
    QCOMPARE(readAll(root + u"/Street/C/body/1.bmp"_s), QByteArray("BM picture"));
    QCOMPARE(readAll(root + u"/한글 이름.txt"_s), QByteArray("named in Korean"));
    // Downloaded files carry the server's time; a failed one keeps its old content and old time.
    for (const QString &name : {u"velko"_s, u"Street/C/body/1.bmp"_s, u"same.txt"_s, u"한글 이름.txt"_s})
        QCOMPARE(UpdateList::localStamp(root + u'/' + name), kNew);
    QCOMPARE(readAll(root + u"/gone.txt"_s), QByteArray("kept when the server fails"));
    QCOMPARE(UpdateList::localStamp(root + u"/gone.txt"_s), kOld);
    QVERIFY(QDir(outside.path()).isEmpty());
    QVERIFY(!QFileInfo::exists(QFileInfo(root).dir().filePath(u"escape.txt"_s)));

    QCOMPARE(watch.installTexts,
             (QStringList{UpdateFlow::checkingText(), UpdateFlow::updatingText(), UpdateFlow::updatingText(),
                          UpdateFlow::updatingText(), UpdateFlow::updatingText(), UpdateFlow::completedText()}));
    QCOMPARE(watch.bar1, (QStringList{u"1/14"_s, u"3/14"_s, u"5/14"_s, u"7/14"_s, u"9/14"_s, u"11/14"_s, u"13/14"_s}));
    QCOMPARE(watch.subTexts.first(), u"velko"_s);
    QCOMPARE(watch.subTexts.last(), UpdateFlow::TitleText());
    // The client is started once, and the updater ends.
    QCOMPARE(desktop.processes, QList<QStringList>{{root + u"/velko"_s}});
    QCOMPARE(desktop.endCalls, 1);
    QVERIFY(desktop.boxes.isEmpty());
    // No temporary file stays behind.
    QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden),
             (QStringList{u"gone.txt"_s, u"same.txt"_s, u"velko"_s, u"한글 이름.txt"_s}));

    // The flow runs once.
    flow.run();
    QCOMPARE(service.web.requests().size(), 5);
    QCOMPARE(desktop.processes.size(), 1);
}

void TstUpdateFlow::currentFolderDownloadsNothing()
{
    QTemporaryDir install;
    writeFile(install.filePath(u"a.txt"_s), "a", listed(kNew));
    writeFile(install.filePath(u"b/c.txt"_s), "c", listed(kOld));
    writeFile(install.filePath(u"velko"_s), "client", listed(kNew));
    Service service;
    service.lines = {u"a.txt"_s, kNew, u"b\\c.txt"_s, kOld, u"velko"_s, kNew};
    RecordingDesktop desktop;
    UpdateFlow flow(desktop, service.web.baseUrl(), install.path());
    Watcher watch(flow);
    flow.run();
    QCOMPARE(service.web.requests(), QStringList{u"/update.php?mode=install"_s});
    QCOMPARE(watch.installTexts, (QStringList{UpdateFlow::checkingText(), UpdateFlow::completedText()}));
    QCOMPARE(watch.bar1, (QStringList{u"1/6"_s, u"3/6"_s, u"5/6"_s}));
    QCOMPARE(desktop.processes.size(), 1);
}

void TstUpdateFlow::brokenListStillStartsTheClient_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("withKey");
    QTest::newRow("server error") << 500 << QByteArray("1\na.txt\n2024-05-06 07:08:09\n") << false;
    // No list came at all: nothing is changed, so nothing needs refusing.
    QTest::newRow("server error, key set") << 500 << QByteArray("1\na.txt\n2024-05-06 07:08:09\n") << true;
    QTest::newRow("count not a number") << 200 << QByteArray("one\na.txt\n2024-05-06 07:08:09\n") << false;
    QTest::newRow("empty") << 200 << QByteArray(" ") << false;
}

void TstUpdateFlow::brokenListStillStartsTheClient()
{
    QFETCH(int, status);
    QFETCH(QByteArray, list);
    QFETCH(bool, withKey);
    QTemporaryDir install;
    writeFile(install.filePath(u"velko"_s), "client");
    Service service;
    service.listStatus = status;
    service.listOverride = list;
    RecordingDesktop desktop;
    UpdateFlow flow(desktop, service.web.baseUrl(), install.path());
    if (withKey)
        flow.setUpdatePublicKey(release().publicKey());
    Watcher watch(flow);
    flow.run();
    QCOMPARE(service.web.requests().size(), 1);
    QCOMPARE(watch.installTexts.last(), UpdateFlow::completedText());
    QVERIFY(watch.bar1.isEmpty());
    QCOMPARE(desktop.processes.size(), 1);
    QCOMPARE(desktop.endCalls, 1);
    QVERIFY(desktop.boxes.isEmpty());
}

void TstUpdateFlow::silentServerFailsTheFileAndGoesOn()
{
    QTemporaryDir install;
    writeFile(install.filePath(u"velko"_s), "client", listed(kNew));
    writeFile(install.filePath(u"big.dat"_s), "old big", listed(kOld));
    Service service;
    service.lines = {u"big.dat"_s, kNew, u"next.txt"_s, kNew};
    service.files = {{u"big.dat"_s, QByteArray(100000, 'x')}, {u"next.txt"_s, "next"}};
    service.stalling = u"big.dat"_s;
    RecordingDesktop desktop;
    UpdateFlow flow(desktop, service.web.baseUrl(), install.path());
    flow.downLoad().setTimeout(300ms);
    flow.run();
    QCOMPARE(readAll(install.filePath(u"big.dat"_s)), QByteArray("old big"));
    QCOMPARE(UpdateList::localStamp(install.filePath(u"big.dat"_s)), kOld);
    QCOMPARE(readAll(install.filePath(u"next.txt"_s)), QByteArray("next"));
    QCOMPARE(desktop.processes.size(), 1);
}

void TstUpdateFlow::unwritableFolderSaysSoAndEnds()
{
    // Not even the superuser may make files here.
    const QString folder = u"/proc/self"_s;
    QFile probe(folder + u"/velko-probe"_s);
    if (probe.open(QIODevice::WriteOnly))
        QSKIP("the folder used for this test is writable here");
    Service service;
    service.lines = {u"velko-update-test.txt"_s, kNew};
    service.files = {{u"velko-update-test.txt"_s, "x"}};
    RecordingDesktop desktop;
    UpdateFlow flow(desktop, service.web.baseUrl(), folder);
    flow.run();
    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(desktop.boxes[0].text, UpdateFlow::notWritableText(folder));
    QCOMPARE(desktop.endCalls, 1);
    QVERIFY(desktop.processes.isEmpty()); // the client would only find itself old again
    QCOMPARE(service.web.requests(), QStringList{u"/update.php?mode=install"_s});
}

QTEST_MAIN(TstUpdateFlow)
#include "tst_updateflow.moc"
