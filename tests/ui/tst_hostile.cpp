// The real client, wired as main wires it, against a chat server that sends what no friendly
// server would. In every case the client must keep its event loop turning (a test timer keeps
// ticking), keep running or end exactly as it should, and open nothing outside its Street/ tree.
#include "chatlog.h"
#include "codepage.h"
#include "wiredclient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kMiB = qsizetype(1) << 20;
// The longest the test's timer may wait for its next tick while a case runs. The whole block of
// a case is handled between two ticks at most a few times; a client that stops reading its socket
// or loops over 1 MiB texts per element shows as a far longer gap. A sanitized build runs several
// times slower and maps fresh pages for every large picture, so there the figure only catches a
// loop that never returns; the plain build holds the client to the real one.
#ifdef VELKO_SANITIZED
constexpr qint64 kMaxTickGapMs = 60000;
#else
constexpr qint64 kMaxTickGapMs = 1500;
#endif

// Files beside the Street/ tree that a hostile field might reach: the extensions the client adds
// to server names, and a folder standing for a body.
const QStringList kCanaries = {u"canary.map"_s, u"canary.zvs"_s, u"canary.rms"_s,
                               u"canary.mid"_s, u"canary"_s,     u"canary/0.zvs"_s};

void writeTree(const QString &root)
{
    QDir(root).mkpath(u"Street/M"_s);
    QDir(root).mkpath(u"Street/C/1"_s);
    QDir(root).mkpath(u"Street/I"_s);
    QDir(root).mkpath(u"canary"_s);
    QImage map(809, 433, QImage::Format_RGB32);
    map.fill(QColor(30, 60, 200));
    map.save(root + u"/Street/M/12.map"_s, "BMP");
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    picture.save(root + u"/Street/C/1/0.zvs"_s, "BMP");
    picture.save(root + u"/Street/I/9.zvs"_s, "BMP");
    // Valid pictures, so a client that strayed would really read them.
    for (const QString &canary : kCanaries)
        if (canary != u"canary")
            map.save(root + u'/' + canary, "BMP");
}

// Opening or reading any of the canaries, seen by the kernel.
class CanaryWatch
{
public:
    explicit CanaryWatch(const QString &root) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString &canary : kCanaries)
            if (m_fd >= 0 &&
                inotify_add_watch(m_fd, QFile::encodeName(root + u'/' + canary).constData(), IN_OPEN | IN_ACCESS) >= 0)
                ++m_watches;
    }
    ~CanaryWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isWatching() const { return m_watches == kCanaries.size(); }
    // Events since the last call.
    int touches()
    {
        int events = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return events;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & (IN_OPEN | IN_ACCESS))
                    ++events;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }

private:
    int m_fd;
    qsizetype m_watches = 0;
};

// A timer of the test's own, ticking on the client's event loop for the whole case.
class Ticker
{
public:
    Ticker()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestGap = std::max(m_longestGap, m_clock.restart());
            ++m_ticks;
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestGap() const { return std::max(m_longestGap, m_clock.elapsed()); }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longestGap = 0;
    int m_ticks = 0;
};

// Everything main wires, with the effects a test cannot watch recorded instead, over a tree with
// canaries beside it.
struct Client : TemporaryTree, WiredClient
{
    Client() : WiredClient(tree.path())
    {
        writeTree(tree.path());
        state.musicOn = true;
        state.soundOn = 1;
    }

    bool connect() { return connectTo(chat); }

    // A counter caption the client shows once it has read this far. Seven copies: a message cut
    // short by the block before it takes at most twelve of their elements as its fields.
    QByteArray mark()
    {
        m_mark = u"#%1"_s.arg(++m_served);
        return CodePage::encode(QString(u"\r\n$Bn\r\n"_s + m_mark)).repeated(7);
    }
    bool reached(int timeoutMs = 30000)
    {
        return QTest::qWaitFor(
            [&] {
                return desktop.programEnded() || (navgtr.counterLabel()->text() == m_mark && !drawEngine.isPending());
            },
            timeoutMs);
    }
    // Sends raw bytes and waits until the client has handled them and painted.
    bool serve(const QByteArray &bytes)
    {
        chat.send(bytes + mark());
        return reached();
    }

