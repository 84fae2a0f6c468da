/*
 * Keeps the login accounts in memory and in a JSON file, behind one mutex shared by the event loop
 * and the worker threads that check passwords. `load` fills the list, or seeds it with the demo
 * accounts when no file exists; `verify` finds the id under the lock but runs the slow hash
 * outside it. A matching record of an older form or cost is rehashed and saved. Separately, a
 * bounded table of recent failures per id turns into a growing wait before that id's next check.
 */
#include "accounts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSaveFile>

#include <nettle/pbkdf2.h>
#include <sodium.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Length of a stored PBKDF2 key and of the key derived to compare with it; a record whose key
// decodes to any other length never matches.
constexpr qsizetype kKeyBytes = 32;
// Upper bound on the rounds a PBKDF2 record may name, so a tampered file cannot make one check run
// without end.
constexpr int kMaxRounds = 10'000'000;
// `load` refuses an accounts file larger than this (4 MiB) instead of parsing it.
constexpr qsizetype kMaxFileBytes = 4 * 1024 * 1024;
// A record asking for more than this is not one this service wrote; checking it would be a way to
// make the service run out of memory.
constexpr quint64 kMaxMemoryKiB = 256 * 1024;
// Checked together with kMaxMemoryKiB by `affordable` before any Argon2id record is verified.
constexpr quint64 kMaxPasses = 64;
// Failures are forgotten after a quiet minute; a few are a typo, not a storm.
constexpr qint64 kFailuresKeptMs = 60'000;
// Backoff: up to two failures cost nothing; the third waits 100 ms, the fourth 200, then 400, 800,
// 1600, and the eighth would be 3200 but is capped at 2000.
constexpr int kFreeFailures = 2;
constexpr qint64 kFirstWaitMs = 100;
constexpr qint64 kLongestWaitMs = 2000;
// When the table is full and a new id fails, stale entries are purged first and then the one with
// the oldest failure is evicted.
constexpr qsizetype kMaxFailureRecords = 4096;

// The local static is initialised once, even with several threads; if libsodium fails to start,
// every check fails and `hashPassword` returns an empty record.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// `parts` comes from splitting on '$': tag, rounds, salt, key; the caller has already checked that
// there are four parts and what the tag is. The comparison takes constant time, and the derived
// key is wiped afterwards.
bool pbkdf2Matches(const QStringList &parts, const QByteArray &password)
{
    bool ok = false;
    const int rounds = parts[1].toInt(&ok);
    if (!ok || rounds < 1 || rounds > kMaxRounds)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || key.size() != kKeyBytes)
        return false;
    QByteArray derived(kKeyBytes, Qt::Uninitialized);
    pbkdf2_hmac_sha256(size_t(password.size()), reinterpret_cast<const uint8_t *>(password.constData()),
                       unsigned(rounds), size_t(salt.size()), reinterpret_cast<const uint8_t *>(salt.constData()),
                       size_t(kKeyBytes), reinterpret_cast<uint8_t *>(derived.data()));
    const bool same = sodium_memcmp(derived.constData(), key.constData(), size_t(kKeyBytes)) == 0;
    sodium_memzero(derived.data(), size_t(derived.size()));
    return same;
}

// The cost a stored Argon2id record names, which its check will spend.
bool affordable(const QByteArray &record)
{
    // Reads the m= (KiB) and t= (passes) values from a record such as "$m=19456,t=2,p=1$…", giving
    // 19456 and 2, both within bounds; a missing marker or a non-number rejects the record.
    const qsizetype at = record.indexOf("$m=");
    const qsizetype comma = record.indexOf(",t=", at);
    const qsizetype end = record.indexOf(",p=", comma);
    if (at < 0 || comma < 0 || end < 0)
        return false;
    bool memoryOk = false;
    bool passesOk = false;
    const quint64 memoryKiB = record.mid(at + 3, comma - at - 3).toULongLong(&memoryOk);
    const quint64 passes = record.mid(comma + 3, end - comma - 3).toULongLong(&passesOk);
    return memoryOk && passesOk && memoryKiB <= kMaxMemoryKiB && passes <= kMaxPasses;
}

} // namespace

