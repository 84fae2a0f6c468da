/*
 * Paints one street picture for each theme and saves it as a JPEG in the M folder, then writes a
 * tab-separated list of bus stop names next to the pictures. writeMaps builds a fixed list of
 * Theme records and passes each one to streetPicture. streetPicture layers the scene from back to
 * front: sky, backdrop, ground, street fixtures, bus sign, then falling snow, petals or leaves.
 * Most drawing helpers take the painter and one shared Rng by reference, so each step draws its
 * random values after the step before it. writeBusNames writes into the M folder that writeMaps
 * creates, so it must run after writeMaps.
 */
#include "streetgen.h"
#include "streets.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>
#include <cmath>

namespace StreetGen {

namespace {

// Size in pixels of every map picture. All helpers place their shapes in this fixed coordinate
// space.
constexpr int kWidth = 809;
constexpr int kHeight = 433;
// Horizon of each scene. The sky gradient ends here and buildings stand on it. The pavement runs
// 26 pixels below it, then comes a 3 pixel kerb, so the ground field starts at y 197 and is 236
// pixels tall.
constexpr int kBuildingBase = 168; // where the houses meet the pavement
// Area the bus stop is painted into. The pole sits at x 640 + 68 = 708, and the sign board spans x
// 644 to 772 and y 210 to 259.
constexpr QRect kBusSign(640, 208, 137, 121);

// Lighting of a scene. Day leaves windows dark and lamps off. Dusk and Night light about seven
// windows in ten and every lamp, and they tint or darken walls, roofs and ground.
enum class Time
{
    Day,
    Dusk,
    Night
};
// Texture drawn over the ground field. Cobbles and Stone share one pattern, and Sand and Snow
// share another.
enum class Ground
{
    Cobbles,
    Grass,
    Sand,
    Snow,
    Boards,
    Asphalt,
    Stone
};
// What fills the band between the sky and the horizon.
enum class Backdrop
{
    Houses,
    HanokHouses,
    Sea,
    Hills,
    Station,
    School
};

// Everything one map picture depends on. map is both the output file number and part of the random
// seed.
struct Theme
{
    int map;
    Time time;
    Ground ground;
    Backdrop backdrop;
    // Base colour of the ground field before time-of-day shading.
    QColor groundColour;
    // Colour of tree foliage, also used as the base colour of the near hills.
    QColor treeColour;
    // Optional features. All start off, and writeMaps switches them on by list position.
    bool fountain = false;
    bool pond = false;
    bool lanterns = false;
    bool petals = false;
    // Separate from Ground::Snow. This flag turns the day sky grey, drops the sun, whitens the
    // pavement, caps roofs with snow and adds flakes.
    bool snow = false;
    bool leaves = false;
    bool parasols = false;
};

// Blends each channel linearly: t = 0 gives a and t = 1 gives b, so red values 0.2 and 0.6 at t =
// 0.25 give 0.3. Alpha is not carried over, so the result is opaque.
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

void drawSky(QPainter &p, const Theme &t, Rng &rng)
{
    QLinearGradient sky(0, 0, 0, kBuildingBase);
    switch (t.time) {
    case Time::Day:
        sky.setColorAt(0, t.snow ? QColor(0xb8, 0xc8, 0xd8) : QColor(0x6c, 0xb8, 0xf0));
        sky.setColorAt(1, t.snow ? QColor(0xe8, 0xee, 0xf4) : QColor(0xd8, 0xf0, 0xff));
        break;
    case Time::Dusk:
        sky.setColorAt(0, QColor(0x5a, 0x4a, 0x98));
        sky.setColorAt(0.6, QColor(0xf0, 0x88, 0x70));
        sky.setColorAt(1, QColor(0xf8, 0xd0, 0x88));
        break;
    case Time::Night:
        sky.setColorAt(0, QColor(0x10, 0x14, 0x38));
        sky.setColorAt(1, QColor(0x2a, 0x34, 0x70));
        break;
    }
    p.fillRect(0, 0, kWidth, kBuildingBase, sky);
    // Night returns early, so night skies have no sun and no clouds. Stars stay above y 138 so
    // they are not lost behind the houses.
    if (t.time == Time::Night) {
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 90; ++i) {
            p.setBrush(QColor(255, 255, 220, rng.between(120, 255)));
            const double r = rng.unit() * 1.4 + 0.4;
            p.drawEllipse(QPointF(rng.between(0, kWidth), rng.between(0, kBuildingBase - 30)), r, r);
        }
        p.setBrush(QColor(0xf8, 0xf0, 0xc8));
        p.drawEllipse(QPointF(120, 40), 18, 18);
        // A second disc in the sky's top colour, shifted right and up, covers most of the moon and
        // leaves a crescent.
        p.setBrush(QColor(0x10, 0x14, 0x38));
        p.drawEllipse(QPointF(128, 35), 16, 16);
        return;
    }
    if (t.time == Time::Dusk) {
        QRadialGradient sun(QPointF(600, 120), 60);
        sun.setColorAt(0, QColor(255, 240, 190, 255));
        sun.setColorAt(0.4, QColor(255, 200, 120, 200));
        sun.setColorAt(1, QColor(255, 160, 100, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(sun);
        p.drawEllipse(QPointF(600, 120), 60, 60);
    } else if (!t.snow) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 250, 210, 90));
        p.drawEllipse(QPointF(700, 38), 34, 34);
        p.setBrush(QColor(0xff, 0xf4, 0xb0));
        p.drawEllipse(QPointF(700, 38), 20, 20);
    }
    // Clouds: a few puffs each.
    p.setPen(Qt::NoPen);
    // Draws four clouds of five puffs each. Puff i sits at offset -26 + 13i and alternates 2 down
    // and 6 up. Its horizontal radius is 16 - 3|i - 2|, so 10, 13, 16, 13, 10 from left to right.
    for (int c = 0; c < 4; ++c) {
        const double cx = rng.between(20, kWidth - 60);
        const double cy = rng.between(18, 70);
        p.setBrush(t.time == Time::Dusk ? QColor(255, 210, 200, 200) : QColor(255, 255, 255, 230));
        for (int i = 0; i < 5; ++i)
            p.drawEllipse(QPointF(cx + i * 13 - 26, cy + ((i % 2) ? -6 : 2)), 16 - std::abs(i - 2) * 3, 11);
    }
}

