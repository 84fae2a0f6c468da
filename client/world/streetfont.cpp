#include "streetfont.h"

#include <QImage>
#include <algorithm>

namespace {

QFont streetFont(bool bold)
{
    QFont font;
    font.setFamilies(StreetFont::koreanFaces());
    font.setPixelSize(12);
    font.setBold(bold);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

const QImage &measuringSurface()
{
    static const QImage surface(1, 1, QImage::Format_RGB32);
    return surface;
}

// Characters printed beyond each end of the span, so that glyphs overhanging their advance still
// show as they would in the whole text.
constexpr int kSliceMargin = 4;

} // namespace

QStringList StreetFont::koreanFaces()
{
    // The street's own face first, then the Korean faces Debian ships, each under the names
    // fontconfig may know it by: the first one installed prints, never a Latin fallback while one is.
    return {QStringLiteral("Baekmuk Gulim"),    QStringLiteral("Baekmuk Dotum"),    QStringLiteral("NanumGothic"),
            QStringLiteral("나눔고딕"),         QStringLiteral("NanumBarunGothic"), QStringLiteral("UnDotum"),
            QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans KR")};
}

StreetFont::StreetFont()
    : m_font(streetFont(false)), m_bold(streetFont(true)), m_metrics(m_font, &measuringSurface()),
      m_boldMetrics(m_bold, &measuringSurface())
{}

int StreetFont::advance(QStringView text, qsizetype at, qsizetype *length, bool bold) const
{
    const QFontMetrics &metrics = bold ? m_boldMetrics : m_metrics;
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        *length = 2;
        return metrics.horizontalAdvance(text.mid(at, 2).toString());
    }
    *length = 1;
    auto &table = m_advances[bold ? 1 : 0];
    if (!table) {
        table = std::make_unique<std::array<qint16, 0x10000>>();
        table->fill(-1);
    }
    qint16 &known = (*table)[c.unicode()];
    if (known < 0)
        known = static_cast<qint16>(std::clamp(metrics.horizontalAdvance(c), 0, 0x7fff));
    return known;
}

int StreetFont::width(const QString &text, bool bold) const
{
    if (text.size() <= kLongText)
        return (bold ? m_boldMetrics : m_metrics).horizontalAdvance(text);
    qint64 sum = 0;
    for (qsizetype at = 0, length = 1; at < text.size(); at += length)
        sum += advance(text, at, &length, bold);
    return static_cast<int>(std::min<qint64>(sum, 0x7fffffff / 15));
}

StreetFont::Slice StreetFont::visiblePart(QStringView text, bool bold, int leftPx, int rightPx) const
{
    if (text.size() <= kLongText)
        return {0, text.size(), leftPx};
    // Walk to the first character that ends inside the span, keeping the last few passed.
    std::array<std::pair<qsizetype, qint64>, kSliceMargin + 1> passed{}; // start and left of each
    qint64 x = leftPx;
    qsizetype at = 0;
    int count = 0;
    qsizetype length = 1;
    while (at < text.size()) {
        const int step = advance(text, at, &length, bold);
        if (x + step > 0)
            break;
        passed[static_cast<size_t>(count % passed.size())] = {at, x};
        ++count;
        x += step;
        at += length;
    }
    if (at >= text.size() || x > rightPx)
        return {};
    Slice slice{at, 0, static_cast<int>(x)};
    if (const int back = std::min(count, kSliceMargin); back > 0) {
        const auto &[start, left] = passed[static_cast<size_t>((count - back) % int(passed.size()))];
        slice.from = start;
        slice.leftPx = static_cast<int>(left);
    }
    // Then on past the span's right end, and a few more.
    int after = 0;
    while (at < text.size() && at - slice.from < kLongText && after <= kSliceMargin) {
        if (x > rightPx)
            ++after;
        x += advance(text, at, &length, bold);
        at += length;
    }
    slice.length = at - slice.from;
    return slice;
}
