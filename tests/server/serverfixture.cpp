/*
 * Builds a throwaway street asset tree, an optional accounts file and a LocalServer tuned for fast
 * tests, plus clients that speak to it over raw sockets. ChatClient decodes each chat read into
 * Seen records that waitFor and login consume in arrival order. The raw HTTP helpers send one
 * request, collect bytes until a reply is complete, and split out the status, headers and body.
 * Both chunked and Content-Length bodies are decoded.
 */
#include "serverfixture.h"

#include "codepage.h"
#include "wire.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/socket.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Creates the parent directories first. A file that cannot be opened is skipped without any error.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

void writeStreetTree(const QString &root)
{
    // Bodies 2 and 5 each get a 0.zvs and five layers of two pictures named layer*10+1 and
    // layer*10+2, so layer 3 holds 31 and 32. Each file holds only its format's leading magic
    // bytes.
    for (int body : {2, 5}) {
        writeFile(u"%1/C/%2/0.zvs"_s.arg(root).arg(body), "GIF89a");
        for (int layer = 1; layer <= 5; ++layer) {
            for (int name : {layer * 10 + 1, layer * 10 + 2})
                writeFile(u"%1/C/%2/%3/%4.zvs"_s.arg(root).arg(body).arg(layer).arg(name), "GIF89a");
        }
    }
    for (const char16_t *img : {u"4", u"9"})
        writeFile(root + u"/I/"_s + QString::fromUtf16(img) + u".zvs"_s, "GIF89a");
    // A picture whose name is not a number sits beside the numbered ones.
    writeFile(root + u"/I/notanumber.zvs"_s, "GIF89a");
    for (const char16_t *music : {u"000", u"003", u"009"})
        writeFile(root + u"/W/Bks/b-"_s + QString::fromUtf16(music) + u".mid"_s, "MThd");
    writeFile(root + u"/W/Eft/eft7.rms"_s, "RIFF");
    writeFile(root + u"/W/Chr/chr2.rms"_s, "RIFF");
}

// Hashes each password with the given cost. The demo and extra accounts get level 2; the optional
// slow account gets level 1 and is hashed with kSlowCost.
static void writeAccounts(const QString &dataDir, int extra, bool slow, AccountStore::Cost cost)
{
    QJsonArray list;
    const auto add = [&](const QString &id, const QString &name, const QString &password) {
        list.append(QJsonObject{{u"id"_s, id},
                                {u"name"_s, name},
                                {u"level"_s, 2},
                                {u"password"_s, AccountStore::hashPassword(password, cost)}});
    };
    for (const AccountStore::Demo &demo : AccountStore::demoAccounts())
        add(QString::fromUtf16(demo.id), QString::fromUtf16(demo.name), QString::fromUtf16(demo.password));
    for (int i = 1; i <= extra; ++i)
        add(u"user%1"_s.arg(i), u"주민%1"_s.arg(i), u"pw%1"_s.arg(i));
    if (slow) {
        list.append(QJsonObject{{u"id"_s, u"slow"_s},
                                {u"name"_s, u"느림보"_s},
                                {u"level"_s, 1},
                                {u"password"_s, AccountStore::hashPassword(u"slow1234"_s, ServerFixture::kSlowCost)}});
    }
    writeFile(dataDir + u"/accounts.json"_s, QJsonDocument(QJsonObject{{u"accounts"_s, list}}).toJson());
}

ServerFixture::ServerFixture(Layout layout)
{
    writeStreetTree(dir(u"Street"_s));
    QDir().mkpath(dir(u"updates"_s));
    ServerOptions options;
    options.bots = layout.bots;
    options.webPort = 0;
    options.chatPort = 0;
    options.dataDir = dir(layout.dataInUpdates ? u"updates/data"_s : u"data"_s);
    // The accounts file is written only when extra or slow accounts are requested. Otherwise the
    // data directory is left empty.
    if (layout.extraAccounts > 0 || layout.slowAccount)
        writeAccounts(options.dataDir, layout.extraAccounts, layout.slowAccount, layout.passwordCost);
    options.streetDir = dir(u"Street"_s);
    options.updatesDir = dir(u"updates"_s);
    options.oldVersionUntilUpdate = layout.oldVersionUntilUpdate;
    options.maxConnections = layout.maxConnections;
    LocalServer::Tuning tuning;
    tuning.chat.botTick = std::chrono::milliseconds(40);
    tuning.chat.loginWithin = layout.loginWithin;
    tuning.chat.messageWithin = layout.messageWithin;
    tuning.chat.quiet = layout.quiet;
    tuning.web.requestWithin = layout.requestWithin;
    tuning.chat.floodingFor = layout.floodingFor;
    tuning.passwordCost = layout.passwordCost;
    m_server = std::make_unique<LocalServer>(options, tuning);
    // The start result is stored rather than asserted, so the test decides what to do when the
    // server did not start.
    m_running = m_server->start();
}

QString ServerFixture::url(const QString &path) const
{
    return m_server->siteUrl() + path;
}

// ---- ChatClient -------------------------------------------------------------------------------

ChatClient::ChatClient() : m_decoder(CodePage::decoder())
{
    // Each read is handled at once through pump, so messages collect in m_seen while the test
    // spins the event loop.
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { pump(); });
}

bool ChatClient::connectTo(quint16 port)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
}