// The plain passwords here are only hashed by `load` on the first run; the file never stores them.
const QList<AccountStore::Demo> &AccountStore::demoAccounts()
{
    static const QList<Demo> demos = {
        {u"demo", u"데모", 3, u"demo1234"},
        {u"guest", u"손님", 1, u"guest1234"},
        {u"haneul", u"하늘", 7, u"haneul1234"},
    };
    return demos;
}

// m_decoy is an Argon2id record of the empty password at this store's cost, made once, so that
// unknown ids cost as much time as known ones.
AccountStore::AccountStore(QString dataDir, Cost cost)
    : m_dataDir(std::move(dataDir)), m_cost(cost), m_decoy(hashPassword(QString(), cost))
{
    // Failure times are milliseconds since construction; a new record starts with lastMs 0.
    m_clock.start();
}

QString AccountStore::filePath() const
{
    return QDir(m_dataDir).filePath(u"accounts.json"_s);
}

QList<Account> AccountStore::accounts() const
{
    const QMutexLocker lock(&m_lock);
    return m_accounts;
}

// The list is cleared first, so a failed load leaves no accounts at all.
bool AccountStore::load(QString *error)
{
    const QMutexLocker lock(&m_lock);
    m_accounts.clear();
    QFile file(filePath());
    if (!file.exists()) {
        for (const Demo &demo : demoAccounts()) {
            m_accounts.append({QString::fromUtf16(demo.id), QString::fromUtf16(demo.name), demo.level,
                               hashPassword(QString::fromUtf16(demo.password), m_cost)});
        }
        return save(error);
    }
    // A file over kMaxFileBytes is treated like one that cannot be opened.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
        if (error)
            *error = u"cannot read "_s + file.fileName();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = file.fileName() + u": "_s + parseError.errorString();
        return false;
    }
    // A missing "accounts" key gives an empty list and still returns true. Entries without an id
    // or password are skipped, the level is clamped to 1..10 (default 1), and a duplicate id is
    // kept, but `verify` only ever finds the first one.
    const QJsonArray list = doc.object().value(u"accounts"_s).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject o = value.toObject();
        Account account{o.value(u"id"_s).toString(), o.value(u"name"_s).toString(),
                        qBound(1, o.value(u"level"_s).toInt(1), 10), o.value(u"password"_s).toString()};
        if (account.id.isEmpty() || account.password.isEmpty())
            continue;
        if (account.name.isEmpty())
            account.name = account.id;
        m_accounts.append(account);
    }
    return true;
}

// Expects m_lock to be held by the caller. QSaveFile writes to a temporary file and replaces the
// old one only on commit, readable by the owner alone.
bool AccountStore::save(QString *error)
{
    if (!QDir().mkpath(m_dataDir)) {
        if (error)
            *error = u"cannot create "_s + m_dataDir;
        return false;
    }
    QJsonArray list;
    for (const Account &a : std::as_const(m_accounts)) {
        list.append(
            QJsonObject{{u"id"_s, a.id}, {u"name"_s, a.name}, {u"level"_s, a.level}, {u"password"_s, a.password}});
    }
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = u"cannot write "_s + file.fileName();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(QJsonObject{{u"accounts"_s, list}}).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        if (error)
            *error = u"cannot write "_s + file.fileName();
        return false;
    }
    return true;
}

// A copy is taken under the lock, and hashing happens unlocked so that other checks and the event
// loop are not blocked during Argon2.
std::optional<Account> AccountStore::verify(const QString &id, const QString &password)
{
    std::optional<Account> found;
    {
        const QMutexLocker lock(&m_lock);
        for (const Account &account : std::as_const(m_accounts)) {
            if (account.id == id) {
                found = account;
                break;
            }
        }
    }
    if (!found) {
        // The result is discarded. The appended character keeps the input from ever being the
        // empty password the decoy was made from.
        passwordMatches(m_decoy, password + u'\x1f');
        return std::nullopt;
    }
    if (!passwordMatches(found->password, password))
        return std::nullopt;
    // The new record is computed without the lock and written only if the stored record is still
    // the one that was checked and hashing did not fail.
    if (!isCurrent(found->password)) {
        const QString renewed = hashPassword(password, m_cost);
        const QMutexLocker lock(&m_lock);
        for (Account &account : m_accounts) {
            // Unless the record changed meanwhile (another login renewed it first).
            if (account.id == id && account.password == found->password && !renewed.isEmpty()) {
                account.password = renewed;
                save(nullptr);
            }
        }
    }
    return found;
}