    // From here on the canaries are watched and the test's timer ticks.
    bool startWatching()
    {
        watch = std::make_unique<CanaryWatch>(tree.path());
        ticker = std::make_unique<Ticker>();
        return watch->isWatching();
    }

    // Every local file the client gave to its sound and music players.
    QStringList playedFiles() const
    {
        QStringList files = sounds.played;
        for (const QString &call : music.calls) {
            if (!call.startsWith(u"url "))
                continue;
            const QString url = call.mid(4);
            if (!url.isEmpty() && !url.startsWith(u"http://") && !url.startsWith(u"https://"))
                files << url;
        }
        return files;
    }

    ScriptedServer chat;
    std::unique_ptr<CanaryWatch> watch;
    std::unique_ptr<Ticker> ticker;

private:
    QString m_mark;
    int m_served = 0;
};

// The server's messages with their field counts, as the client knows them.
struct Shape
{
    const char *keyword;
    int fields;
};
constexpr Shape kServerMessages[] = {
    {"$LoginFail", 0}, {"$Login", 0},   {"$Map", 5},  {"$Bgm", 1},   {"$Eft", 1},     {"$Sound", 1}, {"$Enter", 1},
    {"$Bn", 1},        {"$Avatar", 12}, {"$Item", 5}, {"$cItem", 1}, {"$cAvatar", 1}, {"$Flash", 0}, {"$Talk", 3},
};

QByteArray message(const char *keyword, const QList<QByteArray> &fields)
{
    QByteArray out = QByteArray("\r\n") + keyword;
    for (const QByteArray &f : fields)
        out += "\r\n" + f;
    return out;
}

// Every server message, each with its fields made by `field(keyword, n)`, and `count(fields)` of
// them sent.
QByteArray everyMessage(
    const std::function<QByteArray(const char *, int)> &field,
    const std::function<int(int)> &count = [](int n) { return n; })
{
    QByteArray out;
    for (const Shape &shape : kServerMessages) {
        QList<QByteArray> fields;
        for (int n = 1; n <= count(shape.fields); ++n)
            fields << field(shape.keyword, n);
        out += message(shape.keyword, fields);
    }
    return out;
}

// A plausible field, so that only the field under test is hostile.
QByteArray usual(const char *keyword, int n)
{
    const QByteArray k(keyword);
    if (k == "$Avatar")
        return QList<QByteArray>{"3", "kim", "3", "3000", "4000", "1", "a", "b", "c", "d", "e", "1"}.value(n - 1);
    if (k == "$Item")
        return QList<QByteArray>{"5", "9", "rose", "6000", "2000"}.value(n - 1);
    if (k == "$Map")
        return QList<QByteArray>{"12", "street", "001", "1", "1"}.value(n - 1);
    if (k == "$Talk")
        return QList<QByteArray>{"255", "kim", "hello"}.value(n - 1);
    return "1";
}

// Where a number of a message is a slot.
bool isSlot(const char *keyword, int n)
{
    const QByteArray k(keyword);
    return n == 1 && (k == "$Avatar" || k == "$Item" || k == "$cItem" || k == "$cAvatar");
}

// What the scanner made of a stream, message by message.
struct Scanned
{
    Wire::Kind kind;
    QStringList fields;
    bool operator==(const Scanned &) const = default;
};

QList<Scanned> scan(const QList<QByteArrayView> &arrivals)
{
    CodePage::StreamDecoder decoder;
    Wire::Scanner scanner;
    QList<Scanned> out;
    const auto take = [&](const Wire::ScannedBlock &block) {
        for (const Wire::Message &m : block.messages) {
            Scanned s{m.kind, {}};
            for (int n = 1; n <= int(m.fieldCount); ++n)
                s.fields << block.field(m, n)->toString();
            out << s;
        }
    };
    for (const QByteArrayView arrival : arrivals)
        take(scanner.feed(decoder.decode(arrival)));
    take(scanner.flush());
    return out;
}