void ChatClient::send(const QString &text)
{
    sendBytes(CodePage::encode(text));
}

void ChatClient::sendBytes(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

void ChatClient::pump()
{
    // The decoder and scanner are members, so bytes or messages split across two reads are still
    // joined correctly.
    const Wire::ScannedBlock block = m_scanner.feed(m_decoder.decode(m_socket.readAll()));
    for (const Wire::Message &message : block.messages) {
        Seen seen{Wire::keywordText(message.kind).toString(), {}};
        // Fields are numbered from 1 up to fieldCount.
        for (int n = 1; n <= int(message.fieldCount); ++n)
            seen.fields.append(block.field(message, n)->toString());
        m_seen.append(seen);
    }
}

bool ChatClient::login(const QString &id, const QString &password)
{
    send(Wire::login(id, password));
    // An empty keyword lets either login answer match, so a failure ends the wait early instead of
    // timing out.
    const auto answer =
        waitFor(QString(), [](const Seen &s) { return s.keyword == u"$Login" || s.keyword == u"$LoginFail"; });
    return answer && answer->keyword == u"$Login";
}

std::optional<Seen> ChatClient::waitFor(const QString &keyword, const std::function<bool(const Seen &)> &match,
                                        int timeoutMs)
{
    std::optional<Seen> found;
    (void)QTest::qWaitFor(
        [&] {
            // Scanning starts at m_next and moves it past the match. Each message is returned at
            // most once, and earlier non-matching messages are passed over for good.
            for (qsizetype i = m_next; i < m_seen.size(); ++i) {
                const Seen &s = m_seen[i];
                // An empty keyword matches any keyword, and an empty match function accepts every
                // message.
                if ((keyword.isEmpty() || s.keyword == keyword) && (!match || match(s))) {
                    found = s;
                    m_next = i + 1;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool ChatClient::waitForDisconnect(int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

// ---- raw HTTP ---------------------------------------------------------------------------------

namespace {

// Sends `request` and collects what comes back until `enough` says so or the service hangs up.
QByteArray exchange(quint16 port, const QByteArray &request, bool shutSending,
                    const std::function<bool(const QByteArray &)> &enough, int timeoutMs)
{
    QTcpSocket socket;
    QByteArray bytes;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { bytes += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Returns nothing if the connection is not made within 5 seconds.
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return {};
    socket.write(request);
    socket.flush();
    if (shutSending)
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    (void)QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState || enough(bytes); },
                          timeoutMs);
    // Picks up bytes that arrived after the last readyRead before the wait ended.
    bytes += socket.readAll();
    return bytes;
}

} // namespace

QByteArray rawExchange(quint16 port, const QByteArray &request, bool shutSending, int timeoutMs)
{
    // Since the predicate never says enough, this waits until the service hangs up or the timeout
    // passes.
    return exchange(
        port, request, shutSending, [](const QByteArray &) { return false; }, timeoutMs);
}

std::optional<QByteArray> httpBody(const QByteArray &headers, const QByteArray &rest)
{
    // The value after "content-length:" starts at offset 15, that prefix's length. A chunked
    // encoding header takes precedence over any length.
    qsizetype length = -1;
    bool chunked = false;
    for (const QByteArray &line : headers.split('\n')) {
        const QByteArray lower = line.trimmed().toLower();
        if (lower.startsWith("content-length:"))
            length = lower.mid(15).trimmed().toLongLong();
        else if (lower == "transfer-encoding: chunked")
            chunked = true;
    }
    if (!chunked) {
        if (length < 0 || rest.size() < length)
            return std::nullopt;
        return rest.first(length);
    }
    QByteArray body;
    // For "5\r\nhello\r\n0\r\n\r\n", the first size line ends at 1 and needs 1+2+5+2 = 10 bytes,
    // giving "hello". At 10, the zero chunk needs 15 bytes, all present, so the body is returned.
    for (qsizetype at = 0;;) {
        const qsizetype lineEnd = rest.indexOf("\r\n", at);
        if (lineEnd < 0)
            return std::nullopt;
        bool ok = false;
        const qsizetype size = rest.mid(at, lineEnd - at).toLongLong(&ok, 16);
        // A size line that is not hex, or a chunk and its trailing CRLF not fully received yet,
        // yields nullopt.
        if (!ok || rest.size() < lineEnd + 2 + size + 2)
            return std::nullopt;
        if (size == 0)
            return body;
        body += rest.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

RawReply rawGet(quint16 port, const QByteArray &target)
{
    // Complete once the body announced by Content-Length, or the last chunk, is in, or the server hangs up.
    const auto complete = [](const QByteArray &bytes) {
        const qsizetype split = bytes.indexOf("\r\n\r\n");
        return split >= 0 && httpBody(bytes.left(split), bytes.mid(split + 4)).has_value();
    };
    const QByteArray bytes =
        exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false, complete, 5000);
    RawReply reply;
    const qsizetype split = bytes.indexOf("\r\n\r\n");
    if (split >= 0) {
        reply.headers = bytes.left(split);
        // If the body is not complete, it is left empty.
        reply.body = httpBody(reply.headers, bytes.mid(split + 4)).value_or(QByteArray());
    }
    const QList<QByteArray> statusLine = bytes.left(bytes.indexOf("\r\n")).split(' ');
    // The status is the second space-separated token of the first line, or 0 when that line has
    // none.
    reply.status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
    return reply;
}
