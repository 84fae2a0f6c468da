/*
 * Draws the client's window backgrounds in code, each function returning a new QImage it fills
 * completely before anything else, since a new QImage's pixels start uninitialised. The settings
 * and login bodies share headedPanel, which lays a light panel under a gradient header band with a
 * faint skyline and writes a title and subtitle into rectangles the caller gives. The panel row,
 * its buttons and the chat strip share one dark green, so a button's corners and the strip blend
 * into the row. busMap paints sea and waves, then bridges, then districts, then names, so each
 * layer covers the one before.
 */
#include "artwork.h"

#include <QFont>
#include <QFontMetrics>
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
    // Sizes are set in pixels, not points, so text keeps the same size against these fixed-size
    // images on any screen; Qt picks a fallback family when this one is missing.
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
    // QRect::bottom() is the band's last row, so base is one past it and a building of height h
    // fills rows base - h to base - 1, standing on the band's bottom edge.
    const int base = band.bottom() + 1;
    const int heights[] = {10, 18, 13, 24, 16, 9, 20, 14, 26, 12, 17, 11};
    // Buildings start a third of the way across, leaving the left side, where the titles go, as
    // open sky.
    int x = band.left() + band.width() / 3;
    for (int i = 0; x < band.right(); ++i) {
        // Widths cycle between 14 and 24: i = 0 gives 14, i = 1 gives 21, i = 2 gives 14 + 14 % 11
        // = 17.
        const int w = 14 + (i * 7) % 11;
        const int h = heights[i % 12];
        p.drawRect(QRect(x, base - h, w, h));
        // Every third building, starting with i = 1, gets a pointed roof 7 pixels high that
        // overhangs its walls by 2 pixels on each side.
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

// A light panel under a sky-blue header band with a title, a line under it and the skyline.
struct Header
{
    // Height of the header band from the top of the image; the rectangles below are in image
    // pixels.
    int height;
    QString title;
    int titleSize;
    QRect titleRect;
    QString subtitle;
    QRect subtitleRect;
};

QImage headedPanel(QSize size, const Header &header)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), kPanel);
    const QRect band(0, 0, size.width(), header.height);
    QLinearGradient sky(band.topLeft(), band.bottomLeft());
    sky.setColorAt(0, kHeaderTop);
    sky.setColorAt(1, kHeaderBottom);
    p.fillRect(band, sky);
    // White at alpha 42 lets the gradient show through, so the rooftops read as a faint outline.
    skyline(p, band, QColor(255, 255, 255, 42));
    p.setPen(Qt::white);
    p.setFont(uiFont(header.titleSize, true));
    p.drawText(header.titleRect, Qt::AlignLeft | Qt::AlignVCenter, header.title);
    p.setFont(uiFont(11, false));
    p.setPen(QColor(220, 236, 250));
    p.drawText(header.subtitleRect, Qt::AlignLeft | Qt::AlignVCenter, header.subtitle);
    return image;
}

} // namespace

QImage settingsBody()
{
    QImage image = headedPanel({284, 206}, {86,
                                            QStringLiteral("환경설정"),
                                            20,
                                            {22, 22, 240, 30},
                                            QStringLiteral("소리와 창, 대화 기록과 알림"),
                                            {23, 52, 240, 18}});
    QPainter p(&image);
    p.setPen(kLine);
    // This rule sits 11 pixels below the 86-pixel band, separating the header from the settings
    // controls.
    p.drawLine(20, 97, 264, 97);
    return image;
}