// Word list for shop signs, built once and returned by reference. drawHouse picks one of its ten
// entries for each sign.
const QStringList &shopWords()
{
    static const QStringList words{QStringLiteral("빵집"), QStringLiteral("카페"),   QStringLiteral("꽃집"),
                                   QStringLiteral("서점"), QStringLiteral("문구"),   QStringLiteral("분식"),
                                   QStringLiteral("과일"), QStringLiteral("사진관"), QStringLiteral("옷가게"),
                                   QStringLiteral("약국")};
    return words;
}

// Spaces windows 14 wide evenly across the wall. For a 100 pixel wall, count = 90 / 22 = 4 and gap
// = (100 - 56) / 5 = 8, so windows start at left + 8, 30, 52 and 74. The max keeps at least one
// window on narrow walls.
void drawWindowRow(QPainter &p, const QRect &wall, int top, const Theme &t, Rng &rng)
{
    const int count = std::max(1, (wall.width() - 10) / 22);
    const int gap = (wall.width() - count * 14) / (count + 1);
    for (int i = 0; i < count; ++i) {
        const QRect window(wall.left() + gap + i * (14 + gap), top, 14, 18);
        // At Day the && stops before rng.chance, so daytime scenes take fewer rng values here than
        // dusk or night ones.
        const bool lit = t.time != Time::Day && rng.chance(0.7);
        p.setPen(QPen(QColor(0x50, 0x40, 0x38), 1));
        p.setBrush(lit ? QColor(0xf8, 0xd8, 0x70)
                       : (t.time == Time::Day ? QColor(0xa8, 0xd8, 0xf0) : QColor(0x38, 0x40, 0x60)));
        p.drawRect(window);
        p.drawLine(window.center().x(), window.top(), window.center().x(), window.bottom());
        if (t.time == Time::Day) {
            p.setPen(QPen(QColor(255, 255, 255, 160), 1));
            p.drawLine(window.left() + 2, window.top() + 3, window.left() + 5, window.top() + 2);
        }
    }
}

