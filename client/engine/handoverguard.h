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

    // Whether no hand-over was recorded within the window before `now`. A record that is there but
    // cannot be read may be a recent one: no.
    bool mayHandOver(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // Records a hand-over at `now` and reads it back; false when it could not be kept, and then the
    // hand-over must not happen (nothing would stop the next one).
    bool recordHandOver(const QDateTime &now = QDateTime::currentDateTimeUtc());

    // What stands in the way of the hand-over at `now`.
    enum class Verdict
    {
        HandOver, // recorded: go on
        TooSoon,  // within the window of the last one
        Unrecorded,
    };
    Verdict take(const QDateTime &now = QDateTime::currentDateTimeUtc());
    // The folder the records live in.
    QString folder() const;
    // The version was found current: the next "old" may hand over again.
    void clear();

    // What the user is told when the update did not help, and when no hand-over can be recorded.
    static QString didNotHelpText();
    static QString cannotRecordText(const QString &folder);

private:
    QString m_record;
};
