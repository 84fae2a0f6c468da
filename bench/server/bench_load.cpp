// The local service under a crowd: hundreds of chat clients on their own accounts log in at once and
// talk on one street while one of them floods it, web clients fetch the update list, others
// pipeline downloads they never read, dribble requests or sit silent, and a storm of wrong logins is
// checked with a fresh login behind it. Prints logins, messages lost, talk latency beside the same
// measure on the quiet service, the fresh login's wait and the service's memory, each beside its goal.
//
// bench_load [--clients N] [--seconds S]   (127.0.0.1 only; ends by itself within a few minutes)
#include "accounts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every account shares this password. The storm's logins send "wrong" instead.
constexpr auto kPassword = "bench-password";
// The clock starts in main before any timestamp is taken. Send and receive times in talk tokens
// come from this one clock.
QElapsedTimer g_clock;

// Microseconds since the clock started.
qint64 nowUs()
{
    return g_clock.nsecsElapsed() / 1000;
}

// Runs the event loop until `done` holds or the time is up.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    // Returns false on timeout. Several callers ignore that and just move on with whatever state
    // was reached.
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick; // wakes the wait below now and then, so the condition is looked at
    tick.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runFor(int ms)
{
    // The condition never holds, so this always runs events for the full time.
    runUntil([] { return false; }, ms);
}

// The vector is taken by value, so sorting leaves the caller's data alone. The index is min(n - 1,
// floor(p × n)), in microseconds. With 20 values, p = 0.5 picks index 10, p = 0.95 picks 19, and p
// = 1.0 is clamped to 19, the maximum.
double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return double(values[at]) / 1000.0; // microseconds to milliseconds
}

// Each part is preceded by CRLF, with none after the last. For example, {"$Login", "b0001", "x"}
// becomes "\r\n$Login\r\nb0001\r\nx".
QByteArray chatMessage(std::initializer_list<QByteArray> parts)
{
    QByteArray out;
    for (const QByteArray &part : parts)
        out += "\r\n" + part;
    return out;
}

// One chat user. Talk lines carry "T<sender>:<sent at, us>#", so every copy that arrives tells how
// long it travelled.
class Talker
{
public:
    // The latency vector is held by reference and must outlive the talker. The socket is the
    // connection's context, so the handler goes away with it.
    Talker(int index, std::vector<qint64> &latencies) : m_index(index), m_latencies(latencies)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { read(); });
    }

    // The send time is taken before the connection is made, so login time includes connecting. The
    // login is written at once, and the socket holds it until connected.
    void start(quint16 port, const QByteArray &id, const QByteArray &password)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_loginSent = nowUs();
        m_socket.write(chatMessage({"$Login", id, password}));
    }
    void talk()
    {
        m_socket.write(
            chatMessage({"$Talk", "T" + QByteArray::number(m_index) + ':' + QByteArray::number(nowUs()) + '#'}));
    }

    // A non-negative login time is what marks a successful login.
    bool loggedIn() const { return m_loginTook >= 0; }
    bool refused() const { return m_refused; }
    qint64 loginTook() const { return m_loginTook; }
    qint64 heard() const { return m_heard; }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    // Login replies are only looked at until one decides the outcome. A failure is checked first;
    // the success pattern needs CRLF right after "$Login", so "$LoginFail" is never taken for it.
    void read()
    {
        m_buffer += m_socket.readAll();
        if (!loggedIn() && !m_refused) {
            if (m_buffer.contains("\r\n$LoginFail"))
                m_refused = true;
            else if (m_buffer.contains("\r\n$Login\r\n"))
                m_loginTook = nowUs() - m_loginSent;
        }
        // By default the last 16 bytes are kept, more than the 9-byte talk marker, so a marker
        // split across two reads is found on the next one.
        qsizetype keep = std::max<qsizetype>(0, m_buffer.size() - 16);
        qsizetype pos = 0;
        for (;;) {
            const qsizetype at = m_buffer.indexOf("\r\n$Talk\r\n", pos);
            if (at < 0)
                break;
            // After the 9-byte marker, the token is expected at the start of the third
            // CRLF-separated field.
            const qsizetype name = m_buffer.indexOf("\r\n", at + 9);
            const qsizetype text = name < 0 ? -1 : m_buffer.indexOf("\r\n", name + 2);
            // The message is not complete yet, so everything from its marker is kept and scanned
            // again when more bytes arrive.
            if (text < 0) {
                keep = at;
                break;
            }
            pos = text + 2;
            if (pos >= m_buffer.size()) {
                keep = at;
                break;
            }
            // Lines without a token, such as the flooder's, are passed over. The scan goes on past
            // their fields.
            if (m_buffer[pos] != 'T')
                continue;
            const qsizetype end = m_buffer.indexOf('#', pos);
            if (end < 0) {
                keep = at;
                break;
            }
            const QByteArray token = m_buffer.mid(pos + 1, end - pos - 1);
            const qsizetype colon = token.indexOf(':');
            // Latency is receive time minus the send time carried after the colon.
            m_latencies.push_back(nowUs() - token.mid(colon + 1).toLongLong());
            ++m_heard;
            pos = end + 1;
            // Keeping at least up to the consumed token means it is never counted twice.
            keep = std::max(keep, pos);
        }
        m_buffer.remove(0, std::min(keep, m_buffer.size()));
    }

    int m_index;
    std::vector<qint64> &m_latencies;
    QTcpSocket m_socket;
    QByteArray m_buffer;
    qint64 m_loginSent = 0;
    qint64 m_loginTook = -1;
    bool m_refused = false;
    qint64 m_heard = 0;
};