// Draws one house standing on the horizon: wall, roof, optional snow cap, window rows and a door.
// Ordinary houses also get an awning and a shop sign. index % 3 picks the roof colour and index %
// 2 picks a gable or a flat roof.
void drawHouse(QPainter &p, int left, int width, int height, const Theme &t, Rng &rng, int index)
{
    static const QColor walls[] = {QColor(0xf2, 0xd8, 0xb0), QColor(0xe8, 0xb0, 0x98), QColor(0xc8, 0xd8, 0xe8),
                                   QColor(0xf0, 0xe8, 0xd0), QColor(0xd0, 0xe0, 0xb8), QColor(0xe8, 0xc8, 0xd8)};
    QColor wallColour = walls[rng.between(0, 5)];
    if (t.time == Time::Night)
        wallColour = wallColour.darker(230);
    else if (t.time == Time::Dusk)
        wallColour = mix(wallColour, QColor(0xc0, 0x70, 0x70), 0.3);
    // The wall rises height pixels from the horizon.
    const QRect wall(left, kBuildingBase - height, width, height);
    p.setPen(QPen(wallColour.darker(160), 1));
    p.setBrush(wallColour);
    p.drawRect(wall);
    // Roof.
    const QColor roofColour = (t.backdrop == Backdrop::HanokHouses) ? QColor(0x48, 0x50, 0x58)
                              : index % 3 == 0                      ? QColor(0xb8, 0x48, 0x38)
                              : index % 3 == 1                      ? QColor(0x58, 0x70, 0x98)
                                                                    : QColor(0x78, 0x60, 0x50);
    p.setBrush(t.time == Time::Night ? roofColour.darker(200) : roofColour);
    p.setPen(QPen(roofColour.darker(180), 1));
    // Hanok roofs are always grey. Their curved eaves reach 16 pixels past each side of the wall,
    // with the ridge 22 above the wall top, and lighter strokes run every 6 pixels across the
    // roof.
    if (t.backdrop == Backdrop::HanokHouses) {
        QPainterPath roof;
        roof.moveTo(wall.left() - 16, wall.top() + 4);
        roof.quadTo(wall.left() + 10, wall.top() + 2, wall.left() + 14, wall.top() - 22);
        roof.lineTo(wall.right() - 14, wall.top() - 22);
        roof.quadTo(wall.right() - 10, wall.top() + 2, wall.right() + 16, wall.top() + 4);
        roof.closeSubpath();
        p.drawPath(roof);
        p.setPen(QPen(roofColour.lighter(130), 1));
        for (int x = wall.left(); x < wall.right(); x += 6)
            p.drawLine(x, wall.top() - 18, x + 1, wall.top() + 1);
    } else if (index % 2 == 0) {
        p.drawPolygon(QPolygon({QPoint(wall.left() - 6, wall.top() + 2), QPoint(wall.center().x(), wall.top() - 30),
                                QPoint(wall.right() + 6, wall.top() + 2)}));
    } else {
        p.drawRect(wall.left() - 4, wall.top() - 7, width + 8, 8);
    }
    // The snow cap sits 2 pixels higher on gabled houses (even index).
    if (t.snow) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf8, 0xfc, 0xff));
        p.drawRoundedRect(wall.left() - 6, wall.top() - (index % 2 == 0 ? 12 : 10), width + 12, 7, 3, 3);
    }
    // Windows, floor by floor, and a shop front on the ground floor.
    for (int top = wall.top() + 12; top < kBuildingBase - 58; top += 30)
        drawWindowRow(p, wall, top, t, rng);
    // Window rows start 12 below the wall top and repeat every 30 while the row top stays above y
    // 110. A 135 tall wall (top 33) gets rows at 45, 75 and 105, and a 70 tall wall gets none. The
    // door always fills the bottom 30 pixels at the wall centre.
    const QRect door(wall.center().x() - 9, kBuildingBase - 30, 18, 30);
    p.setPen(QPen(QColor(0x40, 0x28, 0x18), 1));
    p.setBrush(QColor(0x8a, 0x58, 0x30));
    p.drawRect(door);
    p.setBrush(QColor(0xf8, 0xd8, 0x60));
    p.drawEllipse(QPointF(door.right() - 4, door.center().y()), 1.5, 1.5);
    // Hanok houses stop here, with no awning or sign.
    if (t.backdrop == Backdrop::HanokHouses)
        return;
    // Striped awning and a sign.
    static const QColor stripes[] = {QColor(0xe0, 0x40, 0x40), QColor(0x30, 0x90, 0x60), QColor(0x30, 0x70, 0xc0),
                                     QColor(0xf0, 0xa0, 0x20)};
    // One rng draw picks the stripe colour, which is used for both the awning and the sign text.
    const QColor stripe = stripes[rng.between(0, 3)];
    // The awning spans y 122 to 134 and the sign spans y 104 to 119 on every house.
    const int awningTop = kBuildingBase - 46;
    // Stripes 8 wide alternate with cream, and min clips the last stripe so it ends 2 pixels short
    // of the right wall. The chord starts at 180*16 and spans 180*16 (Qt angles are in sixteenths
    // of a degree), which draws the lower half-ellipse as a scalloped edge.
    for (int x = wall.left() + 2; x < wall.right() - 2; x += 8) {
        p.setPen(Qt::NoPen);
        p.setBrush((x / 8) % 2 ? stripe : QColor(0xf8, 0xf4, 0xe8));
        p.drawRect(x, awningTop, std::min(8, wall.right() - 2 - x), 12);
        p.drawChord(x, awningTop + 8, std::min(8, wall.right() - 2 - x), 8, 180 * 16, 180 * 16);
    }
    const QRect sign(wall.center().x() - 24, awningTop - 18, 48, 15);
    p.setPen(QPen(QColor(0x40, 0x30, 0x20), 1));
    p.setBrush(t.time == Time::Night ? QColor(0xf8, 0xe8, 0xa0) : QColor(0xf8, 0xf0, 0xd8));
    p.drawRoundedRect(sign, 3, 3);
    QFont font(QStringLiteral("Baekmuk Gulim"));
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(stripe.darker(150));
    // The bounds span every index of the word list.
    p.drawText(sign, Qt::AlignCenter, shopWords().at(rng.between(0, static_cast<int>(shopWords().size()) - 1)));
}

// Trunk is 34 * scale tall. The five leaf puffs sit 50 to 72 * scale above baseY, and one lighter
// highlight goes on top.
void drawTree(QPainter &p, int x, int baseY, double scale, const QColor &leaves)
{
    p.setPen(QPen(QColor(0x50, 0x34, 0x20), 1));
    p.setBrush(QColor(0x78, 0x50, 0x30));
    p.drawRect(QRectF(x - 4 * scale, baseY - 34 * scale, 8 * scale, 34 * scale));
    p.setPen(QPen(leaves.darker(150), 1));
    p.setBrush(leaves);
    const QPointF puffs[] = {{0, -62}, {-16, -50}, {16, -50}, {-9, -72}, {10, -70}};
    for (const QPointF &puff : puffs)
        p.drawEllipse(QPointF(x + puff.x() * scale, baseY + puff.y() * scale), 17 * scale, 15 * scale);
    p.setPen(Qt::NoPen);
    p.setBrush(leaves.lighter(125));
    p.drawEllipse(QPointF(x - 6 * scale, baseY - 72 * scale), 7 * scale, 5 * scale);
}

