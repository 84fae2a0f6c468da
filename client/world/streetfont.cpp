#include "streetfont.h"

#include <QImage>

namespace {

QFont streetFont(bool bold)
{
    QFont font(QStringLiteral("Baekmuk Gulim"));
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

} // namespace

StreetFont::StreetFont()
    : m_font(streetFont(false)), m_bold(streetFont(true)), m_metrics(m_font, &measuringSurface()),
      m_boldMetrics(m_bold, &measuringSurface())
{}
