#include "artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace Artwork {

namespace {

const QColor kHeaderTop(64, 136, 196);
const QColor kHeaderBottom(38, 98, 160);
const QColor kPanel(250, 251, 253);
const QColor kLine(214, 222, 232);

QFont uiFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("NanumGothic"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A few rooftops along the bottom of a band: the city the client is about.
void skyline(QPainter &p, const QRect &band, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const int base = band.bottom() + 1;
    const int heights[] = {10, 18, 13, 24, 16, 9, 20, 14, 26, 12, 17, 11};
    int x = band.left() + band.width() / 3;
    for (int i = 0; x < band.right(); ++i) {
        const int w = 14 + (i * 7) % 11;
        const int h = heights[i % 12];
        p.drawRect(QRect(x, base - h, w, h));
        if (i % 3 == 1) {
            QPainterPath roof;
            roof.moveTo(x - 2, base - h);
            roof.lineTo(x + w / 2, base - h - 7);
            roof.lineTo(x + w + 2, base - h);
            p.drawPath(roof);
        }
        x += w + 3;
    }
}

} // namespace

QImage settingsBody()
{
    QImage image(284, 206, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), kPanel);
    const QRect header(0, 0, 284, 86);
    QLinearGradient sky(header.topLeft(), header.bottomLeft());
    sky.setColorAt(0, kHeaderTop);
    sky.setColorAt(1, kHeaderBottom);
    p.fillRect(header, sky);
    skyline(p, header, QColor(255, 255, 255, 40));
    p.setPen(Qt::white);
    p.setFont(uiFont(20, true));
    p.drawText(QRect(22, 22, 240, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("환경설정"));
    p.setFont(uiFont(11, false));
    p.setPen(QColor(220, 236, 250));
    p.drawText(QRect(23, 52, 240, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("소리와 창, 대화 기록과 알림"));
    p.setPen(kLine);
    p.drawLine(20, 97, 264, 97);
    return image;
}

QImage loginBody()
{
    QImage image(384, 238, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), kPanel);
    const QRect header(0, 0, 384, 72);
    QLinearGradient sky(header.topLeft(), header.bottomLeft());
    sky.setColorAt(0, kHeaderTop);
    sky.setColorAt(1, kHeaderBottom);
    p.fillRect(header, sky);
    skyline(p, header, QColor(255, 255, 255, 45));
    p.setPen(Qt::white);
    p.setFont(uiFont(24, true));
    p.drawText(QRect(16, 14, 200, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velko"));
    p.setFont(uiFont(11, false));
    p.setPen(QColor(220, 236, 250));
    p.drawText(QRect(17, 44, 200, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("젤바네 거리로 어서 오세요"));
    // Sign-in column on the left, notices on the right.
    p.setPen(QColor(90, 104, 120));
    p.setFont(uiFont(11, true));
    p.drawText(QRect(17, 86, 120, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("로그인"));
    p.drawText(QRect(172, 101, 120, 17), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("공지사항"));
    p.setPen(kLine);
    p.drawLine(172, 121, 368, 121);
    // The board link.
    QRectF link(321.5, 101.5, 32, 16);
    p.setPen(QColor(38, 98, 160));
    p.setBrush(QColor(232, 242, 252));
    p.drawRoundedRect(link, 4, 4);
    p.setFont(uiFont(10, true));
    p.drawText(link, Qt::AlignCenter, QStringLiteral("more"));
    return image;
}

} // namespace Artwork