// Post is 78 tall, and the lantern head reaches baseY - 99. When lit, a fading glow of radius 40
// is painted before the lantern, so the lantern stays in front of it.
void drawLamp(QPainter &p, int x, int baseY, bool lit)
{
    p.setPen(QPen(QColor(0x28, 0x30, 0x38), 3));
    p.drawLine(x, baseY, x, baseY - 78);
    p.setPen(QPen(QColor(0x28, 0x30, 0x38), 1));
    p.setBrush(QColor(0x38, 0x40, 0x48));
    p.drawRect(x - 5, baseY - 4, 10, 4);
    if (lit) {
        QRadialGradient glow(QPointF(x, baseY - 84), 40);
        glow.setColorAt(0, QColor(255, 230, 150, 150));
        glow.setColorAt(1, QColor(255, 230, 150, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(x, baseY - 84), 40, 40);
    }
    p.setPen(QPen(QColor(0x28, 0x30, 0x38), 1));
    p.setBrush(lit ? QColor(0xff, 0xf0, 0xa0) : QColor(0xe8, 0xf0, 0xf0));
    p.drawPolygon(QPolygon(
        {QPoint(x - 7, baseY - 78), QPoint(x + 7, baseY - 78), QPoint(x + 5, baseY - 92), QPoint(x - 5, baseY - 92)}));
    p.setBrush(QColor(0x38, 0x40, 0x48));
    p.drawPolygon(QPolygon({QPoint(x - 9, baseY - 92), QPoint(x + 9, baseY - 92), QPoint(x, baseY - 99)}));
}

// Two backrest slats and a seat, 64 pixels wide at most, on legs that end at y + 2.
void drawBench(QPainter &p, int x, int y)
{
    p.setPen(QPen(QColor(0x50, 0x30, 0x18), 1));
    p.setBrush(QColor(0xb8, 0x78, 0x40));
    p.drawRect(x, y - 22, 60, 5);
    p.drawRect(x, y - 15, 60, 5);
    p.drawRect(x - 2, y - 8, 64, 4);
    p.setBrush(QColor(0x38, 0x38, 0x38));
    p.drawRect(x + 4, y - 4, 3, 6);
    p.drawRect(x + 53, y - 4, 3, 6);
}

// A 40 wide box standing on y, topped with foliage. Its seven flowers take their colours from the
// rng and alternate between 18 and 21 pixels above y.
void drawPlanter(QPainter &p, int x, int y, Rng &rng)
{
    p.setPen(QPen(QColor(0x70, 0x48, 0x30), 1));
    p.setBrush(QColor(0xc0, 0x78, 0x48));
    p.drawRect(x, y - 14, 40, 14);
    static const QColor flowers[] = {QColor(0xf8, 0x60, 0x80), QColor(0xf8, 0xe0, 0x40), QColor(0xf8, 0xf8, 0xf8),
                                     QColor(0xb0, 0x70, 0xe0)};
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x48, 0x98, 0x40));
    p.drawEllipse(x + 2, y - 22, 36, 12);
    for (int i = 0; i < 7; ++i) {
        p.setBrush(flowers[rng.between(0, 3)]);
        p.drawEllipse(QPointF(x + 5 + i * 5, y - 18 - (i % 2) * 3), 3, 3);
    }
}

void drawGround(QPainter &p, const Theme &t, Rng &rng)
{
    // Pavement along the houses.
    const QColor pavement = t.snow ? QColor(0xe8, 0xf0, 0xf8) : QColor(0xd8, 0xd0, 0xc0);
    p.fillRect(0, kBuildingBase, kWidth, 26, t.time == Time::Night ? pavement.darker(220) : pavement);
    p.fillRect(0, kBuildingBase + 26, kWidth, 3, QColor(0x90, 0x88, 0x80));
    const QRect field(0, kBuildingBase + 29, kWidth, kHeight - kBuildingBase - 29);
    QColor base = t.groundColour;
    if (t.time == Time::Night)
        base = base.darker(210);
    else if (t.time == Time::Dusk)
        base = mix(base, QColor(0xb0, 0x70, 0x60), 0.25);
    // The field runs from a shade darker at its far edge to a shade lighter at the bottom.
    QLinearGradient shade(0, field.top(), 0, field.bottom());
    shade.setColorAt(0, base.darker(108));
    shade.setColorAt(1, base.lighter(106));
    p.fillRect(field, shade);
    p.setPen(QPen(base.darker(125), 1));
    switch (t.ground) {
    case Ground::Cobbles:
    case Ground::Stone: {
        // Rows grow taller towards the viewer; stones are offset row by row.
        double y = field.top();
        int row = 0;
        while (y < kHeight) {
            // Row height grows from 9 at the top of the field (y 197) to about 23 at the bottom.
            // Stones are 1.6 times as wide as tall for cobbles and 2.6 for stone, so the first
            // cobble row is 9 by 14.4. Odd rows start half a stone left of zero so joints are
            // staggered.
            const double h = 9 + (y - field.top()) * 0.06;
            const double w = t.ground == Ground::Stone ? h * 2.6 : h * 1.6;
            for (double x = (row % 2) * -w / 2; x < kWidth; x += w) {
                // Each stone takes two rng values for its colour.
                p.setBrush(mix(base, rng.chance(0.5) ? base.lighter(112) : base.darker(108), rng.unit()));
                p.drawRoundedRect(QRectF(x + 1, y + 1, w - 2, h - 2), 3, 3);
            }
            y += h;
            ++row;
        }
        break;
    }
    case Ground::Grass:
        // Draws 700 strokes 4 tall, each leaning up to 2 pixels to either side.
        for (int i = 0; i < 700; ++i) {
            const int x = rng.between(0, kWidth);
            const int y = rng.between(field.top(), kHeight);
            p.setPen(QPen(rng.chance(0.5) ? base.darker(120) : base.lighter(118), 1));
            p.drawLine(x, y, x + rng.between(-2, 2), y - 4);
        }
        break;
    case Ground::Sand:
    case Ground::Snow:
        p.setPen(Qt::NoPen);
        // Draws 500 small speckles in two close shades.
        for (int i = 0; i < 500; ++i) {
            p.setBrush(rng.chance(0.5) ? base.darker(106) : base.lighter(104));
            p.drawEllipse(QPointF(rng.between(0, kWidth), rng.between(field.top(), kHeight)), 1.5, 1.0);
        }
        break;
    case Ground::Boards:
        // Boards are 14 tall. Joints repeat every 111 pixels and shift 37 per row over a three-row
        // cycle: y 197 gives 197 / 14 = 14 and 14 % 3 = 2, so joints fall at 74, 185, 296 and so
        // on.
        for (int y = field.top(); y < kHeight; y += 14) {
            p.drawLine(0, y, kWidth, y);
            for (int x = (y / 14 % 3) * 37; x < kWidth; x += 111)
                p.drawLine(x, y, x, y + 14);
        }
        break;
    case Ground::Asphalt: {
        // Paints a road from y 250 to 360 over the field, with centre dashes at y 302 every 70 and
        // crossing bars 90 wide at x 250 every 14 down to y 355. This case takes no rng values.
        p.fillRect(0, 250, kWidth, 110, QColor(0x60, 0x64, 0x6c));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf0, 0xf0, 0xe8));
        for (int x = 20; x < kWidth; x += 70)
            p.drawRect(x, 302, 36, 5);
        for (int y = 254; y < 356; y += 14)
            p.drawRect(250, y, 90, 8);
        break;
    }
    }
}

