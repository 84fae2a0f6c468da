#include "accounts.h"

#include "pbkdf2.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kKeyBytes = 32;
constexpr qsizetype kSaltBytes = 16;
constexpr int kMaxRounds = 10'000'000;
constexpr qsizetype kMaxFileBytes = 4 * 1024 * 1024;

QByteArray derive(const QString &password, const QByteArray &salt, int rounds)
{
    return Pbkdf2::sha256(password.toUtf8(), salt, rounds, int(kKeyBytes));
}

// Compares without stopping at the first difference, so the time taken says nothing about how much matched.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

const QList<AccountStore::Demo> &AccountStore::demoAccounts()
{
    static const QList<Demo> demos = {
        {u"demo", u"데모", 3, u"demo1234"},
        {u"guest", u"손님", 1, u"guest1234"},
        {u"haneul", u"하늘", 7, u"haneul1234"},
    };
    return demos;
}

AccountStore::AccountStore(QString dataDir, int rounds) : m_dataDir(std::move(dataDir)), m_rounds(rounds) {}

QString AccountStore::filePath() const
{
    return QDir(m_dataDir).filePath(u"accounts.json"_s);
}

bool AccountStore::load(QString *error)
{
    m_accounts.clear();
    QFile file(filePath());
    if (!file.exists()) {
        for (const Demo &demo : demoAccounts()) {
            m_accounts.append({QString::fromUtf16(demo.id), QString::fromUtf16(demo.name), demo.level,
                               hashPassword(QString::fromUtf16(demo.password), m_rounds)});
        }
        return save(error);
    }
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

std::optional<Account> AccountStore::verify(const QString &id, const QString &password) const
{
    for (const Account &account : m_accounts) {
        if (account.id == id)
            return passwordMatches(account.password, password) ? std::optional(account) : std::nullopt;
    }
    // The same work for an unknown id, so the answer's delay does not tell which ids exist.
    passwordMatches(m_accounts.isEmpty() ? hashPassword(QString(), 1) : m_accounts.first().password,
                    password + u'\x1f');
    return std::nullopt;
}

QString AccountStore::hashPassword(const QString &password, int rounds)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), kSaltBytes / 4);
    return u"pbkdf2-sha256$%1$%2$%3"_s.arg(rounds).arg(QString::fromLatin1(salt.toBase64()),
                                                       QString::fromLatin1(derive(password, salt, rounds).toBase64()));
}

bool AccountStore::passwordMatches(const QString &stored, const QString &password)
{
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256")
        return false;
    bool ok = false;
    const int rounds = parts[1].toInt(&ok);
    if (!ok || rounds < 1 || rounds > kMaxRounds)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || key.size() != kKeyBytes)
        return false;
    return sameBytes(derive(password, salt, rounds), key);
}