// A stream the local service sent to a logged-in user while its regulars walked and talked,
// recorded once: login, street, avatars, items, talk in code page 949.
QByteArray recordedStream()
{
    QFile file(QStringLiteral(VELKO_STREAM_FIXTURE));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where each complete message's last field lies in the decoded stream: [start, end).
QList<std::pair<qsizetype, qsizetype>> lastFields(const QString &text)
{
    Wire::Scanner scanner;
    const Wire::ScannedBlock block = scanner.feed(text);
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (const Wire::Message &m : block.messages) {
        if (m.fieldCount == 0)
            continue;
        const QStringView last = *block.field(m, int(m.fieldCount));
        const qsizetype start = last.data() - block.text.constData();
        spans.append({start, start + last.size()});
    }
    return spans;
}

// Characters the client has after the first `cut` bytes: a character cut in two waits for its rest.
qsizetype charactersBefore(QByteArrayView stream, qsizetype cut)
{
    CodePage::StreamDecoder decoder;
    return decoder.decode(stream.first(cut)).size();
}

bool inside(const std::pair<qsizetype, qsizetype> &span, qsizetype at)
{
    return span.first < at && at < span.second;
}

// What the street and the log show, as text.
QString snapshot(Client &c)
{
    QStringList out{c.world.map_no(), c.world.map_name()};
    for (int k = 0; k <= c.world.avatar_last_no(); ++k) {
        const AvatarSlot &a = c.world.avatar(k);
        if (a.present())
            out << QStringList{QString::number(k),
                               a.name,
                               a.level,
                               a.x,
                               a.y,
                               a.body,
                               QStringList(a.layers.begin(), a.layers.end()).join(u','),
                               a.stand,
                               a.bubbleLine1,
                               a.bubbleLine2}
                       .join(u'|');
    }
    for (int k = 0; k <= c.world.item_last_no(); ++k) {
        const ItemSlot &i = c.world.item(k);
        if (i.present())
            out << QStringList{QString::number(k), i.img, i.title, i.x, i.y}.join(u'|');
    }
    out << c.navgtr.gameChat()->toPlainText();
    return out.join(u'\n');
}

} // namespace

class TstHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostileMessages_data();
    void hostileMessages();
    void namesNeverLeaveTheTree();
    void tenThousandAndOneLooks();
    void mapChangeEveryMillisecond();
    void floodWhileAMessageBoxIsOpen();
    void everyCutOfARecordedStream();
    void cutStreamThroughTheClient_data();
    void cutStreamThroughTheClient();

private:
    // The checks every case ends with.
    static void verifyHealthy(Client &c);
};

void TstHostile::verifyHealthy(Client &c)
{
    const Ticker &ticker = *c.ticker;
    QVERIFY2(ticker.longestGap() <= kMaxTickGapMs,
             qPrintable(u"the event loop stood still for %1 ms"_s.arg(ticker.longestGap())));
    QVERIFY(ticker.ticks() > 0);
    QCOMPARE(c.watch->touches(), 0);
    const QString street = QDir::cleanPath(c.tree.path() + u"/Street"_s) + u'/';
    for (const QString &file : c.playedFiles())
        QVERIFY2(QDir::cleanPath(file).startsWith(street), qPrintable(file));
    QVERIFY(c.world.avatar_last_no() <= 10000 && c.world.item_last_no() <= 10000);
}