// The sea band runs from y 100 to the horizon over the sky, with 40 white wave strokes.
void drawSeaBackdrop(QPainter &p, const Theme &t, Rng &rng)
{
    QLinearGradient sea(0, 100, 0, kBuildingBase);
    sea.setColorAt(0, QColor(0x30, 0x80, 0xc8));
    sea.setColorAt(1, QColor(0x58, 0xb8, 0xe0));
    p.fillRect(0, 100, kWidth, kBuildingBase - 100, sea);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1));
    for (int i = 0; i < 40; ++i) {
        const int x = rng.between(0, kWidth);
        const int y = rng.between(105, kBuildingBase - 5);
        p.drawLine(x, y, x + 8, y);
    }
    // Boats.
    for (int i = 0; i < 3; ++i) {
        // Boats sit near x 120, 350 and 580, each shifted by up to 30, and lower each time (y 128,
        // 137, 146). Hull colour alternates white, red, white.
        const int x = 120 + i * 230 + rng.between(-30, 30);
        const int y = 128 + i * 9;
        p.setPen(QPen(QColor(0x40, 0x28, 0x20), 1));
        p.setBrush(i % 2 ? QColor(0xd8, 0x40, 0x30) : QColor(0xf8, 0xf8, 0xf0));
        p.drawPolygon(QPolygon({QPoint(x - 26, y), QPoint(x + 26, y), QPoint(x + 18, y + 10), QPoint(x - 18, y + 10)}));
        p.drawLine(x, y, x, y - 34);
        p.setBrush(QColor(0xf8, 0xf4, 0xe0));
        p.drawPolygon(QPolygon({QPoint(x + 1, y - 33), QPoint(x + 1, y - 4), QPoint(x + 22, y - 6)}));
    }
    // Among the themes in writeMaps, only map 3 combines Sea with Boards.
    if (t.ground == Ground::Boards) {
        // A lighthouse on the far left.
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
        p.setBrush(QColor(0xf8, 0xf8, 0xf8));
        p.drawPolygon(QPolygon({QPoint(30, kBuildingBase), QPoint(60, kBuildingBase), QPoint(54, 70), QPoint(36, 70)}));
        p.setBrush(QColor(0xd8, 0x30, 0x30));
        p.drawRect(37, 100, 16, 12);
        p.drawRect(34, 58, 22, 12);
        p.setBrush(QColor(0xf8, 0xe0, 0x60));
        p.drawRect(39, 48, 12, 10);
    }
}

// Draws two rows of sine hills down to the horizon. The far row is half mixed toward pale blue,
// and dusk adds a skyline between the rows. No rng is used, so the hills depend only on the time
// and treeColour.
void drawHills(QPainter &p, const Theme &t)
{
    const QColor near = t.time == Time::Dusk ? QColor(0x70, 0x68, 0x70) : t.treeColour.darker(115);
    const QColor far = mix(near, QColor(0xc8, 0xe0, 0xf0), 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(far);
    QPainterPath back;
    back.moveTo(0, kBuildingBase);
    for (int x = 0; x <= kWidth; x += 20)
        back.lineTo(x, 95 + 22 * std::sin(x / 90.0) + 10 * std::sin(x / 31.0));
    back.lineTo(kWidth, kBuildingBase);
    p.drawPath(back);
    if (t.time == Time::Dusk) {
        // A distant skyline with lit windows.
        p.setBrush(QColor(0x48, 0x40, 0x58));
        for (int x = 380; x < 800; x += 26) {
            // Height comes from a fixed formula instead of the rng. x = 380 gives 380 * 7919 % 45
            // = 25, so h = 45 and the block runs from y 83 to the horizon.
            const int h = 20 + (x * 7919) % 45;
            p.drawRect(x, kBuildingBase - 40 - h, 22, h + 40);
        }
        p.setBrush(QColor(0xf8, 0xd8, 0x70));
        // Draws three rows of lights at y 118, 110 and 102, shifted right by (y % 3) * 5, which
        // gives 5, 10 and 0.
        for (int x = 384; x < 800; x += 26)
            for (int y = kBuildingBase - 50; y > kBuildingBase - 70; y -= 8)
                p.drawRect(x + (y % 3) * 5, y, 3, 3);
    }
    p.setBrush(near);
    QPainterPath front;
    front.moveTo(0, kBuildingBase);
    for (int x = 0; x <= kWidth; x += 20)
        front.lineTo(x, 135 + 14 * std::sin(x / 70.0 + 1.3));
    front.lineTo(kWidth, kBuildingBase);
    p.drawPath(front);
}

// Draws a hall 420 wide from y 40 to the horizon, with a pitched roof, a clock, a wide door and a
// name band. station picks the colours and the name.
void drawBigBuilding(QPainter &p, const Theme &t, bool station)
{
    const QRect hall(170, 40, 420, kBuildingBase - 40);
    p.setPen(QPen(QColor(0x60, 0x40, 0x30), 1));
    p.setBrush(station ? QColor(0xd0, 0x78, 0x58) : QColor(0xf0, 0xe0, 0xc0));
    p.drawRect(hall);
    p.setBrush(station ? QColor(0x50, 0x68, 0x80) : QColor(0x38, 0x78, 0x58));
    p.drawPolygon(QPolygon({QPoint(hall.left() - 10, hall.top()), QPoint(hall.center().x(), hall.top() - 34),
                            QPoint(hall.right() + 10, hall.top())}));
    // Uses its own rng seeded with the map number alone, so the windows here neither use nor shift
    // the scene's shared rng.
    Rng rng(static_cast<std::uint32_t>(t.map));
    // Rows at y 54, 84 and 114 hold 18 windows each, with gap (420 - 252) / 19 = 8.
    for (int top = hall.top() + 14; top < kBuildingBase - 50; top += 30)
        drawWindowRow(p, hall, top, t, rng);
    // Clock over the entrance.
    p.setBrush(QColor(0xf8, 0xf8, 0xf0));
    p.drawEllipse(QPointF(hall.center().x(), hall.top() - 8), 14, 14);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
    p.drawLine(QPointF(hall.center().x(), hall.top() - 8), QPointF(hall.center().x(), hall.top() - 18));
    p.drawLine(QPointF(hall.center().x(), hall.top() - 8), QPointF(hall.center().x() + 7, hall.top() - 8));
    p.setPen(QPen(QColor(0x40, 0x28, 0x18), 1));
    p.setBrush(QColor(0x70, 0x90, 0xb0));
    p.drawRect(hall.center().x() - 40, kBuildingBase - 40, 80, 40);
    QFont font(QStringLiteral("Baekmuk Gulim"));
    font.setPixelSize(16);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0xf8, 0xf8, 0xf0));
    // The name band spans y 106 to 126, just above the door.
    p.drawText(QRect(hall.left(), kBuildingBase - 62, hall.width(), 20), Qt::AlignCenter,
               station ? QStringLiteral("젤바네역") : QStringLiteral("젤바네 초등학교"));
}

