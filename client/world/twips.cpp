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

std::optional<double> readNumber(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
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
