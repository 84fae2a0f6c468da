// Feeds arbitrary bytes, decoded as the HTTP client decodes an answer body, to every reader of the
// web server's startup and broadcast answers, and checks what they promise: only "True" lets the
// client run and marks the version current, a port is a whole number that the answer spells, a
// volume lies within 0 to 100, an address carries no blanks at its ends.
#include "answers.h"
#include "codepage.h"
#include "twips.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = CodePage::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const std::optional<QString> answer = text;

    if (Answers::mayRun(answer) != (text == u"True") || Answers::mayRun(std::nullopt))
        std::abort();
    if (Answers::versionIsOld(answer) != (text != u"True") || Answers::versionIsOld(std::nullopt))
        std::abort();
    if (const auto word = Answers::serviceWord(answer); word ? *word != text : !text.isEmpty())
        std::abort();
    if (Answers::chatHost(answer) != text)
        std::abort();
    if (const auto port = Answers::chatPort(answer)) {
        const std::optional<double> number = Twips::readNumber(text);
        if (!number || std::fabs(*number - double(*port)) > 0.5)
            std::abort();
    }
    if (const auto volume = Answers::castVolume(text); volume && (*volume < 0 || *volume > 100))
        std::abort();
    const QString url = Answers::castUrl(text);
    if (!url.isEmpty() && (url.front().isSpace() || url.back().isSpace()))
        std::abort();
    return 0;
}
