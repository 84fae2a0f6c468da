#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <chrono>
#include <optional>

// Who may log in. The accounts live in one file in the service's data folder, created with a few
// demo accounts on the first run. Passwords are kept only as Argon2id records; records of the older
// salted PBKDF2 form still let their owner in and are rewritten as Argon2id at that login.
struct Account
{
    QString id;
    QString name; // shown under the avatar and in the chat
    int level = 1;
    // "$argon2id$v=19$m=..,t=..,p=1$<salt>$<key>", or the older "pbkdf2-sha256$<rounds>$<salt>$<key>"
    QString password;
};

// What one password hash costs: Argon2id's passes and memory.
struct PasswordCost
{
    quint64 passes = 2;
    quint64 memoryBytes = 19 * 1024 * 1024;
};

class AccountStore
{
public:
    using Cost = PasswordCost;

    // The demo accounts written on the first run: id, name, level, password.
    struct Demo
    {
        const char16_t *id;
        const char16_t *name;
        int level;
        const char16_t *password;
    };
    static const QList<Demo> &demoAccounts();

    explicit AccountStore(QString dataDir, Cost cost = Cost());

    // Reads the accounts file, creating it with the demo accounts when it does not exist yet.
    // A file that exists but cannot be read is left alone and no one can log in.
    bool load(QString *error = nullptr);

    QString filePath() const;
    QList<Account> accounts() const;

    // The account whose id and password match, or nothing. Safe to call from worker threads; a
    // matching record of an older form or cost is rewritten in the file.
    std::optional<Account> verify(const QString &id, const QString &password);

    // Wrong passwords slow down further checks for the same id, and only those: how long the next
    // check for `id` waits, and how many recent failures it carries.
    std::chrono::milliseconds waitBeforeCheck(const QString &id) const;
    int recentFailures(const QString &id) const;
    void recordFailure(const QString &id);
    void recordSuccess(const QString &id);

    static QString hashPassword(const QString &password, Cost cost);
    static bool passwordMatches(const QString &stored, const QString &password);

private:
    bool save(QString *error);
    bool isCurrent(const QString &stored) const;

    QString m_dataDir;
    Cost m_cost;
    mutable QMutex m_lock; // the list and the file, between the event loop and the checks
    QList<Account> m_accounts;
    QString m_decoy;
    struct Failures
    {
        int count = 0;
        qint64 lastMs = 0;
    };
    QHash<QString, Failures> m_failures; // by id as given; bounded
    QElapsedTimer m_clock;               // checked for unknown ids, so the time taken does not tell which ids exist
};
