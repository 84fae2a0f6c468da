#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <memory>

// The font the street prints names, titles, bubble lines and the street name in, and the one every
// such text is measured in: the measuring metrics are taken on the same kind of surface the painter
// prints on, so a width measured here is the width printed there.
class StreetFont
{
public:
    // Texts longer than this are measured and cut character by character: shaping a whole text of
    // a million characters each time it is measured or painted would hold the street for seconds.
    // Nothing a person reads on the street comes near it.
    static constexpr qsizetype kLongText = 1024;

    // The street's 9-point Korean gothic (12 pixels), crisp like the rest of the street's pixel work.
    StreetFont();

    // The faces it is printed in, in order of preference: the first one installed is taken.
    static QStringList koreanFaces();

    const QFont &font() const { return m_font; }
    const QFont &bold() const { return m_bold; }

    // Width of a text in whole pixels, and in twips as the street's holders keep it.
    int widthPixels(const QString &text) const { return width(text, false); }
    int widthTwips(const QString &text) const { return widthPixels(text) * 15; }
    int boldWidthTwips(const QString &text) const { return width(text, true) * 15; }

    // Distance from the top of a printed line to its baseline.
    int ascent() const { return m_metrics.ascent(); }
    int boldAscent() const { return m_boldMetrics.ascent(); }

    // The part of a text printed from `leftPx` that can show between 0 and `rightPx`, and where it
    // starts: the whole text when it is not long, otherwise the characters reaching into that span
    // (a few more each side), at most kLongText of them.
    struct Slice
    {
        qsizetype from = 0;
        qsizetype length = 0;
        int leftPx = 0;
    };
    Slice visiblePart(QStringView text, bool bold, int leftPx, int rightPx) const;

private:
    int width(const QString &text, bool bold) const;
    // A character's advance in whole pixels, looked up once per character of the basic plane; a
    // pair of surrogates is measured as one character.
    int advance(QStringView text, qsizetype at, qsizetype *length, bool bold) const;

    QFont m_font;
    QFont m_bold;
    QFontMetrics m_metrics;
    QFontMetrics m_boldMetrics;
    // Advances of the basic plane, -1 until measured; regular and bold.
    mutable std::array<std::unique_ptr<std::array<qint16, 0x10000>>, 2> m_advances;
};