// needs_rehash gives 0 only for an Argon2id record with exactly these parameters, so PBKDF2
// records and other costs count as outdated.
bool AccountStore::isCurrent(const QString &stored) const
{
    const QByteArray record = stored.toLatin1();
    return sodiumReady() && record.size() < qsizetype(crypto_pwhash_STRBYTES) &&
           crypto_pwhash_str_needs_rehash(record.constData(), m_cost.passes, size_t(m_cost.memoryBytes)) == 0;
}

// The record carries its own salt and parameters; an empty result fails `passwordMatches`, since
// it neither has the Argon2id prefix nor splits into four parts.
QString AccountStore::hashPassword(const QString &password, Cost cost)
{
    const QByteArray utf8 = password.toUtf8();
    char record[crypto_pwhash_STRBYTES];
    if (!sodiumReady() ||
        crypto_pwhash_str(record, utf8.constData(), quint64(utf8.size()), cost.passes, size_t(cost.memoryBytes)) != 0)
        return QString(); // matches nothing
    return QString::fromLatin1(record);
}

bool AccountStore::passwordMatches(const QString &stored, const QString &password)
{
    if (!sodiumReady())
        return false;
    const QByteArray utf8 = password.toUtf8();
    // Overlong records and records naming a cost above the limits are refused before libsodium
    // parses them.
    if (stored.startsWith(u"$argon2id$")) {
        const QByteArray record = stored.toLatin1();
        return record.size() < qsizetype(crypto_pwhash_STRBYTES) && affordable(record) &&
               crypto_pwhash_str_verify(record.constData(), utf8.constData(), quint64(utf8.size())) == 0;
    }
    const QStringList parts = stored.split(u'$');
    return parts.size() == 4 && parts[0] == u"pbkdf2-sha256" && pbkdf2Matches(parts, utf8);
}

int AccountStore::recentFailures(const QString &id) const
{
    const QMutexLocker lock(&m_lock);
    const auto it = m_failures.constFind(id);
    if (it == m_failures.cend() || m_clock.elapsed() - it->lastMs > kFailuresKeptMs)
        return 0;
    return it->count;
}

std::chrono::milliseconds AccountStore::waitBeforeCheck(const QString &id) const
{
    const QMutexLocker lock(&m_lock);
    const auto it = m_failures.constFind(id);
    const qint64 now = m_clock.elapsed();
    if (it == m_failures.cend() || now - it->lastMs > kFailuresKeptMs || it->count <= kFreeFailures)
        return {};
    // Shift = count − 3, capped at 5; the wait counts from the last failure, so time already
    // passed is subtracted.
    const qint64 wait = std::min(kLongestWaitMs, kFirstWaitMs << std::min(it->count - kFreeFailures - 1, 5));
    return std::chrono::milliseconds(std::max<qint64>(0, it->lastMs + wait - now));
}

void AccountStore::recordFailure(const QString &id)
{
    const QMutexLocker lock(&m_lock);
    const qint64 now = m_clock.elapsed();
    if (m_failures.size() >= kMaxFailureRecords && !m_failures.contains(id)) {
        // Only entries quiet for over a minute go; if none are, the oldest remaining one is
        // evicted.
        m_failures.removeIf([&](const auto &entry) { return now - entry.value().lastMs > kFailuresKeptMs; });
        if (m_failures.size() >= kMaxFailureRecords) {
            const auto oldest =
                std::min_element(m_failures.begin(), m_failures.end(),
                                 [](const Failures &a, const Failures &b) { return a.lastMs < b.lastMs; });
            m_failures.erase(oldest);
        }
    }
    Failures &record = m_failures[id];
    // After a quiet minute the count restarts, so this failure becomes the first.
    if (now - record.lastMs > kFailuresKeptMs)
        record.count = 0;
    ++record.count;
    record.lastMs = now;
}

// A success forgets the id's failures entirely.
void AccountStore::recordSuccess(const QString &id)
{
    const QMutexLocker lock(&m_lock);
    m_failures.remove(id);
}