void TstHostile::hostileMessages_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("serverCloses");

    const auto all = [](const std::function<QByteArray(const char *, int)> &field) {
        return everyMessage(field);
    };
    QTest::newRow("fields missing") << everyMessage(usual, [](int n) { return n / 2; }) << false;
    QTest::newRow("fields empty") << all([](const char *, int) -> QByteArray { return QByteArray(); }) << false;
    QTest::newRow("fields of 1 MiB") << all([](const char *, int n) -> QByteArray {
        return QByteArray(kMiB, char('0' + n));
    }) << false;
    QTest::newRow("1 MiB of Hangul in a talk")
        << message("$Talk", {"255", "kim", CodePage::encode(u"가"_s).repeated(kMiB / 2)}) << false;
    QTest::newRow("NUL bytes") << all([](const char *k, int n) -> QByteArray {
        return usual(k, n).insert(1, '\0') + '\0';
    }) << false;
    QTest::newRow("invalid code page 949: lone lead bytes")
        << all([](const char *k, int n) -> QByteArray { return usual(k, n) + "\xb0"; }) << false;
    QTest::newRow("invalid code page 949: bytes no table holds")
        << all([](const char *k, int n) -> QByteArray { return "\xff\x80" + usual(k, n) + "\xc9\x0d\xfe"; }) << false;
    for (const char *slot : {"-1", "10001", "65536", "99999999999", "abc", "1e308", "nan", "-0", "0x10"})
        QTest::newRow(qPrintable(u"slot "_s + QLatin1StringView(slot)))
            << all([slot](const char *k, int n) -> QByteArray { return isSlot(k, n) ? QByteArray(slot) : usual(k, n); })
            << false;
    QTest::newRow("positions 1e308 and nan") << all([](const char *k, int n) -> QByteArray {
        const QByteArray key(k);
        if ((key == "$Avatar" && (n == 4 || n == 5)) || (key == "$Item" && (n == 4 || n == 5)))
            return QByteArray(n == 4 ? "1e308" : "nan");
        return usual(k, n);
    }) << false;
    QTest::newRow("rich text in every field")
        << all([](const char *, int) -> QByteArray { return QByteArray("<img src=\"canary.zvs\"><b>x</b>"); }) << false;
    QTest::newRow("the server closes after a hostile block")
        << all([](const char *, int n) -> QByteArray { return QByteArray(n * 1000, '\xb0'); }) << true;
}

void TstHostile::hostileMessages()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, serverCloses);
    Client c;
    QVERIFY(c.connect());
    QVERIFY(c.startWatching());

    if (serverCloses) {
        c.chat.send(block);
        c.chat.client()->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(c.desktop.endCalls, 1, 30000);
        // Ended exactly as a lost connection ends: one box, one end, nothing after.
        QCOMPARE(c.desktop.boxes.last().text, u"서버와 연결이 끊어졌습니다."_s);
        QTest::qWait(100);
        QCOMPARE(c.desktop.endCalls, 1);
    } else {
        QVERIFY(c.serve(block));
        QCOMPARE(c.desktop.endCalls, 0);
        // Still listening: a plain avatar after the storm is drawn.
        QVERIFY(c.serve(message("$Avatar", {"7", "lee", "1", "3000", "4000", "1", "", "", "", "", "", "0"})));
        QVERIFY(c.world.avatar(7).present());
    }
    verifyHealthy(c);
}

void TstHostile::namesNeverLeaveTheTree()
{
    Client c;
    QVERIFY(c.connect());
    QVERIFY(c.startWatching());

    const QByteArray root = QFile::encodeName(c.tree.path());
    const QList<QByteArray> names = {"../canary",           "../../canary",         "../../../canary",
                                     "../../../../canary",  "..\\..\\canary",       "..\\..\\..\\canary",
                                     root + "/canary",      "/" + root + "/canary", "file://" + root + "/canary.mid",
                                     "canary/../../canary", "1/../../../canary",    "../canary/0"};
    QByteArray block;
    for (const QByteArray &name : names) {
        // The map's picture, music, sounds, the body and its layers, the item picture.
        block += message("$Map", {name, "x", name, "1", "1"});
        block += message("$Bgm", {name});
        block += message("$Map", {"12", "x", name.left(3), "1", "1"});
        block += message("$Eft", {name});
        block += message("$Sound", {name});
        block += message("$Avatar", {"3", "kim", "1", "3000", "4000", name, name, name, name, name, name, "1"});
        block += message("$Avatar", {"4", "lee", "1", "3000", "4000", "1", name, name, name, name, name, "1"});
        block += message("$Item", {"5", name, "x", "6000", "2000"});
        block += message("$Talk", {"255", "kim", "<img src=\"" + root + "/canary.zvs\">"});
        block += message("$Bn", {"<img src=\"" + root + "/canary.zvs\">"});
    }
    QVERIFY(c.serve(block));
    QCOMPARE(c.desktop.endCalls, 0);
    // What the street shows after this still comes from its own tree.
    QVERIFY(c.serve(message("$Map", {"12", "x", "001", "1", "1"})));
    QVERIFY(!c.world.background().isNull());
    verifyHealthy(c);
}

