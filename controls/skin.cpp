/*
 * Draws every skin picture in code from one row-gradient helper. Each picture is cached in a
 * function-local static, so the first call builds it and later calls return references to that
 * same image. The title strip, the button panel and the unhovered faces all use one blue row
 * scheme. Pieces placed side by side therefore match row for row. Button tiles come in three looks
 * chosen by number.
 */
#include "skin.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

using namespace Qt::StringLiterals;

namespace Skin {
namespace {

QColor mix(QColor a, QColor b, double t)
{
    // This is a linear blend per channel: t = 0 gives a, t = 1 gives b. Alpha is dropped.
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// A picture whose rows run from `top` to `bottom`, with a one-row light edge above and a dark one below.
QImage rows(QSize size, QColor top, QColor bottom, QColor upperEdge, QColor lowerEdge)
{
    QImage image(size, QImage::Format_RGB32);
    const int last = size.height() - 1;
    for (int y = 0; y <= last; ++y) {
        // With kTitleHeight 29, last is 28. Rows 1..27 blend with t = (y - 1) / 26, so row 1 is
        // exactly top and row 27 exactly bottom. At height 3, last - 2 is 0, and qMax keeps the
        // divisor at 1.
        QColor c = y == 0 ? upperEdge : y == last ? lowerEdge : mix(top, bottom, double(y - 1) / qMax(1, last - 2));
        const QRgb rgb = c.rgb();
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // In Format_RGB32 each pixel is one QRgb, so a whole row is filled with a single value.
        std::fill(line, line + size.width(), rgb);
    }
    return image;
}

// The title strip's rows: a calm blue, lighter at the top, so the white caption and glyphs read well.
QImage titleRows(QSize size)
{
    return rows(size, QColor(86, 144, 214), QColor(58, 114, 188), QColor(128, 176, 232), QColor(44, 92, 160));
}

void drawCloseGlyph(QPainter &p, QPointF centre)
{
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    const double r = 4.5;
    p.drawLine(centre + QPointF(-r, -r), centre + QPointF(r, r));
    p.drawLine(centre + QPointF(-r, r), centre + QPointF(r, -r));
}

void drawMinimiseGlyph(QPainter &p, QPointF centre)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(centre.x() - 5, centre.y() + 3, 10, 2));
}

QImage makeCloseFace(bool hover)
{
    QImage image = hover ? rows({37, kTitleHeight}, QColor(232, 86, 76), QColor(200, 52, 44), QColor(244, 128, 118),
                                QColor(170, 40, 34))
                         : titleRows({37, kTitleHeight});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // (18.5, 14.5) is the centre of the 37 x 29 face. The cross spans 9 pixels each way.
    drawCloseGlyph(p, QPointF(18.5, 14.5));
    return image;
}

QImage makeMinimiseFace(bool hover)
{
    // Rows 0..25 of the title strip, so the face sits seamlessly on the panel.
    QImage image = titleRows({31, kTitleHeight}).copy(0, 0, 31, 26);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (hover) {
        QPainterPath pill;
        // The pill runs from x 3.5 to 27.5, centred on 15.5 in the 31-wide face. The half-pixel
        // offsets put the 1-pixel outline on pixel centres.
        pill.addRoundedRect(QRectF(3.5, 4.5, 24, 19), 4, 4);
        p.fillPath(pill, QColor(255, 255, 255, 64));
        p.setPen(QPen(QColor(255, 255, 255, 110), 1));
        p.drawPath(pill);
    }
    drawMinimiseGlyph(p, QPointF(15.5, 13));
    return image;
}

QImage makeTile(int look)
{
    const QSize size(kTileWidth, kTileHeight);
    switch (look) {
    case 2:
        return rows(size, QColor(238, 246, 255), QColor(206, 226, 249), QColor(250, 253, 255), QColor(190, 214, 242));
    case 3:
        return rows(size, QColor(188, 211, 240), QColor(214, 229, 248), QColor(170, 196, 230), QColor(222, 235, 250));
    default:
        return rows(size, QColor(252, 252, 253), QColor(229, 231, 236), QColor(255, 255, 255), QColor(216, 219, 226));
    }
}

} // namespace

const QImage &titleStrip()
{
    // The strip is only 64 wide, because it is stretched to the frame's width when shown.
    static const QImage image = titleRows({64, kTitleHeight});
    return image;
}

const QImage &buttonPanel()
{
    static const QImage image = titleRows({kPanelWidth, kTitleHeight});
    return image;
}

const QImage &closeFace(bool hover)
{
    // Both faces are built on the first call, so hovering later costs no drawing.
    static const std::array<QImage, 2> faces{makeCloseFace(false), makeCloseFace(true)};
    return faces[hover ? 1 : 0];
}

const QImage &minimiseFace(bool hover)
{
    static const std::array<QImage, 2> faces{makeMinimiseFace(false), makeMinimiseFace(true)};
    return faces[hover ? 1 : 0];
}

const QImage &buttonTile(int look)
{
    static const std::array<QImage, 3> tiles{makeTile(1), makeTile(2), makeTile(3)};
    // Out-of-range looks are clamped: 0 gives index 0 (the normal tile) and 7 gives index 2 (the
    // pressed tile).
    return tiles[size_t(qBound(1, look, 3) - 1)];
}

QFont captionFont()
{
    QFont font;
    // The families are tried in list order, and the first one installed is used.
    font.setFamilies({u"NanumGothic"_s, u"나눔고딕"_s, u"Baekmuk Dotum"_s});
    font.setPointSize(9);
    font.setBold(true);
    return font;
}

QFont buttonFont()
{
    QFont font;
    font.setFamilies({u"나눔고딕"_s, u"NanumGothic"_s});
    font.setPointSize(9);
    return font;
}

} // namespace Skin
