#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>

// Hands an old installation over to the updater at most once in a stretch of time. A second "old"
// answer soon after a hand-over means the update did not make the version current (a server whose
// version and the files it serves disagree): handing over again would only have the client and
// the updater start each other for ever.
//
// The hand-over is recorded in the user's own data, never in the program folder, one record per
// installation.
class HandOverGuard
{
public:
    static constexpr std::chrono::minutes kWindow{10};

    // `programDir` names the installation; `stateDir` holds the records (the user's application
    // data folder by default).
    explicit HandOverGuard(const QString &programDir, QString stateDir = QString());

    // Whether no hand-over was recorded within the window before `now`.
    bool mayHandOver(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    void recordHandOver(const QDateTime &now = QDateTime::currentDateTimeUtc());
    // The version was found current: the next "old" may hand over again.
    void clear();

    // What the user is told when the update did not help.
    static QString didNotHelpText();

private:
    QString m_record;
};