QImage loginBody()
{
    QImage image = headedPanel({384, 238}, {72,
                                            QStringLiteral("Velko"),
                                            24,
                                            {16, 14, 200, 32},
                                            QStringLiteral("젤바네 거리로 어서 오세요"),
                                            {17, 44, 200, 16}});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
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

QImage panelRow()
{
    QImage image(800, 75, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient shade(0, 0, 0, 75);
    shade.setColorAt(0, QColor(52, 96, 52));
    shade.setColorAt(0.6, QColor(33, 69, 33));
    shade.setColorAt(1, QColor(33, 69, 33));
    p.fillRect(image.rect(), shade);
    p.setPen(QColor(96, 140, 88));
    p.drawLine(0, 0, 799, 0);
    p.setPen(QColor(20, 44, 20));
    // A dark row at 46 with a lighter row under it draws a groove across the panel.
    p.drawLine(0, 46, 799, 46);
    p.setPen(QColor(60, 104, 58));
    p.drawLine(0, 47, 799, 47);
    // The counter's plate on the right.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(20, 44, 20));
    p.setBrush(QColor(214, 226, 190));
    p.drawRoundedRect(QRectF(684.5, 12.5, 94, 25), 6, 6);
    return image;
}

QImage panelButton(const QString &caption, int height)
{
    QImage image(67, height, QImage::Format_RGB32);
    // The fill matches the row's lower shade, so pixels outside the rounded corners look like the
    // row behind the button.
    image.fill(QColor(33, 69, 33));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 0, height);
    face.setColorAt(0, QColor(0x6e, 0x92, 0x58));
    face.setColorAt(1, QColor(0x33, 0x52, 0x2c));
    p.setPen(QPen(QColor(0x12, 0x26, 0x12), 1));
    p.setBrush(face);
    // Starting at 0.5 and 66 wide, the border lands on pixels 0 and 66, the first and last columns
    // of the 67-pixel image.
    p.drawRoundedRect(QRectF(0.5, 0.5, 66, height - 1), 7, 7);
    p.setPen(QColor(255, 255, 255, 60));
    p.drawLine(QPointF(6, 2.5), QPointF(61, 2.5));
    p.setFont(uiFont(12, true));
    p.setPen(QColor(0x10, 0x24, 0x10));
    // The caption goes on twice, dark one pixel lower and then light on top, which gives it a drop
    // shadow.
    p.drawText(QRectF(0, 1, 67, height), Qt::AlignCenter, caption);
    p.setPen(QColor(0xf0, 0xf6, 0xe4));
    p.drawText(QRectF(0, 0, 67, height), Qt::AlignCenter, caption);
    return image;
}

QImage chatStrip()
{
    QImage image(800, 25, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(33, 69, 33));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(84, 128, 78));
    p.setBrush(QColor(0, 43, 7));
    // The box runs from x = 18.5 to 781.5, which leaves the left 18 pixels free for the speech
    // mark drawn next.
    p.drawRoundedRect(QRectF(18.5, 3.5, 763, 19), 9, 9);
    // A speech mark before the input.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(148, 200, 120));
    p.drawEllipse(QRectF(5, 8, 10, 8));
    QPainterPath tail;
    tail.moveTo(7, 14);
    tail.lineTo(5, 19);
    tail.lineTo(11, 15);
    p.drawPath(tail);
    return image;
}

namespace {

// One district of the bus map: land over its click area, with a few houses and trees.
void district(QPainter &p, const QRect &area, const QColor &land, int seed, bool island)
{
    // Islands shrink by 1 pixel on each side, districts by 3, so the sand-coloured outline keeps
    // off the edge of the click area.
    const QRectF shape = QRectF(area).adjusted(island ? 1 : 3, island ? 1 : 3, island ? -1 : -3, island ? -1 : -3);
    p.setPen(QPen(QColor(224, 210, 160), island ? 2 : 3));
    p.setBrush(land);
    p.drawRoundedRect(shape, island ? 10 : 14, island ? 10 : 14);
    // An area narrower than 40 or shorter than 30 pixels gets only a single tree; for example area
    // 10, at 49 x 17, gets a dot at its centre.
    if (area.width() < 40 || area.height() < 30) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 130, 60));
        p.drawEllipse(shape.center(), 4, 4);
        return;
    }
    const QColor roofs[] = {{200, 90, 70}, {80, 120, 190}, {230, 170, 60}, {150, 100, 170}};
    // About one house per 2600 square pixels, with at least one: area 2, at 137 x 137 = 18769,
    // gets 7 houses.
    const int houses = std::max(1, int(area.width() * area.height() / 2600));
    for (int i = 0; i < houses; ++i) {
        // Positions come from the seed and the house's index, so each area looks the same on every
        // call; the std::max keeps the modulus from being zero or negative.
        const int hx = area.left() + 10 + ((seed * 37 + i * 53) % std::max(1, area.width() - 30));
        const int hy = area.top() + 12 + ((seed * 19 + i * 29) % std::max(1, area.height() - 30));
        p.setPen(QPen(QColor(90, 80, 70), 1));
        p.setBrush(QColor(245, 240, 226));
        p.drawRect(QRectF(hx, hy + 6, 12, 9));
        p.setBrush(roofs[(seed + i) % 4]);
        QPainterPath roof;
        roof.moveTo(hx - 2, hy + 6);
        roof.lineTo(hx + 6, hy);
        roof.lineTo(hx + 14, hy + 6);
        roof.closeSubpath();
        p.drawPath(roof);
        if (i % 2 == 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(60, 120, 60));
            p.drawEllipse(QPointF(hx + 20, hy + 11), 4.5, 4.5);
        }
    }
}