// Draws a basin 160 by 52 around (cx, cy), a 38 tall column, and two mirrored jets that rise from
// 48 above cy and land 46 to either side.
void drawFountain(QPainter &p, int cx, int cy)
{
    p.setPen(QPen(QColor(0x70, 0x70, 0x78), 2));
    p.setBrush(QColor(0xc8, 0xc8, 0xd0));
    p.drawEllipse(QPointF(cx, cy), 80, 26);
    p.setBrush(QColor(0x58, 0xa8, 0xe0));
    p.drawEllipse(QPointF(cx, cy - 2), 68, 19);
    p.setBrush(QColor(0xc8, 0xc8, 0xd0));
    p.drawRect(cx - 6, cy - 40, 12, 38);
    p.drawEllipse(QPointF(cx, cy - 40), 24, 7);
    p.setPen(QPen(QColor(0xd8, 0xf0, 0xff), 2));
    p.setBrush(Qt::NoBrush);
    for (int side : {-1, 1}) {
        QPainterPath jet;
        jet.moveTo(cx, cy - 48);
        jet.quadTo(cx + side * 30, cy - 78, cx + side * 46, cy - 8);
        p.drawPath(jet);
    }
}

// Draws a pond 220 by 68 with three lily pads and a pink flower on the right-hand lower pad.
void drawPond(QPainter &p, int cx, int cy)
{
    p.setPen(QPen(QColor(0x70, 0x68, 0x58), 3));
    p.setBrush(QColor(0x50, 0xa0, 0xd0));
    p.drawEllipse(QPointF(cx, cy), 110, 34);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x58, 0xb0, 0x58));
    for (const QPointF &pad : {QPointF(cx - 40, cy - 4), QPointF(cx + 30, cy + 8), QPointF(cx + 60, cy - 10)})
        p.drawEllipse(pad, 10, 5);
    p.setBrush(QColor(0xf8, 0xa8, 0xc8));
    p.drawEllipse(QPointF(cx + 30, cy + 6), 3, 3);
}

// The pole leans 4 pixels right. The canopy is the upper half of an 80 by 36 ellipse, from 0 to
// 180 degrees in sixteenths, with a pale centre panel.
void drawParasol(QPainter &p, int x, int y, const QColor &colour)
{
    p.setPen(QPen(QColor(0x60, 0x50, 0x40), 2));
    p.drawLine(x, y, x + 4, y - 56);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawChord(QRectF(x - 36, y - 72, 80, 36), 0, 180 * 16);
    p.setBrush(QColor(0xf8, 0xf8, 0xf0));
    p.drawChord(QRectF(x - 12, y - 72, 32, 36), 0, 180 * 16);
}

