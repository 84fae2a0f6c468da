#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>

// The font the street prints names, titles, bubble lines and the street name in, and the one every
// such text is measured in: the measuring metrics are taken on the same kind of surface the painter
// prints on, so a width measured here is the width printed there.
class StreetFont
{
public:
    // The street's 9-point Korean gothic (12 pixels), crisp like the rest of the street's pixel work.
    StreetFont();

    const QFont &font() const { return m_font; }
    const QFont &bold() const { return m_bold; }

    // Width of a text in whole pixels, and in twips as the street's holders keep it.
    int widthPixels(const QString &text) const { return m_metrics.horizontalAdvance(text); }
    int widthTwips(const QString &text) const { return widthPixels(text) * 15; }
    int boldWidthTwips(const QString &text) const { return m_boldMetrics.horizontalAdvance(text) * 15; }

    // Distance from the top of a printed line to its baseline.
    int ascent() const { return m_metrics.ascent(); }
    int boldAscent() const { return m_boldMetrics.ascent(); }

private:
    QFont m_font;
    QFont m_bold;
    QFontMetrics m_metrics;
    QFontMetrics m_boldMetrics;
};