// A web client on one kept-alive connection asking the same thing over and over.
class WebLoop
{
public:
    // One request is in flight at a time. Each full answer triggers the next request on the same
    // kept-alive connection.
    WebLoop(quint16 port, QByteArray target)
        : m_port(port), m_request("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { read(); });
        // Counts disconnects from the service.
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, [this] { ++m_dropped; });
    }
    void start()
    {
        m_socket.connectToHost(QHostAddress::LocalHost, m_port);
        ask();
    }
    void stop() { m_stopped = true; }
    int answered() const { return m_answered; }
    int dropped() const { return m_dropped; }
    const std::vector<qint64> &times() const { return m_times; }

private:
    void ask()
    {
        m_asked = nowUs();
        m_socket.write(m_request);
    }
    // The parse handles several responses in one read. m_length is -1 while a header is awaited,
    // and a header without Content-Length means an empty body. For example, "Content-Length: 120"
    // makes the loop wait for 120 body bytes before counting an answer and timing it.
    void read()
    {
        m_input += m_socket.readAll();
        for (;;) {
            if (m_length < 0) {
                const qsizetype split = m_input.indexOf("\r\n\r\n");
                if (split < 0)
                    return;
                static const QRegularExpression length(u"content-length:\\s*(\\d+)"_s,
                                                       QRegularExpression::CaseInsensitiveOption);
                const auto match = length.match(QString::fromLatin1(m_input.left(split)));
                m_length = match.hasMatch() ? match.captured(1).toLongLong() : 0;
                m_input.remove(0, split + 4);
            }
            if (m_input.size() < m_length)
                return;
            m_input.remove(0, m_length);
            m_length = -1;
            ++m_answered;
            m_times.push_back(nowUs() - m_asked);
            // After stop, an answer still in flight is counted, but no new request is sent.
            if (!m_stopped)
                ask();
        }
    }

    quint16 m_port;
    QByteArray m_request;
    QTcpSocket m_socket;
    QByteArray m_input;
    qint64 m_length = -1;
    qint64 m_asked = 0;
    int m_answered = 0;
    int m_dropped = 0;
    bool m_stopped = false;
    std::vector<qint64> m_times;
};

