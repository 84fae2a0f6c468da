#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

// What the client makes of the web server's answers at startup and of the option texts in the
// settings store. Each reader takes the text as it arrived (nothing when the query failed) and
// never fails: an answer that does not read gives the documented fallback.
namespace Answers {

// "velko.php?connect=": the client may run only on exactly "True"; a failed query means no.
bool mayRun(const std::optional<QString> &answer);
// "velko.php?msg=": a word from the service that ends the program; a failed query or an empty
// answer is none.
std::optional<QString> serviceWord(const std::optional<QString> &answer);
// "velko.php?version=": anything but exactly "True" means old; a failed query counts as current.
bool versionIsOld(const std::optional<QString> &answer);
// "velko.php?ip=get": the chat server's host as sent; empty when the query failed.
QString chatHost(const std::optional<QString> &answer);
// "velko.php?port=get", read as every number is: halves go to the even neighbour, so "18941.0"
// is 18941. Nothing when the answer is not a number or does not fit 32 bits.
std::optional<int> chatPort(const std::optional<QString> &answer);
// "velko.php?cast=volum": the whole part of the number, within the player's 0 to 100.
std::optional<int> castVolume(QStringView answer);
// "velko.php?cast=url": the stream's address without the blanks and line ends around it.
QString castUrl(QStringView answer);

// The option switches as the settings store holds them (keys "1", "2", "3", "5"). A switch whose
// stored text is not a whole number is left as it was (nothing here).
struct StoredOptions
{
    std::optional<bool> sound;
    std::optional<bool> music;
    std::optional<bool> translucent;
    std::optional<bool> notifyOff;
};
// One stored option's text as an integer.
std::optional<int> storedOption(QStringView text);
// Reads the switches through `stored` (key, fallback for an absent key -> text).
StoredOptions readOptions(const std::function<QString(const QString &key, const QString &fallback)> &stored);

} // namespace Answers
