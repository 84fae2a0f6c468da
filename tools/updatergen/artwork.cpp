#include "updatergen.h"

#include "gifbytes.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace UpdaterGen {

namespace {

constexpr int kHorizon = 80;      // the illustration above, the calm panel of texts and bars below
constexpr int kStripePeriod = 22; // the stripes move two pixels a frame: 11 frames make one period

QFont uiFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("NanumGothic"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void cloud(QPainter &p, QPointF at, double size, int alpha)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, alpha));
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addEllipse(at, size * 1.6, size * 0.7);
    path.addEllipse(at + QPointF(-size * 0.7, -size * 0.25), size * 0.8, size * 0.65);
    path.addEllipse(at + QPointF(size * 0.5, -size * 0.45), size * 0.9, size * 0.8);
    p.drawPath(path.simplified());
}

// Rooftops and towers along the horizon; `seed` varies the row, `base` is its foot.
void skyline(QPainter &p, int base, int seed, const QColor &colour, int left, int right)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    int x = left;
    for (int i = seed; x < right; ++i) {
        const int w = 12 + (i * 7) % 13;
        const int h = 10 + (i * 11) % 23;
        p.drawRect(QRect(x, base - h, w, h));
        if (i % 4 == 1) {
            QPainterPath roof;
            roof.moveTo(x - 1, base - h);
            roof.lineTo(x + w / 2.0, base - h - 8);
            roof.lineTo(x + w + 1, base - h);
            p.drawPath(roof);
        } else if (i % 5 == 3) {
            p.drawRect(QRect(x + w / 2 - 1, base - h - 9, 2, 9));
        }
        x += w + 2 + (i * 3) % 5;
    }
}

// Lit windows on the nearer row of houses.
void windows(QPainter &p, int base)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 244, 196, 200));
    for (int x = 152, i = 0; x < 420; x += 9 + (i * 5) % 7, ++i) {
        if (i % 3 == 0)
            continue;
        p.drawRect(QRect(x, base - 7 - (i % 3) * 5, 2, 3));
    }
}

} // namespace

QImage body()
{
    QImage image(kBodyWidth, kBodyHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, kHorizon);
    sky.setColorAt(0, QColor(96, 160, 222));
    sky.setColorAt(1, QColor(196, 226, 248));
    p.fillRect(QRect(0, 0, kBodyWidth, kHorizon), sky);

    QRadialGradient sun(QPointF(372, 22), 60);
    sun.setColorAt(0, QColor(255, 252, 228, 230));
    sun.setColorAt(0.18, QColor(255, 246, 210, 200));
    sun.setColorAt(1, QColor(255, 246, 210, 0));
    p.fillRect(QRect(300, 0, 131, kHorizon), sun);

    cloud(p, {250, 20}, 11, 150);
    cloud(p, {318, 46}, 8, 120);
    cloud(p, {196, 52}, 7, 110);

    skyline(p, kHorizon, 3, QColor(158, 198, 236), 140, kBodyWidth);
    skyline(p, kHorizon, 8, QColor(112, 164, 218), 160, kBodyWidth);
    windows(p, kHorizon);

    // The service's name and what the window does, on the open sky at the left.
    p.setPen(QColor(30, 70, 120, 90));
    p.setFont(uiFont(22, true));
    p.drawText(QRect(17, 11, 160, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velko"));
    p.setPen(Qt::white);
    p.drawText(QRect(16, 10, 160, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velko"));
    p.setFont(uiFont(12, false));
    p.setPen(QColor(236, 246, 255));
    p.drawText(QRect(17, 40, 200, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("젤바네 업데이트"));

    // A calm panel below the horizon for the status texts and the two bars.
    QLinearGradient panel(0, kHorizon, 0, kBodyHeight);
    panel.setColorAt(0, QColor(238, 246, 253));
    panel.setColorAt(1, QColor(250, 252, 255));
    p.fillRect(QRect(0, kHorizon, kBodyWidth, kBodyHeight - kHorizon), panel);
    p.setPen(QColor(150, 190, 228));
    p.drawLine(QPointF(0, kHorizon + 0.5), QPointF(kBodyWidth, kHorizon + 0.5));
    p.setPen(QColor(255, 255, 255));
    p.drawLine(QPointF(0, kHorizon + 1.5), QPointF(kBodyWidth, kHorizon + 1.5));
    p.setPen(QColor(214, 228, 242));
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawRoundedRect(
        QRectF(kBarLeft - 4.5, kBarTops[0] - 5.5, kBarWidth + 9, kBarTops[1] - kBarTops[0] + kBarHeight + 11), 6, 6);
    return image;
}

QImage track()
{
    QImage image(kBarWidth, kBarHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(246, 250, 254));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF groove(0.5, 0.5, kBarWidth - 1, kBarHeight - 1);
    QLinearGradient inset(0, 0, 0, kBarHeight);
    inset.setColorAt(0, QColor(200, 214, 228));
    inset.setColorAt(0.35, QColor(226, 234, 243));
    inset.setColorAt(1, QColor(240, 245, 250));
    p.setPen(QColor(168, 188, 210));
    p.setBrush(inset);
    p.drawRoundedRect(groove, 7.5, 7.5);
    return image.convertToFormat(QImage::Format_RGB32);
}

// Palette: 0 transparent, 1 the rim, then for every row a light and a dark stripe shade.
QList<QRgb> barPalette()
{
    QList<QRgb> palette{qRgb(255, 0, 255), qRgb(34, 92, 168)};
    for (int y = 0; y < kBarHeight; ++y) {
        const double t = double(y) / (kBarHeight - 1);
        // Glossy: bright near the top, a soft dip below the middle, lighter again at the bottom.
        const double gloss = y < 7 ? 1.0 - t * 0.9 : 0.35 + (t - 0.45) * 0.4;
        auto shade = [gloss](int r, int g, int b, double lift) {
            auto c = [&](int v) {
                return int(std::lround(std::min(255.0, v + (255 - v) * gloss * lift)));
            };
            return qRgb(c(r), c(g), c(b));
        };
        palette.append(shade(70, 150, 228, 0.75));
        palette.append(shade(44, 118, 206, 0.6));
    }
    return palette;
}

QImage barFrame(int frame)
{
    QImage image(kBarWidth, kBarHeight, QImage::Format_Indexed8);
    image.setColorTable(Gif::greyTable());
    const double r = kBarHeight / 2.0;
    for (int y = 0; y < kBarHeight; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < kBarWidth; ++x) {
            // Distance from the bar's spine: a capsule with round ends of the bar's half height.
            const double cx = std::clamp(x + 0.5, r, kBarWidth - r);
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - r);
            if (d > r) {
                line[x] = 0;
            } else if (d > r - 1.0) {
                line[x] = 1;
            } else {
                const int phase = ((x - y - frame * 2) % kStripePeriod + kStripePeriod) % kStripePeriod;
                line[x] = uchar(2 + y * 2 + (phase < kStripePeriod / 2 ? 0 : 1));
            }
        }
    }
    return image;
}

} // namespace UpdaterGen