// A name broken into lines no wider than `width`, between any two characters.
QStringList wrapped(const QString &name, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    QString line;
    for (const QChar c : name) {
        // The first character of a line always goes in, so a character wider than the box still
        // takes a line of its own and the loop always moves forward.
        if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > width) {
            lines << line;
            line.clear();
        }
        line += c;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// A district's name inside its area: the largest size from 12 pixels down that fits, broken over
// lines where the area is narrow, light on a dark outline so it reads on land and sea alike.
void districtName(QPainter &p, const QRect &area, const QString &name)
{
    const QRect box = area.adjusted(2, 1, -2, -1);
    QFont font = p.font();
    font.setBold(true);
    QStringList lines;
    // When no size down to 6 fits, the loop ends with size 6 and its lines, which are drawn anyway
    // and cut off by the clip below.
    for (int size = 12; size >= 6; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        lines = wrapped(name, metrics, box.width());
        bool fits = metrics.height() * lines.size() <= box.height();
        for (const QString &l : std::as_const(lines))
            fits = fits && metrics.horizontalAdvance(l) <= box.width();
        if (fits)
            break;
    }
    const QFontMetrics metrics(font);
    QPainterPath path;
    // This centres the block of lines in the box: y starts at the first line's baseline, which is
    // the top of the block plus the font's ascent.
    int y = box.top() + (box.height() - metrics.height() * int(lines.size())) / 2 + metrics.ascent();
    for (const QString &l : std::as_const(lines)) {
        path.addText(box.left() + (box.width() - metrics.horizontalAdvance(l)) / 2.0, y, font, l);
        y += metrics.height();
    }
    p.save();
    p.setClipRect(area);
    // The outline is stroked first and the path then filled with no pen, so the fill covers the
    // inner half of the stroke and leaves a dark rim outside the letters.
    p.setPen(QPen(QColor(40, 50, 40, 220), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 252, 236));
    p.drawPath(path);
    p.restore();
}

} // namespace

QImage busMap(const std::map<int, QString> &names)
{
    QImage image(441, 385, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sea(0, 0, 441, 385);
    sea.setColorAt(0, QColor(120, 190, 226));
    sea.setColorAt(1, QColor(64, 140, 196));
    p.fillRect(image.rect(), sea);
    // Gentle waves.
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.2));
    // Wave rows sit 22 pixels apart; every other row is shifted by 18, half the 36-pixel spacing,
    // so the arcs are staggered.
    for (int y = 12; y < 385; y += 22) {
        for (int x = (y / 22 % 2) * 18; x < 441; x += 36)
            p.drawArc(QRectF(x, y, 12, 6), 0, 180 * 16);
    }
    struct Area
    {
        QRect rect;
        QColor land;
        bool island;
    };
    // In the order of the area numbers 0 to 13, 17, 18.
    const Area areas[] = {
        {{120, 208, 177, 65}, {186, 214, 140}, false}, {{320, 144, 105, 105}, {200, 220, 150}, false},
        {{136, 64, 137, 137}, {176, 208, 132}, false}, {{280, 40, 153, 73}, {196, 216, 146}, false},
        {{72, 296, 121, 81}, {206, 222, 156}, false},  {{192, 320, 73, 57}, {190, 212, 140}, false},
        {{272, 280, 145, 97}, {180, 210, 136}, false}, {{16, 0, 161, 57}, {200, 218, 150}, false},
        {{0, 128, 113, 137}, {188, 214, 142}, false},  {{64, 64, 41, 41}, {214, 226, 168}, true},
        {{336, 0, 49, 17}, {214, 226, 168}, true},     {{192, 8, 65, 33}, {214, 226, 168}, true},
        {{376, 256, 57, 25}, {214, 226, 168}, true},   {{0, 304, 49, 41}, {214, 226, 168}, true},
        {{416, 320, 25, 49}, {214, 226, 168}, true},   {{0, 56, 33, 41}, {214, 226, 168}, true},
    };
    // Bridges between the large districts first, so the land covers their ends.
    p.setPen(QPen(QColor(150, 120, 90), 4));
    const QPoint bridges[][2] = {{{208, 200}, {208, 212}}, {{296, 240}, {322, 220}}, {{272, 110}, {300, 110}},
                                 {{112, 200}, {138, 160}}, {{180, 272}, {150, 300}}, {{300, 272}, {320, 284}},
                                 {{228, 272}, {228, 322}}, {{100, 56}, {150, 70}}};
    for (const auto &b : bridges)
        p.drawLine(b[0], b[1]);
    // Seeds run from 1 in area order, fixing each area's house layout.
    int seed = 1;
    for (const Area &a : areas)
        district(p, a.rect, a.land, seed++, a.island);
    // numbers[i] is the area number of areas[i], so a name is placed by its position in the list;
    // a number with no name, or an empty one, leaves that area unnamed.
    const int numbers[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18};
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        if (const auto name = names.find(numbers[i]); name != names.end() && !name->second.isEmpty())
            districtName(p, areas[i].rect, name->second);
    }
    return image;
}

} // namespace Artwork