// Draws two wires between the picture edges, with their ends at y 60 and y 100. A control point 50
// below the ends makes each wire sag 25 at the middle. Thirteen lanterns hang 10 below each wire
// at fractions 1/14 to 13/14 of its length, each with its own glow.
void drawLanternStrings(QPainter &p, Rng &rng)
{
    static const QColor colours[] = {QColor(0xf0, 0x50, 0x40), QColor(0xf8, 0xb0, 0x30), QColor(0xf8, 0x70, 0xa0)};
    for (int s = 0; s < 2; ++s) {
        const int y0 = 60 + s * 40;
        p.setPen(QPen(QColor(0x30, 0x28, 0x20), 1));
        p.setBrush(Qt::NoBrush);
        QPainterPath wire;
        wire.moveTo(0, y0);
        wire.quadTo(kWidth / 2.0, y0 + 50, kWidth, y0);
        p.drawPath(wire);
        for (int i = 1; i < 14; ++i) {
            const QPointF at = wire.pointAtPercent(i / 14.0);
            QRadialGradient glow(at + QPointF(0, 10), 22);
            glow.setColorAt(0, QColor(255, 220, 140, 120));
            glow.setColorAt(1, QColor(255, 220, 140, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(at + QPointF(0, 10), 22, 22);
            p.setBrush(colours[rng.between(0, 2)]);
            p.drawEllipse(at + QPointF(0, 10), 7, 9);
        }
    }
}

// Takes 120 positions from the rng over the whole picture, sky included. Snow wins over petals and
// petals over leaves. The positions are drawn from the rng even when no flag is set.
void drawFalling(QPainter &p, const Theme &t, Rng &rng)
{
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 120; ++i) {
        const QPointF at(rng.between(0, kWidth), rng.between(0, kHeight));
        if (t.snow) {
            p.setBrush(QColor(255, 255, 255, 220));
            p.drawEllipse(at, 2, 2);
        } else if (t.petals) {
            p.setBrush(QColor(0xf8, 0xc0, 0xd8));
            p.drawEllipse(at, 3, 2);
        } else if (t.leaves) {
            p.setBrush(rng.chance(0.5) ? QColor(0xe8, 0x80, 0x30) : QColor(0xd0, 0x50, 0x30));
            p.drawEllipse(at, 3, 2);
        }
    }
}

// The bus stop the street's bus button lies over.
void drawBusSign(QPainter &p, const Theme &t)
{
    const int poleX = kBusSign.left() + 68;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(QPointF(poleX, kBusSign.bottom() - 3), 26, 6);
    p.setPen(QPen(QColor(0x38, 0x40, 0x48), 1));
    p.setBrush(QColor(0x90, 0x98, 0xa0));
    // The pole runs from y 256, just under the board, down to y 324 above the base plate.
    p.drawRect(poleX - 3, kBusSign.top() + 48, 6, kBusSign.height() - 52);
    p.drawRect(poleX - 12, kBusSign.bottom() - 6, 24, 5);
    // Sign board: a blue plate with a little bus and the word.
    const QRect board(kBusSign.left() + 4, kBusSign.top() + 2, kBusSign.width() - 8, 50);
    p.setPen(QPen(QColor(0x10, 0x28, 0x60), 2));
    p.setBrush(QColor(0x24, 0x64, 0xd0));
    p.drawRoundedRect(board, 9, 9);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(board.adjusted(4, 4, -4, -4), 6, 6);
    const QRect bus(board.left() + 12, board.top() + 12, 40, 26);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(bus.adjusted(0, 0, 0, -5), 5, 5);
    p.setBrush(QColor(0x24, 0x64, 0xd0));
    p.drawRect(bus.left() + 4, bus.top() + 4, 9, 7);
    p.drawRect(bus.left() + 16, bus.top() + 4, 9, 7);
    p.drawRect(bus.left() + 28, bus.top() + 4, 8, 7);
    p.setBrush(Qt::white);
    p.drawEllipse(bus.left() + 5, bus.bottom() - 9, 9, 9);
    p.drawEllipse(bus.right() - 13, bus.bottom() - 9, 9, 9);
    QFont font(QStringLiteral("Baekmuk Gulim"));
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The word fills the board to the right of the bus icon: from x 699, 772 - 695 - 8 = 69 pixels
    // wide.
    p.drawText(QRect(bus.right() + 4, board.top(), board.right() - bus.right() - 8, board.height()), Qt::AlignCenter,
               QStringLiteral("버스"));
    // A small timetable under the board.
    p.setPen(QPen(QColor(0x60, 0x50, 0x20), 1));
    p.setBrush(t.time == Time::Night ? QColor(0xf8, 0xe8, 0x90) : QColor(0xf8, 0xe0, 0x60));
    p.drawRect(poleX + 5, kBusSign.top() + 58, 26, 32);
    p.setPen(QPen(QColor(0x60, 0x50, 0x20), 1));
    // Rules five lines at y 272 to 292 across the timetable.
    for (int y = kBusSign.top() + 64; y < kBusSign.top() + 88; y += 5)
        p.drawLine(poleX + 9, y, poleX + 27, y);
}

// Builds one picture in a fixed order, so later layers cover earlier ones. Each step that takes
// values from rng changes the values that later steps receive.
QImage streetPicture(const Theme &t)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Seeds with 1000 + map, which differs from drawBigBuilding's seed of the map number alone.
    Rng rng(static_cast<std::uint32_t>(1000 + t.map));
    drawSky(p, t, rng);
    switch (t.backdrop) {
    case Backdrop::Houses:
    case Backdrop::HanokHouses: {
        // Houses start at x -20, so the first one is cut by the left edge, and they continue until
        // one starts past the right edge. index starts at the map number, so roof colours and
        // shapes shift from map to map.
        int x = -20;
        int index = t.map;
        while (x < kWidth) {
            const int width = rng.between(80, 130);
            drawHouse(p, x, width, rng.between(70, 135), t, rng, index++);
            x += width + rng.between(4, 14);
        }
        break;
    }
    case Backdrop::Sea:
        drawSeaBackdrop(p, t, rng);
        break;
    case Backdrop::Hills:
        drawHills(p, t);
        break;
    case Backdrop::Station:
    case Backdrop::School:
        drawHills(p, t);
        drawBigBuilding(p, t, t.backdrop == Backdrop::Station);
        break;
    }
    drawGround(p, t, rng);
    if (t.fountain)
        drawFountain(p, 404, 300);
    if (t.pond)
        drawPond(p, 330, 320);
    // Trees and lamps along the pavement, benches and planters in front of them.
    for (int x = 60; x < kWidth; x += 190) {
        // With a sea backdrop and no parasols the loop stops on its first pass, so that scene gets
        // no trees or lamps.
        if (t.backdrop == Backdrop::Sea && !t.parasols)
            break;
        // Parasols replace trees and lamps. They stand at x 70, 260, 450 and 640, with bases at y
        // 250, 270, 290 and 250 from x % 3.
        if (t.parasols) {
            drawParasol(p, x + 10, 250 + (x % 3) * 20, x % 2 ? QColor(0xf0, 0x50, 0x50) : QColor(0x40, 0x90, 0xe0));
            continue;
        }
        drawTree(p, x, kBuildingBase + 24, 0.9, t.treeColour);
        // Lamps stand at x 155, 345 and 535. The fourth, at 725, is dropped by the 620 bound,
        // short of the bus sign at 640.
        if (x + 95 < 620)
            drawLamp(p, x + 95, kBuildingBase + 26, t.time != Time::Day);
    }
    // Sea scenes get no bench or planters.
    if (t.backdrop != Backdrop::Sea) {
        drawBench(p, 90, 226);
        drawPlanter(p, 470, 222, rng);
        drawPlanter(p, 40, 410, rng);
    }
    if (t.lanterns)
        drawLanternStrings(p, rng);
    drawBusSign(p, t);
    drawFalling(p, t, rng);
    return image;
}

} // namespace