void TstHostile::tenThousandAndOneLooks()
{
    Client c;
    QVERIFY(c.connect());
    QVERIFY(c.startWatching());
    // Every slot, each avatar in a look of its own (names of layers that differ), sent in
    // arrivals of a few hundred messages as a busy server would.
    QByteArray batch;
    for (int slot = 0; slot <= 10000; ++slot) {
        const QByteArray n = QByteArray::number(slot);
        batch += message("$Avatar", {n, "u" + n, "1", QByteArray::number(300 + slot % 11000), "4000", "1", "a" + n,
                                     "b" + n, "c" + n, "d" + n, "e" + n, "0"});
        if (slot % 500 == 499 || slot == 10000) {
            c.chat.send(batch);
            batch.clear();
        }
    }
    QVERIFY(c.serve({}));
    QCOMPARE(c.world.avatar_last_no(), 10000);
    QVERIFY(c.world.avatar(0).present() && c.world.avatar(10000).present());
    QCOMPARE(c.world.avatar(9999).layers[4], u"e9999"_s);
    // A change of street clears them all.
    QVERIFY(c.serve(message("$Map", {"12", "x", "001", "1", "1"})));
    QVERIFY(!c.world.avatar(10000).present());
    QCOMPARE(c.desktop.endCalls, 0);
    verifyHealthy(c);
}

void TstHostile::mapChangeEveryMillisecond()
{
    Client c;
    QVERIFY(c.connect());
    QVERIFY(c.startWatching());
    QVERIFY(c.serve(message("$Avatar", {"3", "kim", "1", "3000", "4000", "1", "", "", "", "", "", "0"})));

    // One change per millisecond of the server's clock, however long the client takes over each.
    QTimer storm;
    storm.setInterval(1);
    QElapsedTimer clock;
    int sent = 0;
    QObject::connect(&storm, &QTimer::timeout, [&] {
        QByteArray burst;
        for (; sent < clock.elapsed(); ++sent)
            burst += message(
                "$Map", {QByteArray::number(12 + sent % 2), "street " + QByteArray::number(sent), "001", "1", "0"});
        c.chat.send(burst);
    });
    clock.start();
    storm.start();
    QTest::qWait(600);
    storm.stop();
    QVERIFY(sent >= 550);
    QVERIFY(c.serve(message("$Map", {"12", "last", "001", "1", "1"})));
    QCOMPARE(c.world.map_name(), u"last"_s);
    QVERIFY(!c.world.avatar(3).present());
    QVERIFY(!c.world.background().isNull());
    QCOMPARE(c.desktop.endCalls, 0);
    verifyHealthy(c);
}