// Both figures are in MB.
struct Memory
{
    double rssMb = 0;
    double peakMb = 0;
};

// simplified collapses the padding, so the second word is the number. For example, "VmHWM:   51200
// kB" gives 50.0 MB. An unreadable file leaves both figures at 0.
Memory memoryOf(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    Memory m;
    if (!status.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto kb = [&] {
            return line.simplified().split(' ').value(1).toDouble() / 1024.0;
        };
        if (line.startsWith("VmRSS:"))
            m.rssMb = kb();
        else if (line.startsWith("VmHWM:"))
            m.peakMb = kb();
    }
    return m;
}

// Accounts "b0000" ... with one password; the stored key is the same for all, the checking cost
// per login is the real one.
bool writeAccounts(const QString &dataDir, int count)
{
    const QString stored = AccountStore::hashPassword(QString::fromLatin1(kPassword), AccountStore::Cost());
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        // Ids are zero-padded to four digits, e.g. 7 becomes "b0007"; the cap of 2002 accounts
        // keeps them at four digits.
        const QString id = u"b%1"_s.arg(i, 4, 10, QChar(u'0'));
        list.append(QJsonObject{{u"id"_s, id}, {u"name"_s, id}, {u"level"_s, 1}, {u"password"_s, stored}});
    }
    QDir().mkpath(dataDir);
    QFile file(dataDir + u"/accounts.json"_s);
    // Writing any bytes at all counts as success.
    return file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(QJsonObject{{u"accounts"_s, list}}).toJson()) > 0;
}

QByteArray accountId(int i)
{
    return u"b%1"_s.arg(i, 4, 10, QChar(u'0')).toLatin1();
}