// Map numbers skip from 13 to 17, so only these sixteen files are written.
bool writeMaps(const QDir &street)
{
    const QColor green(0x9c, 0xc8, 0x6c);
    const QColor cobble(0xc8, 0xb8, 0xa0);
    QList<Theme> themes{
        {0, Time::Day, Ground::Cobbles, Backdrop::Houses, cobble, green},
        {1, Time::Day, Ground::Cobbles, Backdrop::Houses, QColor(0xd0, 0xb0, 0x90), green},
        {2, Time::Day, Ground::Grass, Backdrop::Hills, QColor(0x88, 0xc0, 0x60), QColor(0x58, 0xa0, 0x48)},
        {3, Time::Day, Ground::Boards, Backdrop::Sea, QColor(0xb8, 0x88, 0x58), green},
        {4, Time::Dusk, Ground::Cobbles, Backdrop::Houses, cobble, QColor(0x70, 0x90, 0x50)},
        {5, Time::Night, Ground::Cobbles, Backdrop::Houses, cobble, QColor(0x38, 0x60, 0x40)},
        {6, Time::Day, Ground::Snow, Backdrop::Houses, QColor(0xf0, 0xf4, 0xfa), QColor(0x50, 0x80, 0x60)},
        {7, Time::Day, Ground::Cobbles, Backdrop::Houses, QColor(0xd8, 0xc0, 0xb8), QColor(0xf8, 0xb8, 0xd0)},
        {8, Time::Day, Ground::Boards, Backdrop::Houses, QColor(0xc8, 0x98, 0x68), green},
        {9, Time::Day, Ground::Asphalt, Backdrop::School, QColor(0xc0, 0xc0, 0xb8), green},
        {10, Time::Day, Ground::Stone, Backdrop::Station, QColor(0xb8, 0xb0, 0xa8), green},
        {11, Time::Day, Ground::Sand, Backdrop::Sea, QColor(0xf0, 0xd8, 0xa0), green},
        {12, Time::Day, Ground::Stone, Backdrop::HanokHouses, QColor(0xc0, 0xb4, 0x9c), QColor(0x60, 0x90, 0x50)},
        {13, Time::Day, Ground::Grass, Backdrop::Hills, QColor(0xc0, 0xb0, 0x60), QColor(0xe0, 0x80, 0x30)},
        {17, Time::Night, Ground::Cobbles, Backdrop::Houses, QColor(0xb8, 0xa0, 0x90), QColor(0x38, 0x60, 0x40)},
        {18, Time::Dusk, Ground::Grass, Backdrop::Hills, QColor(0x90, 0xb0, 0x68), QColor(0x50, 0x88, 0x48)},
    };
    // Flags are set by position in the list, not by map number, so themes[14] is map 17. Inserting
    // or reordering an entry moves these features to other maps.
    themes[0].fountain = true;
    themes[2].pond = true;
    themes[6].snow = true;
    themes[7].petals = true;
    themes[11].parasols = true;
    themes[13].leaves = true;
    themes[14].lanterns = true;
    // The folder is created here, and writeBusNames writes into it without creating it.
    const QString folder = street.filePath(QStringLiteral("M"));
    if (!ensureFolder(folder))
        return false;
    for (const Theme &theme : themes) {
        // Saves each picture as a JPEG at quality 90, named after the map number, because the
        // format is passed explicitly. The first failure stops the loop, and files already written
        // stay in place.
        if (!streetPicture(theme).save(QDir(folder).filePath(QStringLiteral("%1.map").arg(theme.map)), "JPEG", 90))
            return false;
    }
    return true;
}

// Writes one UTF-8 line per entry of Streets::all(): the area, a tab, then the name from
// Streets::name.
bool writeBusNames(const QDir &street)
{
    QString text;
    for (const StreetInfo &info : Streets::all())
        text += QStringLiteral("%1\t%2\n").arg(info.area).arg(Streets::name(info));
    // QSaveFile writes to a temporary file and replaces bus.txt only on commit, so a failed run
    // leaves any earlier list as it was.
    QSaveFile file(street.filePath(QStringLiteral("M/bus.txt")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace StreetGen