void TstHostile::floodWhileAMessageBoxIsOpen()
{
    Client c;
    QVERIFY(c.connect());
    QVERIFY(c.startWatching());
    constexpr int kFlood = 20000;
    int ticksDuringBox = 0;
    qsizetype logLinesDuringBox = -1;
    // The box stays open for half a second of the user's reading, with the event loop running as
    // a modal box runs it, while the server floods the connection.
    c.desktop.onMessageBox = [&](const QString &) {
        const int before = c.ticker->ticks();
        QByteArray flood;
        for (int i = 0; i < kFlood; ++i)
            flood += message("$Talk", {"255", "kim", "line " + QByteArray::number(i)});
        c.chat.send(flood);
        QTest::qWait(500);
        ticksDuringBox = c.ticker->ticks() - before;
        logLinesDuringBox = c.navgtr.gameChat()->document()->blockCount();
    };
    const qsizetype linesBefore = c.navgtr.gameChat()->document()->blockCount();
    QVERIFY(c.serve(message("$LoginFail", {})));
    QVERIFY(c.serve({}));
    QCOMPARE(c.desktop.boxes.size(), 1);
    QVERIFY(ticksDuringBox > 10);
    // Nothing of the flood was handled inside the box; all of it after, in order.
    QCOMPARE(logLinesDuringBox, linesBefore);
    QVERIFY(c.navgtr.gameChat()->toPlainText().endsWith(u"line %1"_s.arg(kFlood - 1)));
    QCOMPARE(c.desktop.endCalls, 0);
    verifyHealthy(c);
}

void TstHostile::everyCutOfARecordedStream()
{
    const QByteArray stream = recordedStream();
    QVERIFY(stream.size() > 500);
    const QString text = CodePage::decode(stream);
    const QList<Scanned> whole = scan({stream});
    QVERIFY(whole.size() > 10);
    const auto spans = lastFields(text);

    int tolerated = 0;
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        const QByteArrayView bytes(stream);
        QList<Scanned> expected = whole;
        // A cut inside a message's last field leaves a field that looks complete: the message is
        // handled with what arrived, and the rest of the field is an element of its own.
        const qsizetype at = charactersBefore(bytes, cut);
        for (qsizetype m = 0, k = 0; m < whole.size(); ++m) {
            if (whole[m].fields.isEmpty())
                continue;
            const auto span = spans[k++];
            if (inside(span, at)) {
                expected[m].fields.last() = text.mid(span.first, at - span.first);
                ++tolerated;
            }
        }
        const QList<Scanned> got = scan({bytes.first(cut), bytes.sliced(cut)});
        if (got != expected)
            QFAIL(qPrintable(u"cut after byte %1 of %2 changes what is handled"_s.arg(cut).arg(stream.size())));
    }
    QVERIFY(tolerated < stream.size() / 2);
}

void TstHostile::cutStreamThroughTheClient_data()
{
    // Cuts by their place in the stream, as a share of its length: the real socket, the decoder's
    // carried byte and the scanner's held tail all take part.
    QTest::addColumn<int>("permille");
    for (int p : {3, 50, 111, 250, 333, 500, 617, 750, 889, 997})
        QTest::newRow(qPrintable(QString::number(p))) << p;
}

void TstHostile::cutStreamThroughTheClient()
{
    QFETCH(int, permille);
    const QByteArray stream = recordedStream();
    QVERIFY(!stream.isEmpty());

    Client uncut;
    QVERIFY(uncut.connect());
    QVERIFY(uncut.serve(stream));

    Client c;
    QVERIFY(c.connect());
    QVERIFY(c.startWatching());
    const qsizetype cut = stream.size() * permille / 1000;
    c.chat.send(stream.first(cut));
    QTest::qWait(30);
    QVERIFY(c.serve(stream.sliced(cut)));
    const QString a = snapshot(uncut);
    const QString b = snapshot(c);
    if (a != b) {
        // Only a cut inside a message's last field may differ, and only in that field.
        const auto spans = lastFields(CodePage::decode(stream));
        const qsizetype at = charactersBefore(stream, cut);
        const bool inLastField = std::any_of(spans.begin(), spans.end(), [at](auto span) { return inside(span, at); });
        QVERIFY2(inLastField, qPrintable(u"cut after byte %1"_s.arg(cut)));
    }
    verifyHealthy(c);
}

QTEST_MAIN(TstHostile)
#include "tst_hostile.moc"
