#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

class Desktop;

// The updater's small routines: fetching a text, making a folder chain, stamping a file's time,
// reporting an error, pausing while the window stays alive.

// What every request of the updater gives as its User-Agent.
inline constexpr QByteArrayView kUserAgentValue = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1; "
                                                  ".NET CLR 2.0.50727; Media Center PC 5.0; .NET CLR 3.0.04506)";

inline constexpr qsizetype kMaxRequestBytes = 32 * 1024 * 1024;

// What one GET of a text brought.
struct Fetched
{
    std::optional<QByteArray> body; // a successful answer's body, exactly as sent
    int status = 0;                 // the answer's status, when one came
    QString error;                  // otherwise what happened, in plain words
};

// One GET that ends: when the server stays silent for `silence`, when the whole answer has not come
// within `deadline` (zero: no deadline), or when the body grows past `maxBytes`. The program's events
// run while it waits.
Fetched RequestBody(const QString &url, std::chrono::milliseconds silence, std::chrono::milliseconds deadline,
                    qsizetype maxBytes = kMaxRequestBytes);

// One GET; the body of a successful answer decoded from UTF-8, read in chunks of 4096 bytes. Empty
// when the request fails, the server answers with an error, stays silent for `timeout` or sends
// more than kMaxRequestBytes.
QString RequestURL(const QString &url, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// The same request, with the body's bytes exactly as sent; nothing when it fails.
std::optional<QByteArray> RequestBytes(const QString &url, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                       qsizetype maxBytes = kMaxRequestBytes);
QString loadURL(const QString &URL);

// Creates every missing folder along `Path` ("/" and "\" both separate), parent before child.
// Failures are silent: the caller finds the folder missing.
void MakeDirectory(const QString &Path);

// Stamps the file with `GetDateF`, whose fields are taken as UTC. On this system only the
// modification time can be set: it is set, and the access time kept. False when the file cannot be
// had (missing, no right to it); any other failure is reported in a box as well. With a `root`, the
// file is reached from that folder without following any link.
bool SetCreateFileTime(Desktop &desktop, const QString &strFName, const QDateTime &GetDateF,
                       const QString &root = QString());

// Shows `error` (when there is one) in a box naming where it happened.
void ReportError(Desktop &desktop, const std::optional<QString> &error, const QString &procedure,
                 const QString &module);
// The box's text.
QString errorReportText(const QString &description, const QString &procedure, const QString &module);

// Lets the program's events run for `seconds`. Returns early when the program is ending.
void WaitSeconds(float seconds);
