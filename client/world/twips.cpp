#include "twips.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace Twips {

namespace {
// Far beyond any street edge, yet safe to add widths to inside an int.
constexpr double kPixelLimit = 1.0e6;

double halfEven(double value)
{
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        whole += 1.0;
    return whole;
}
} // namespace

namespace {
// The common case, a plain whole number of a few digits, read without the general conversion,
// which costs a hundred times more and runs for every coordinate of every move.
std::optional<double> readPlainWhole(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size() || text.size() - i > 15)
        return std::nullopt;
    double value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}
} // namespace

std::optional<double> readNumber(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (const std::optional<double> whole = readPlainWhole(trimmed))
        return whole;
    for (QChar c : trimmed) {
        if (!(c.isDigit() && c.unicode() < 0x80) && c != u'.' && c != u'-' && c != u'+' && c != u'e' && c != u'E')
            return std::nullopt;
    }
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> readWhole(QStringView text)
{
    const std::optional<double> value = readNumber(text);
    if (!value || std::fabs(*value) > 2.0e9)
        return std::nullopt;
    return static_cast<int>(halfEven(*value));
}

int roundPixel(double pixels)
{
    if (!std::isfinite(pixels))
        return 0;
    return static_cast<int>(halfEven(std::clamp(pixels, -kPixelLimit, kPixelLimit)));
}

} // namespace Twips
