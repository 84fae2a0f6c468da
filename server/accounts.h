#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Who may log in. The accounts live in one file in the service's data folder, created with a few
// demo accounts on the first run. Passwords are kept only as salted PBKDF2 keys.
struct Account
{
    QString id;
    QString name; // shown under the avatar and in the chat
    int level = 1;
    QString password; // "pbkdf2-sha256$<rounds>$<salt, base64>$<key, base64>"
};

class AccountStore
{
public:
    static constexpr int kDefaultRounds = 30000;

    // The demo accounts written on the first run: id, name, level, password.
    struct Demo
    {
        const char16_t *id;
        const char16_t *name;
        int level;
        const char16_t *password;
    };
    static const QList<Demo> &demoAccounts();

    explicit AccountStore(QString dataDir, int rounds = kDefaultRounds);

    // Reads the accounts file, creating it with the demo accounts when it does not exist yet.
    // A file that exists but cannot be read is left alone and no one can log in.
    bool load(QString *error = nullptr);

    QString filePath() const;
    const QList<Account> &accounts() const { return m_accounts; }

    // The account whose id and password match, or nothing.
    std::optional<Account> verify(const QString &id, const QString &password) const;

    static QString hashPassword(const QString &password, int rounds);
    static bool passwordMatches(const QString &stored, const QString &password);

private:
    bool save(QString *error);

    QString m_dataDir;
    int m_rounds;
    QList<Account> m_accounts;
};
