/*
 * Turns the web server's startup answers and the stored option texts into values; each reader
 * takes the raw text and never fails, and a missing or unreadable answer gives nothing or a fixed
 * default. readOptions reads its four switches through the caller's lookup and parses each one
 * with storedOption.
 */
#include "answers.h"

#include "twips.h"

#include <algorithm>
#include <cmath>

namespace Answers {

bool mayRun(const std::optional<QString> &answer)
{
    // Case and blanks matter: "true" or "True " does not run.
    return answer && *answer == u"True";
}

std::optional<QString> serviceWord(const std::optional<QString> &answer)
{
    if (!answer || answer->isEmpty())
        return std::nullopt;
    return answer;
}

bool versionIsOld(const std::optional<QString> &answer)
{
    // A failed query gives false here, the opposite of mayRun.
    return answer && *answer != u"True";
}

QString chatHost(const std::optional<QString> &answer)
{
    return answer.value_or(QString());
}

std::optional<int> chatPort(const std::optional<QString> &answer)
{
    // A failed query reads as empty text.
    return Twips::readWhole(answer.value_or(QString()));
}

std::optional<int> castVolume(QStringView answer)
{
    bool ok = false;
    const double volume = answer.trimmed().toDouble(&ok);
    // NaN and infinities are rejected; otherwise "42.9" gives 42, "250" gives 100 and "-3" gives
    // 0.
    if (!ok || !std::isfinite(volume))
        return std::nullopt;
    // Clamped before the cast: a huge answer must not overflow the integer.
    return int(std::trunc(std::clamp(volume, 0.0, 100.0)));
}

QString castUrl(QStringView answer)
{
    return answer.trimmed().toString();
}

std::optional<int> storedOption(QStringView text)
{
    bool ok = false;
    // Whole numbers only, after trimming: " 1 " reads as 1, while "1.0" reads as nothing.
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

StoredOptions readOptions(const std::function<QString(const QString &key, const QString &fallback)> &stored)
{
    // Any nonzero number switches the option on: "2" is true and "0" is false.
    const auto read = [&](const QString &key, const QString &fallback) -> std::optional<bool> {
        if (const auto v = storedOption(stored(key, fallback)))
            return *v != 0;
        return std::nullopt;
    };
    StoredOptions options;
    // Absent keys read their fallback: sound, music and translucency default to on, and notifyOff
    // to off.
    options.sound = read(QStringLiteral("1"), QStringLiteral("1"));
    options.music = read(QStringLiteral("2"), QStringLiteral("1"));
    options.translucent = read(QStringLiteral("3"), QStringLiteral("1"));
    options.notifyOff = read(QStringLiteral("5"), QStringLiteral("0"));
    return options;
}

} // namespace Answers