const char *verdict(bool ok)
{
    return ok ? "met" : "MISSED";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    g_clock.start();
    int clients = 300;
    int seconds = 20;
    const QStringList args = QCoreApplication::arguments();
    // Flags are read in flag-value pairs, and an unknown flag is skipped with its value. Values
    // are clamped, so --clients 5000 runs 2000.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--clients")
            clients = std::clamp(args[i + 1].toInt(), 2, 2000);
        else if (args[i] == u"--seconds")
            seconds = std::clamp(args[i + 1].toInt(), 2, 120);
    }
    // Whatever happens, the run ends.
    QTimer::singleShot(std::chrono::seconds(seconds + 150), [] {
        std::printf("bench_load: out of time\n");
        std::exit(1);
    });

    QTemporaryDir dir;
    // Accounts 0 to clients - 1 are the crowd, and the two after them are the spare and the
    // flooder, hence clients + 2 accounts.
    const int spare = clients;       // logs in behind the storm of wrong logins
    const int flooder = clients + 1; // floods the street
    if (!dir.isValid() || !writeAccounts(dir.filePath(u"data"_s), clients + 2)) {
        std::printf("bench_load: cannot write the accounts\n");
        return 1;
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the service pick its ports. The connection limit of clients + 400 leaves room
    // for the roughly 150 extra sockets opened below.
    server.start(QString::fromUtf8(VELKO_SERVER_PATH),
                 {u"--web-port"_s, u"0"_s, u"--chat-port"_s, u"0"_s, u"--data"_s, dir.filePath(u"data"_s),
                  u"--max-connections"_s, QString::number(clients + 400)});
    QByteArray ready;
    // Waits for the first full stdout line; the ports are read from it as "chat=N" and "web=N".
    if (!runUntil(
            [&] {
                ready += server.readAllStandardOutput();
                return ready.contains('\n');
            },
            20000)) {
        std::printf("bench_load: the service did not start\n");
        return 1;
    }
    // A name missing from that line yields port 0.
    const auto port = [&](const char *name) {
        const QRegularExpression re(QString::fromLatin1(name) + u"=(\\d+)"_s);
        return quint16(re.match(QString::fromLatin1(ready)).captured(1).toUInt());
    };
    const quint16 chatPort = port("chat");
    const quint16 webPort = port("web");
    const qint64 pid = server.processId();
    // Gives the service a moment to settle before its idle memory is taken.
    runFor(300);
    const Memory idle = memoryOf(pid);

    // ---- the quiet service: one user talking to no one else --------------------------------------
    std::vector<qint64> quietLatencies;
    std::vector<std::unique_ptr<Talker>> talkers;
    // Talker 0 first talks alone, 50 times. Each time it waits up to 2 s to hear its own copy, and
    // its latencies go to the quiet list.
    talkers.push_back(std::make_unique<Talker>(0, quietLatencies));
    talkers[0]->start(chatPort, accountId(0), kPassword);
    runUntil([&] { return talkers[0]->loggedIn(); }, 10000);
    runFor(300);
    for (int i = 0; i < 50; ++i) {
        const qint64 before = talkers[0]->heard();
        talkers[0]->talk();
        runUntil([&] { return talkers[0]->heard() > before; }, 2000);
        runFor(10);
    }
    std::vector<qint64> latencies; // the crowd's, from here on

    // ---- the crowd logs in at once ---------------------------------------------------------------
    for (int i = 1; i < clients; ++i) {
        talkers.push_back(std::make_unique<Talker>(i, latencies));
        talkers.back()->start(chatPort, accountId(i), kPassword);
    }
    // Counts every talker, talker 0 included, so the target is the full client count.
    const auto countIn = [&] {
        return int(std::count_if(talkers.begin(), talkers.end(), [](const auto &t) { return t->loggedIn(); }));
    };
    // Anyone not logged in within 120 s is simply left out of the counts.
    runUntil([&] { return countIn() == clients; }, 120000);
    std::vector<qint64> loginTimes;
    for (const auto &t : talkers) {
        // Talker 0 logged in alone earlier, so its time stays out of the crowd's figures.
        if (t->loggedIn() && t.get() != talkers[0].get())
            loginTimes.push_back(t->loginTook());
    }
    runFor(1000); // the arrivals' messages settle
    const Memory afterLogins = memoryOf(pid);

    // ---- hostile and busy neighbours -------------------------------------------------------------
    std::vector<std::unique_ptr<WebLoop>> listers;
    for (int i = 0; i < 4; ++i) {
        listers.push_back(std::make_unique<WebLoop>(webPort, "/update/update.php?mode=install"));
        listers.back()->start();
    }
    std::vector<std::unique_ptr<QTcpSocket>> idlers; // downloads never read, dribblers, silent chat lines
    // Each socket pipelines 300 download requests but accepts only 1 KiB into its read buffer, so
    // the responses back up toward the service.
    for (int i = 0; i < 2; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setReadBufferSize(1024);
        socket->connectToHost(QHostAddress::LocalHost, webPort);
        socket->write(QByteArray("GET /zelvanew/radio.wav HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(300));
        idlers.push_back(std::move(socket));
    }
    std::vector<QTcpSocket *> dribblers;
    // Of 100 sockets, the odd ones go to the web port and send a "G" every 500 ms; the even ones
    // sit silent on the chat port.
    for (int i = 0; i < 100; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, i % 2 ? webPort : chatPort);
        if (i % 2)
            dribblers.push_back(socket.get());
        idlers.push_back(std::move(socket));
    }
    QTimer dribble;
    QObject::connect(&dribble, &QTimer::timeout, [&] {
        for (QTcpSocket *socket : dribblers)
            socket->write("G");
    });
    dribble.start(500);

    // One user floods the street: 100,000 talks in one write, then more as fast as the line takes them.
    QTcpSocket flood;
    flood.connectToHost(QHostAddress::LocalHost, chatPort);
    flood.write(chatMessage({"$Login", accountId(flooder), kPassword}));
    // Draining the replies keeps the flooder's own read side from filling up.
    QObject::connect(&flood, &QTcpSocket::readyRead, [&] { flood.readAll(); }); // what it is told does not matter
    runUntil([&] { return flood.state() == QAbstractSocket::ConnectedState; }, 5000);
    // The flood text is built once and reused: 100,000 talks.
    const QByteArray floodLines = chatMessage({"$Talk", "flood"}).repeated(100000);
    QTimer flooding;
    QObject::connect(&flooding, &QTimer::timeout, [&] {
        // Tops up only while less than 256 KiB waits to be sent, so the client's outgoing buffer
        // stays bounded.
        if (flood.state() == QAbstractSocket::ConnectedState && flood.bytesToWrite() < 256 * 1024)
            flood.write(floodLines.first(256 * 1024));
    });

    // ---- the crowd talks; a storm of wrong logins, then one good one behind it -------------------
    qint64 talks = 0;
    qint64 expected = 0;
    std::vector<qint64> nextTalk(std::size_t(clients), 0);
    const qint64 period = 5'000'000; // each user says something every five seconds
    const qint64 phaseStart = nowUs();
    // Staggers first talks across the period. For example, with 300 clients, client 150 first
    // talks 2.5 s after the phase starts.
    for (int i = 0; i < clients; ++i)
        nextTalk[std::size_t(i)] = phaseStart + period * i / clients;
    // Earlier copies are subtracted later, so only this phase's arrivals count.
    std::vector<qint64> heardBefore;
    for (const auto &t : talkers)
        heardBefore.push_back(t->heard());

    std::vector<std::unique_ptr<QTcpSocket>> guessers;
    std::unique_ptr<Talker> late;
    std::vector<qint64> unused;
    QTimer storm;
    storm.setSingleShot(true);
    // Forty sockets each send five wrong logins for accounts b0001 to b0040, 200 failures in all.
    // The spare account's correct login follows, and its login time is the fresh-login figure.
    QObject::connect(&storm, &QTimer::timeout, [&] {
        for (int i = 0; i < 40; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, chatPort);
            socket->write(chatMessage({"$Login", accountId(i + 1), "wrong"}).repeated(5));
            guessers.push_back(std::move(socket));
        }
        late = std::make_unique<Talker>(spare, unused);
        late->start(chatPort, accountId(spare), kPassword);
    });
    // Fires at min(3, seconds / 2) seconds: 3 s for the default 20, or 1 s for a 2-second run.
    storm.start(std::chrono::seconds(std::min(3, seconds / 2)));
    // The 100,000-talk flood goes out at 500 ms. After that it is topped up every 20 ms.
    QTimer::singleShot(500, [&] {
        flood.write(floodLines);
        flooding.start(20);
    });

    QTimer ticker;
    // Every 10 ms, each talker that is due, logged in and connected talks once. Each talk expects
    // one copy per logged-in talker, the speaker included, since the quiet phase relies on hearing
    // one's own line. With 300 in, one talk adds 300 copies due.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = nowUs();
        if (now - phaseStart >= qint64(seconds) * 1'000'000)
            return;
        const int listening = countIn();
        for (int i = 0; i < clients; ++i) {
            Talker &t = *talkers[std::size_t(i)];
            if (nextTalk[std::size_t(i)] <= now && t.loggedIn() && t.connected()) {
                t.talk();
                ++talks;
                expected += listening;
                nextTalk[std::size_t(i)] += period;
            }
        }
    });
    ticker.start(10);
    Memory peakDuring;
    QTimer sampler;
    // Samples the service's resident memory every 250 ms and keeps the highest value.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const Memory m = memoryOf(pid);
        peakDuring.rssMb = std::max(peakDuring.rssMb, m.rssMb);
    });
    sampler.start(250);
    runFor(seconds * 1000);
    ticker.stop();
    flooding.stop();
    // The flooder counts as cut off if its connection is gone when the talk ends.
    const bool floodCutOff = flood.state() != QAbstractSocket::ConnectedState;
    for (auto &lister : listers)
        lister->stop();
    // Two more seconds let copies still in flight arrive before counting.
    runFor(2000); // the last lines arrive
    dribble.stop();
    sampler.stop();
    const Memory end = memoryOf(pid);

    qint64 heard = 0;
    for (std::size_t i = 0; i < talkers.size(); ++i)
        heard += talkers[i]->heard() - heardBefore[i];
    const int stillIn = int(
        std::count_if(talkers.begin(), talkers.end(), [](const auto &t) { return t->loggedIn() && t->connected(); }));
    int listed = 0;
    std::vector<qint64> listTimes;
    for (const auto &lister : listers) {
        listed += lister->answered();
        listTimes.insert(listTimes.end(), lister->times().begin(), lister->times().end());
    }

    const double quiet95 = percentile(quietLatencies, 0.95);
    const double load50 = percentile(latencies, 0.50);
    const double load95 = percentile(latencies, 0.95);
    const qint64 lost = expected - heard;
    // The peak takes the highest of the samples, the kernel's VmHWM high-water mark at the end,
    // and the post-login reading.
    const double peak = std::max({peakDuring.rssMb, end.peakMb, afterLogins.rssMb});

    // -1 means the spare account never logged in, or the storm never started it.
    const qint64 freshMs = late && late->loggedIn() ? late->loginTook() / 1000 : -1;
    const auto ratio = [](double ours, double goal) {
        return goal > 0 ? ours / goal : 0.0;
    };
    std::printf("bench_load: %d clients on %d accounts, one street, %d s of talk, one flooding client\n", clients,
                clients, seconds);
    std::printf("logins                %d of %d in; login time p50 %.0f ms, p95 %.0f ms, max %.0f ms\n", countIn(),
                clients, percentile(loginTimes, 0.5), percentile(loginTimes, 0.95), percentile(loginTimes, 1.0));
    std::printf("logins held           %d of %d still in after the talk; the flooder %s\n", stillIn, clients,
                floodCutOff ? "was cut off" : "is still connected");
    std::printf("talk lines            %lld sent, %lld copies due, %lld arrived, %lld lost (goal 0)\n", talks, expected,
                heard, lost);
    std::printf("talk latency          quiet service p50 %.1f ms p95 %.1f ms | crowd p50 %.1f ms p95 %.1f ms "
                "(goal < 50 ms, ratio %.2f)\n",
                percentile(quietLatencies, 0.5), quiet95, load50, load95, ratio(load95, 50.0));
    // The figure 200 is 40 sockets times 5 wrong logins.
    if (freshMs >= 0)
        std::printf("fresh login           %lld ms behind 200 wrong ones (goal < 1000 ms, ratio %.2f)\n", freshMs,
                    ratio(double(freshMs), 1000.0));
    else
        std::printf("fresh login           not in behind 200 wrong ones (goal < 1000 ms)\n");
    std::printf("update lists          %d served while talking, p50 %.0f ms, p95 %.0f ms\n", listed,
                percentile(listTimes, 0.5), percentile(listTimes, 0.95));
    std::printf("service memory        idle %.1f MB, after logins %.1f MB, peak %.1f MB, end %.1f MB (goal < 100 MB, "
                "ratio %.2f)\n",
                idle.rssMb, afterLogins.rssMb, peak, end.rssMb, ratio(peak, 100.0));
    std::printf("goals                 no line lost: %s; p95 under 50 ms: %s; fresh login under 1 s: %s; memory under "
                "100 MB: %s\n",
                verdict(lost == 0), verdict(load95 < 50.0), verdict(freshMs >= 0 && freshMs < 1000),
                verdict(peak < 100.0));

    // The service is asked to stop first and killed if it has not ended within 5 s.
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    return 0;
}
