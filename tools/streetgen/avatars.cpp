/*
 * Paints the layered avatar pictures of the street and writes them as keyed files. For body types
 * 1 to 6, figure() turns two numbers per type into a Figure layout, and the body picture and every
 * layer function draw only from that Figure, so the pictures of one type line up when laid over
 * each other. Body type 7 gets an empty body, whole-figure costumes, floating charms and held
 * things. Every picture is a 165 x 231 RGB32 image filled with kKey, and writeAvatars saves them
 * through save(), attempting no further writes once one fails.
 */
#include "streetgen.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <functional>

namespace StreetGen {

namespace {

// Size of every picture made by blank(), so all layers of a figure stack pixel for pixel.
constexpr int kWidth = 165;
constexpr int kHeight = 231;
// Column the figure is mirrored around; every part is placed as an offset from it.
constexpr int kCentre = 82;

// Where a figure's parts lie on the 165 x 231 layer. The street places the name tag
// `tag_rise` above the feet and the picture's bottom `foot_offset` below them, so the feet and the
// top of the head follow from the two numbers of each body type.
struct Figure
{
    // Row of the bottom of the feet, counted down from the top of the layer.
    int feetY = 0;
    // Top row of the head ellipse; figure() keeps it at row 2 or below.
    int headTop = 0;
    // Head ellipse width, about 1.1 times its height and capped at 110.
    int headW = 0;
    int headH = 0;
    // Top of the vest, 3 pixels above the bottom of the head so the head drawn later covers the
    // seam.
    int torsoTop = 0;
    // Halfway between torsoTop and feetY; the legs start here and the vest ends just below it.
    int hipY = 0;
    int shoulder = 0; // half width
    int hip = 0;      // half width
    QColor skin;
    // Row through the middle of the eyes, 55% of the way down the head; drawFace and the glasses
    // both centre on it.
    int eyeY = 0;

    // Left edge of a part of the given half width centred on kCentre.
    int left(int half) const { return kCentre - half; }
    // Each leg is one pixel narrower than the hip half width, never under 5, so the two legs with
    // their 2-pixel gap fill the hip width.
    int legWidth() const { return std::max(5, hip - 1); }
    // A third of the shoulder half width, at least 4; bodyPicture, tops and held all use it, so
    // arms, sleeves and the hand position agree.
    int armWidth() const { return std::max(4, shoulder / 3); }
};

// Both numbers are divided by 15 and rounded: the feet sit footOffset/15 above the bottom, the tag
// tagRise/15 above the feet, and the head starts 16 below the tag but never above row 2. Shorter
// figures get bigger heads: the head takes 52%, 45%, 38% or 33% of heights under 100, 135, 180 or
// above. For body 1 (840, 2175): feetY 175, tag at 30, headTop 46, height 129, ratio 0.45, headH
// 58, headW 63, torsoTop 101, hipY 138, shoulder 20, eyeY 77.
Figure figure(int footOffset, int tagRise, QColor skin)
{
    Figure f;
    f.feetY = kHeight - static_cast<int>(std::lround(footOffset / 15.0));
    const int nameTop = f.feetY - static_cast<int>(std::lround(tagRise / 15.0));
    f.headTop = std::max(2, nameTop + 16);
    const int height = f.feetY - f.headTop;
    const double ratio = height < 100 ? 0.52 : height < 135 ? 0.45 : height < 180 ? 0.38 : 0.33;
    f.headH = static_cast<int>(height * ratio);
    f.headW = std::min(110, static_cast<int>(f.headH * 1.1));
    f.torsoTop = f.headTop + f.headH - 3;
    f.hipY = f.torsoTop + static_cast<int>((f.feetY - f.torsoTop) * 0.5);
    f.shoulder = std::max(11, static_cast<int>(f.headW * 0.32));
    f.hip = std::max(10, static_cast<int>(f.shoulder * 0.9));
    f.skin = skin;
    f.eyeY = f.headTop + static_cast<int>(f.headH * 0.55);
    return f;
}

// Every picture starts as a key-coloured RGB32 image without alpha, so whatever is not painted
// stays key colour.
QImage blank()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kKey);
    return image;
}

// QColor::darker(230) divides the brightness by 2.3, giving the outline shade of a fill.
QColor outlineOf(const QColor &colour)
{
    return colour.darker(230);
}

// Sets a one-pixel outline in the fill's darker shade plus the fill brush; later draws keep both
// until a call changes the pen or brush.
void shape(QPainter &p, const QColor &fill)
{
    p.setPen(QPen(outlineOf(fill), 1));
    p.setBrush(fill);
}

// Eyes sit a fifth of the head width either side of kCentre, each a thirteenth of the head wide
// (at least 3) and half again as tall; for headW 63 that is spread 12, eyeW 4, eyeH 7. Each eye
// gets a white highlight at its upper left, and a blush twice the eye width one eye width further
// out, just below it. Only headW and eyeY of the Figure are read, which lets costumes pass a
// modified copy.
void drawFace(QPainter &p, const Figure &f, const QColor &blush)
{
    const int spread = std::max(5, f.headW / 5);
    const int eyeW = std::max(3, f.headW / 13);
    const int eyeH = eyeW * 3 / 2 + 1;
    for (int side : {-1, 1}) {
        // Left edge, so the eye is centred on kCentre plus or minus spread.
        const int ex = kCentre + side * spread - eyeW / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2a, 0x1e, 0x2e));
        p.drawEllipse(ex, f.eyeY - eyeH / 2, eyeW, eyeH);
        p.setBrush(Qt::white);
        p.drawRect(ex + 1, f.eyeY - eyeH / 2 + 1, std::max(1, eyeW / 3), std::max(1, eyeW / 3));
        p.setBrush(blush);
        p.drawEllipse(kCentre + side * (spread + eyeW) - eyeW, f.eyeY + eyeH / 2 + 1, eyeW * 2, std::max(2, eyeW - 1));
    }
    p.setPen(QPen(QColor(0x8a, 0x30, 0x30), 1));
    p.setBrush(Qt::NoBrush);
    const int mouth = std::max(3, f.headW / 12);
    // Qt arc angles are in sixteenths of a degree; starting at 200 and sweeping 140 covers the
    // lower part of the ellipse from 200 to 340 degrees, so the mouth curves up at both ends.
    p.drawArc(kCentre - mouth, f.eyeY + eyeH / 2, mouth * 2, mouth + 1, 200 * 16, 140 * 16);
}

// The body picture: shadow, legs, shoes, vest, arms, head and face.
QImage bodyPicture(const Figure &f, int kind)
{
    QImage image = blank();
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x44, 0x58));
    // The shadow is 8 pixels tall centred on the feet row and 10 pixels wider than the hips on
    // each side.
    p.drawEllipse(kCentre - f.hip - 10, f.feetY - 4, 2 * f.hip + 20, 8);
    // Legs and shoes.
    shape(p, f.skin);
    const int legW = f.legWidth();
    // The legs run from just above hipY to 4 pixels above the feet, with a 2-pixel gap at kCentre;
    // the shoes drawn next cover their ends.
    p.drawRect(kCentre - legW - 1, f.hipY - 2, legW, f.feetY - f.hipY - 2);
    p.drawRect(kCentre + 1, f.hipY - 2, legW, f.feetY - f.hipY - 2);
    shape(p, QColor(0x7a, 0x4a, 0x2a));
    p.drawEllipse(kCentre - legW - 4, f.feetY - 6, legW + 4, 7);
    p.drawEllipse(kCentre, f.feetY - 6, legW + 4, 7);
    // Vest.
    shape(p, QColor(0xf4, 0xf0, 0xe8));
    // Three pixels longer than the torso so it overlaps the tops of the legs.
    p.drawRoundedRect(f.left(f.shoulder), f.torsoTop, 2 * f.shoulder, f.hipY - f.torsoTop + 3, 5, 5);
    // Arms and hands.
    shape(p, f.skin);
    const int armW = f.armWidth();
    // held() repeats this 1.05 factor to find the hand, so change both together.
    const int armLength = static_cast<int>((f.hipY - f.torsoTop) * 1.05);
    // Each arm overlaps the vest by one pixel, and the hand ellipses below close its end.
    p.drawRoundedRect(f.left(f.shoulder) - armW + 1, f.torsoTop + 3, armW, armLength, 2, 2);
    p.drawRoundedRect(kCentre + f.shoulder - 1, f.torsoTop + 3, armW, armLength, 2, 2);
    p.drawEllipse(f.left(f.shoulder) - armW, f.torsoTop + armLength, armW + 2, armW + 2);
    p.drawEllipse(kCentre + f.shoulder - 2, f.torsoTop + armLength, armW + 2, armW + 2);
    // Ears first, then the head over them.
    if (kind == 2) {
        shape(p, QColor(0xf0, 0xa0, 0x50));
        for (int side : {-1, 1}) {
            const int base = kCentre + side * f.headW / 4;
            p.drawPolygon(QPolygon({QPoint(base - 9, f.headTop + 8), QPoint(base + side * 6, f.headTop - 10),
                                    QPoint(base + 9, f.headTop + 8)}));
        }
    } else if (kind == 5) {
        shape(p, f.skin);
        for (int side : {-1, 1}) {
            const int edge = kCentre + side * (f.headW / 2 - 2);
            p.drawPolygon(
                QPolygon({QPoint(edge, f.eyeY - 6), QPoint(edge + side * 14, f.eyeY - 14), QPoint(edge, f.eyeY + 4)}));
        }
    } else {
        shape(p, f.skin);
        p.drawEllipse(f.left(f.headW / 2) - 3, f.eyeY - 4, 8, 9);
        p.drawEllipse(kCentre + f.headW / 2 - 5, f.eyeY - 4, 8, 9);
    }
    shape(p, f.skin);
    p.drawEllipse(f.left(f.headW / 2), f.headTop, f.headW, f.headH);
    drawFace(p, f, QColor(0xf2, 0x9a, 0x9a));
    // Body type 6 gets freckles: three single pixels on each cheek, stepping out by 2 and
    // alternating in height.
    if (kind == 6) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xc0, 0x80, 0x60));
        for (int side : {-1, 1})
            for (int i = 0; i < 3; ++i)
                p.drawRect(kCentre + side * (f.headW / 5 + 2 + i * 2), f.eyeY + 5 + (i % 2) * 2, 1, 1);
    }
    return image;
}

// Layer 1: what is worn on the legs.
QImage bottoms(const Figure &f, int style)
{
    QImage image = blank();
    QPainter p(&image);
    const int legW = f.legWidth();
    // The legwear ends 8 pixels above the feet row, since it begins 2 above hipY, leaving the
    // shoes uncovered.
    const int legLength = f.feetY - f.hipY - 6;
    static const QColor colours[] = {QColor(0x3a, 0x5f, 0xa8), QColor(0xd8, 0x3a, 0x4a), QColor(0x4a, 0x9a, 0x52),
                                     QColor(0xe8, 0xb8, 0x30)};
    // Styles 1 to 4 pick the four colours in order through (style - 1) % 4.
    const QColor colour = colours[(style - 1) % 4];
    shape(p, colour);
    // Styles 1 and 4 both fall to the default case, which draws trousers; 4 adds the dungaree
    // straps.
    switch (style) {
    case 2: { // a flared skirt
        // At least 12 pixels long, half the leg otherwise, flaring 9 pixels past the hips at the
        // hem.
        const int length = std::max(12, legLength / 2);
        p.drawPolygon(
            QPolygon({QPoint(kCentre - f.hip, f.hipY - 5), QPoint(kCentre + f.hip, f.hipY - 5),
                      QPoint(kCentre + f.hip + 9, f.hipY + length), QPoint(kCentre - f.hip - 9, f.hipY + length)}));
        p.setPen(QPen(colour.lighter(150), 1));
        p.drawLine(kCentre - f.hip - 7, f.hipY + length - 3, kCentre + f.hip + 7, f.hipY + length - 3);
        break;
    }
    case 3: // shorts
        p.drawRect(kCentre - legW - 2, f.hipY - 5, 2 * legW + 4, 6);
        p.drawRect(kCentre - legW - 2, f.hipY - 2, legW + 1, legLength / 3);
        p.drawRect(kCentre + 1, f.hipY - 2, legW + 1, legLength / 3);
        break;
    default: // trousers, and dungarees with their straps
        p.drawRect(kCentre - legW - 2, f.hipY - 5, 2 * legW + 4, 6);
        p.drawRect(kCentre - legW - 2, f.hipY - 2, legW + 1, legLength);
        p.drawRect(kCentre + 1, f.hipY - 2, legW + 1, legLength);
        if (style == 4) {
            // Two 4-pixel straps from the top of the vest down to the waistband, and a bib one
            // shoulder half width wide over the lower half of the torso.
            p.drawRect(kCentre - f.shoulder + 3, f.torsoTop + 2, 4, f.hipY - f.torsoTop);
            p.drawRect(kCentre + f.shoulder - 7, f.torsoTop + 2, 4, f.hipY - f.torsoTop);
            p.drawRect(kCentre - f.shoulder / 2, f.hipY - (f.hipY - f.torsoTop) / 2, f.shoulder,
                       (f.hipY - f.torsoTop) / 2);
        }
        break;
    }
    return image;
}

// Layer 2: what is worn on the body.
QImage tops(const Figure &f, int style)
{
    QImage image = blank();
    QPainter p(&image);
    static const QColor colours[] = {QColor(0xf8, 0xf8, 0xf0), QColor(0x3a, 0xb0, 0xa8), QColor(0xf8, 0xd0, 0x38),
                                     QColor(0xf0, 0x90, 0xb8)};
    const QColor colour = colours[(style - 1) % 4];
    const int armW = f.armWidth();
    const int torsoH = f.hipY - f.torsoTop + 2;
    // Style 1 has short sleeves a third of the torso; the others reach nearly its full height. The
    // sleeves are drawn before the body so its outline covers their inner edges.
    const int sleeve = style == 1 ? torsoH / 3 : static_cast<int>(torsoH * 0.95);
    shape(p, colour);
    p.drawRect(f.left(f.shoulder) - armW, f.torsoTop + 2, armW + 1, sleeve);
    p.drawRect(kCentre + f.shoulder - 1, f.torsoTop + 2, armW + 1, sleeve);
    p.drawRoundedRect(f.left(f.shoulder), f.torsoTop, 2 * f.shoulder, torsoH, 4, 4);
    switch (style) {
    case 1: // stripes
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe0, 0x40, 0x48));
        // Two-pixel stripes every 6 pixels, stopping 2 pixels short of the hem.
        for (int y = f.torsoTop + 4; y < f.torsoTop + torsoH - 2; y += 6)
            p.drawRect(f.left(f.shoulder) + 1, y, 2 * f.shoulder - 1, 2);
        break;
    case 2: // hoodie pocket and strings
        shape(p, colour.darker(120));
        // The pocket is centred, half the torso wide, starting halfway down and a third of the
        // torso tall.
        p.drawRect(kCentre - f.shoulder / 2, f.torsoTop + torsoH / 2, f.shoulder, torsoH / 3);
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(kCentre - 3, f.torsoTop + 2, kCentre - 3, f.torsoTop + 9);
        p.drawLine(kCentre + 3, f.torsoTop + 2, kCentre + 3, f.torsoTop + 9);
        break;
    case 3: // raincoat buttons
        p.setPen(QPen(colour.darker(160), 1));
        p.drawLine(kCentre, f.torsoTop + 2, kCentre, f.torsoTop + torsoH - 1);
        p.setBrush(QColor(0x50, 0x3a, 0x20));
        // Buttons every 8 pixels just right of the placket line.
        for (int y = f.torsoTop + 6; y < f.torsoTop + torsoH - 3; y += 8)
            p.drawEllipse(kCentre + 3, y, 3, 3);
        break;
    default: { // a heart on the sweater
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd0, 0x20, 0x50));
        // Two 6-pixel circles side by side above a triangle make the heart, a little above the
        // torso's middle.
        const int cy = f.torsoTop + torsoH / 2 - 2;
        p.drawEllipse(kCentre - 6, cy - 3, 6, 6);
        p.drawEllipse(kCentre, cy - 3, 6, 6);
        p.drawPolygon(QPolygon({QPoint(kCentre - 6, cy + 1), QPoint(kCentre + 6, cy + 1), QPoint(kCentre, cy + 8)}));
        break;
    }
    }
    return image;
}

// Layer 3: hair.
QImage hair(const Figure &f, int style)
{
    QImage image = blank();
    QPainter p(&image);
    static const QColor colours[] = {QColor(0x7a, 0x48, 0x28), QColor(0x2a, 0x24, 0x30), QColor(0xe8, 0x78, 0x30),
                                     QColor(0xf0, 0xd0, 0x60)};
    const QColor colour = colours[(style - 1) % 4];
    shape(p, colour);
    const int left = f.left(f.headW / 2);
    // The fringe line lies two fifths down the head.
    const int fringe = f.headTop + f.headH * 2 / 5;
    // Drawn before the cap so the cap covers the tops of the locks.
    if (style == 2) { // long hair falling past the cheeks to the shoulders, leaving the face free
        const int lock = std::max(8, f.headW / 6);
        p.drawRoundedRect(left - 3, f.headTop + f.headH / 4, lock, f.headH * 4 / 5, 4, 4);
        p.drawRoundedRect(left + f.headW + 3 - lock, f.headTop + f.headH / 4, lock, f.headH * 4 / 5, 4, 4);
    }
    if (style == 3) { // pigtails
        p.drawEllipse(left - 12, f.eyeY - 4, 14, 20);
        p.drawEllipse(left + f.headW - 2, f.eyeY - 4, 14, 20);
    }
    // The outline starts at the left edge below the fringe, arcs clockwise from 180 to 0 degrees
    // over the head, comes down on the right, then the fringe walks back right to left and
    // closeSubpath returns to the start.
    QPainterPath cap;
    cap.moveTo(left - 1, fringe + 4);
    cap.arcTo(QRectF(left - 2, f.headTop - 3, f.headW + 4, f.headH * 0.9), 180, -180);
    cap.lineTo(left + f.headW + 1, fringe + 4);
    // The fringe: a zig-zag over the forehead.
    const int teeth = 5;
    // Six points from i = 5 down to 0 step across the head from right to left, odd ones 3 above
    // the fringe line and even ones 1 below, giving the zig-zag.
    for (int i = teeth; i >= 0; --i) {
        const double x = left + f.headW * static_cast<double>(i) / teeth;
        cap.lineTo(x, i % 2 ? fringe - 3 : fringe + 1);
    }
    cap.closeSubpath();
    p.drawPath(cap);
    if (style == 4) { // spikes
        for (int i = 0; i < 5; ++i) {
            // Five spikes spread evenly across the head, their tips leaning outwards by 2 pixels
            // per step from the middle one.
            const int x = left + 4 + i * (f.headW - 8) / 4;
            p.drawPolygon(QPolygon(
                {QPoint(x - 6, f.headTop + 6), QPoint(x + (i - 2) * 2, f.headTop - 9), QPoint(x + 6, f.headTop + 6)}));
        }
    }
    // A lighter stroke near the crown as a highlight, drawn for every style.
    p.setPen(QPen(colour.lighter(150), 1));
    p.drawLine(left + f.headW / 4, f.headTop + 5, left + f.headW / 2, f.headTop + 2);
    return image;
}

// Layer 4: hats and other things worn on the head.
QImage headwear(const Figure &f, int style)
{
    QImage image = blank();
    QPainter p(&image);
    const int left = f.left(f.headW / 2);
    switch (style) {
    case 1: // cap with a peak
        shape(p, QColor(0xd8, 0x30, 0x30));
        // The top half of an ellipse two thirds of the head tall, a peak from just left of centre
        // sticking 6 pixels past the right side, and a white button on top.
        p.drawChord(left, f.headTop - 4, f.headW, f.headH * 2 / 3, 0, 180 * 16);
        p.drawRect(kCentre - 2, f.headTop + f.headH / 3 - 6, f.headW / 2 + 8, 5);
        shape(p, Qt::white);
        p.drawEllipse(kCentre - 3, f.headTop - 6, 6, 5);
        break;
    case 2: { // big ribbon
        shape(p, QColor(0xf0, 0x68, 0xa8));
        // The bow sits a quarter of the head width right of centre: two triangles meeting at a
        // round knot.
        const int x = kCentre + f.headW / 4;
        const int y = f.headTop + 2;
        p.drawPolygon(QPolygon({QPoint(x, y), QPoint(x - 14, y - 9), QPoint(x - 14, y + 9)}));
        p.drawPolygon(QPolygon({QPoint(x, y), QPoint(x + 14, y - 9), QPoint(x + 14, y + 9)}));
        p.drawEllipse(x - 4, y - 4, 8, 8);
        break;
    }
    case 3: // knitted beanie with a pompom
        shape(p, QColor(0x48, 0x70, 0xd0));
        // A taller top half than the cap, with a white band across the brim and a pompom above the
        // head.
        p.drawChord(left - 1, f.headTop - 6, f.headW + 2, f.headH * 3 / 4, 0, 180 * 16);
        shape(p, QColor(0xf0, 0xf0, 0xf0));
        p.drawRect(left - 1, f.headTop + f.headH * 3 / 8 - 8, f.headW + 2, 6);
        p.drawEllipse(kCentre - 6, f.headTop - 14, 12, 12);
        break;
    default: { // round glasses
        p.setPen(QPen(QColor(0x30, 0x28, 0x28), 2));
        p.setBrush(Qt::NoBrush);
        // Lens radius is a ninth of the head width, at least 5, and the spread matches drawFace,
        // so the lenses circle the eyes; the bridge joins their inner edges.
        const int r = std::max(5, f.headW / 9);
        const int spread = std::max(5, f.headW / 5);
        p.drawEllipse(QPoint(kCentre - spread, f.eyeY), r, r);
        p.drawEllipse(QPoint(kCentre + spread, f.eyeY), r, r);
        p.drawLine(kCentre - spread + r, f.eyeY, kCentre + spread - r, f.eyeY);
        break;
    }
    }
    return image;
}

// Layer 5: something held in the right hand (or floating beside the figure).
QImage held(const Figure &f, int style)
{
    QImage image = blank();
    QPainter p(&image);
    // The hand point: right of the shoulder by half an arm width, and 2 pixels below the top of
    // the hand ellipse bodyPicture draws at the end of the arm.
    const int hx = kCentre + f.shoulder + f.armWidth() / 2;
    const int hy = f.torsoTop + static_cast<int>((f.hipY - f.torsoTop) * 1.05) + 2;
    switch (style) {
    case 1: { // heart balloon
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
        p.drawLine(hx, hy, hx + 14, std::max(24, f.headTop + 8));
        shape(p, QColor(0xf0, 0x40, 0x60));
        const int bx = hx + 14;
        // The string end and balloon are clamped to rows 24 and 12 so the balloon stays on the
        // layer for figures whose head is near the top, such as body 4 with headTop 9.
        const int by = std::max(12, f.headTop - 6);
        p.drawEllipse(bx - 12, by - 8, 13, 13);
        p.drawEllipse(bx - 1, by - 8, 13, 13);
        p.drawPolygon(QPolygon({QPoint(bx - 12, by), QPoint(bx + 12, by), QPoint(bx, by + 16)}));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xb0, 0xc0));
        p.drawRect(bx - 8, by - 5, 3, 3);
        break;
    }
    case 2: // flowers
        p.setPen(QPen(QColor(0x3a, 0x8a, 0x3a), 2));
        // Three stems fan out from the hand; the middle flower is yellow and 3 pixels higher.
        for (int i = -1; i <= 1; ++i)
            p.drawLine(hx, hy + 2, hx + i * 6, hy - 14);
        for (int i = -1; i <= 1; ++i) {
            shape(p, i == 0 ? QColor(0xf8, 0xe0, 0x40) : QColor(0xf8, 0x70, 0x90));
            p.drawEllipse(hx + i * 6 - 4, hy - 20 - (i == 0 ? 3 : 0), 9, 9);
        }
        break;
    case 3: // ice cream
        shape(p, QColor(0xd8, 0xa0, 0x50));
        // The cone points down into the hand, with two scoops stacked above it.
        p.drawPolygon(QPolygon({QPoint(hx - 5, hy - 8), QPoint(hx + 5, hy - 8), QPoint(hx, hy + 6)}));
        shape(p, QColor(0xf8, 0xc8, 0xd8));
        p.drawEllipse(hx - 6, hy - 17, 12, 11);
        shape(p, QColor(0xa8, 0xe0, 0xb0));
        p.drawEllipse(hx - 5, hy - 25, 10, 10);
        break;
    default: { // a small teddy
        shape(p, QColor(0xb8, 0x80, 0x48));
        // Body, head and two ears, then the eyes as 1 x 2 dots.
        p.drawEllipse(hx - 7, hy - 8, 14, 16);
        p.drawEllipse(hx - 6, hy - 19, 12, 12);
        p.drawEllipse(hx - 7, hy - 21, 5, 5);
        p.drawEllipse(hx + 2, hy - 21, 5, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x30, 0x20, 0x10));
        p.drawRect(hx - 3, hy - 15, 1, 2);
        p.drawRect(hx + 2, hy - 15, 1, 2);
        break;
    }
    }
    return image;
}

// Body type 7 wears whole-figure costumes; the costume decides how tall the figure stands.
struct Costume
{
    int footOffset;
    int tagRise;
    // Colour of the body, head and ears; a darker shade of it paints the feet.
    QColor fur;
    // Colour of the oval in the middle of the body.
    QColor belly;
    int ears; // 0 round, 1 long, 2 pointed, 3 none, 4 beak
};

QImage costume(const Costume &c)
{
    // Only feetY and headTop of this layout are used; the face gets its own sizes below.
    const Figure f = figure(c.footOffset, c.tagRise, c.fur);
    QImage image = blank();
    QPainter p(&image);
    const int height = f.feetY - f.headTop;
    // Body width is 62% and head diameter 55% of the height, capped at 100 and 96; the body starts
    // three quarters of the way down the head. For the bear (540, 2655): feetY 195, headTop 34,
    // height 161, bodyW 99, headD 88, bodyTop 100.
    const int bodyW = std::min(100, static_cast<int>(height * 0.62));
    const int headD = std::min(96, static_cast<int>(height * 0.55));
    const int bodyTop = f.headTop + headD * 3 / 4;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x44, 0x58));
    p.drawEllipse(kCentre - bodyW / 2 - 4, f.feetY - 4, bodyW + 8, 8);
    shape(p, c.fur);
    // Ears come before body and head so both cover their bases; values 3 and 4 draw none here.
    if (c.ears == 1) {
        p.drawEllipse(kCentre - headD / 3 - 5, f.headTop - headD / 2, 10, headD * 2 / 3);
        p.drawEllipse(kCentre + headD / 3 - 5, f.headTop - headD / 2, 10, headD * 2 / 3);
    } else if (c.ears == 0) {
        p.drawEllipse(kCentre - headD / 2, f.headTop - 2, headD / 3, headD / 3);
        p.drawEllipse(kCentre + headD / 2 - headD / 3, f.headTop - 2, headD / 3, headD / 3);
    } else if (c.ears == 2) {
        for (int side : {-1, 1})
            p.drawPolygon(QPolygon({QPoint(kCentre + side * headD / 6, f.headTop + 6),
                                    QPoint(kCentre + side * headD / 2, f.headTop - 8),
                                    QPoint(kCentre + side * headD / 2, f.headTop + headD / 3)}));
    }
    p.drawEllipse(kCentre - bodyW / 2, bodyTop, bodyW, f.feetY - bodyTop - 2);
    shape(p, c.belly);
    // The belly is half the body wide and covers its middle half in height.
    p.drawEllipse(kCentre - bodyW / 4, bodyTop + (f.feetY - bodyTop) / 4, bodyW / 2, (f.feetY - bodyTop) / 2);
    shape(p, c.fur.darker(115));
    // Two darker feet along the bottom edge.
    p.drawEllipse(kCentre - bodyW / 2 + 2, f.feetY - 8, bodyW / 3, 9);
    p.drawEllipse(kCentre + bodyW / 2 - bodyW / 3 - 2, f.feetY - 8, bodyW / 3, 9);
    shape(p, c.fur);
    p.drawEllipse(kCentre - headD / 2, f.headTop, headD, headD * 7 / 8);
    // A copy with the costume head's width and an eye row at its middle (7/16 of headD, half of
    // the 7/8-tall head) scales the face to the costume.
    Figure face = f;
    face.headW = headD;
    face.eyeY = f.headTop + headD * 7 / 16;
    drawFace(p, face, QColor(0xf4, 0x90, 0xa0));
    // Value 4 adds a beak under the eyes, drawn after the face so it lies on top.
    if (c.ears == 4) {
        shape(p, QColor(0xf8, 0x98, 0x20));
        p.drawPolygon(QPolygon(
            {QPoint(kCentre - 5, face.eyeY + 5), QPoint(kCentre + 5, face.eyeY + 5), QPoint(kCentre, face.eyeY + 11)}));
    }
    return image;
}

// Charms sit at four fixed spots on the layer, taken from no Figure. Style 1 draws hearts, 2 a
// note head with stem and flag, 3 four-pointed stars of eight points alternating 7 and 2 pixels
// out; the three colours follow (style - 1) % 3.
QImage floating(int style)
{
    QImage image = blank();
    QPainter p(&image);
    const QColor colours[] = {QColor(0xf8, 0x60, 0x90), QColor(0x50, 0x70, 0xe0), QColor(0xf8, 0xd0, 0x30)};
    shape(p, colours[(style - 1) % 3]);
    const QPoint spots[] = {QPoint(22, 60), QPoint(138, 44), QPoint(146, 120), QPoint(16, 140)};
    for (const QPoint &at : spots) {
        if (style == 1) {
            p.drawEllipse(at.x() - 5, at.y() - 3, 6, 6);
            p.drawEllipse(at.x(), at.y() - 3, 6, 6);
            p.drawPolygon(
                QPolygon({QPoint(at.x() - 5, at.y() + 1), QPoint(at.x() + 6, at.y() + 1), QPoint(at.x(), at.y() + 8)}));
        } else if (style == 2) {
            p.drawEllipse(at.x() - 4, at.y() + 4, 7, 5);
            p.drawRect(at.x() + 2, at.y() - 8, 1, 13);
            p.drawRect(at.x() + 2, at.y() - 8, 5, 2);
        } else {
            p.drawPolygon(
                QPolygon({QPoint(at.x(), at.y() - 7), QPoint(at.x() + 2, at.y() - 2), QPoint(at.x() + 7, at.y()),
                          QPoint(at.x() + 2, at.y() + 2), QPoint(at.x(), at.y() + 7), QPoint(at.x() - 2, at.y() + 2),
                          QPoint(at.x() - 7, at.y()), QPoint(at.x() - 2, at.y() - 2)}));
        }
    }
    return image;
}

// Paths are relative to a C folder inside the street folder; the parent folder is created first,
// and nothing is written if that fails.
bool save(const QDir &street, const QString &relative, const QImage &image)
{
    const QString path = street.filePath(QStringLiteral("C/") + relative);
    return ensureFolder(QFileInfo(path).path()) && saveKeyed(image, path);
}

} // namespace

// Writes C/<body>/0.zvs and C/<body>/<layer>/<style>.zvs: for each of bodies 1 to 6 the body
// picture plus five layers of four styles, then 17 pictures for body 7, 143 in all. Returns false
// if any write fails, and once one does, the && skips every later write.
bool writeAvatars(const QDir &street)
{
    struct BodyType
    {
        int footOffset;
        int tagRise;
        QColor skin;
    };
    // Row n is body type n; bodyPicture also keys ears and freckles on that number, so reordering
    // rows changes more than proportions.
    const BodyType bodies[] = {
        {840, 2175, QColor(0xfc, 0xdc, 0xc0)}, {945, 1995, QColor(0xf8, 0xd4, 0xb0)},
        {420, 2760, QColor(0xe8, 0xbc, 0x94)}, {270, 3295, QColor(0xfc, 0xe0, 0xc8)},
        {495, 2880, QColor(0xf0, 0xd0, 0xb0)}, {330, 3195, QColor(0xd8, 0xa8, 0x80)},
    };
    // Index k - 1 is layer k, which names the folder the layer is saved in.
    const std::function<QImage(const Figure &, int)> layers[] = {bottoms, tops, hair, headwear, held};
    bool ok = true;
    for (int body = 1; body <= 6; ++body) {
        const BodyType &type = bodies[body - 1];
        const Figure f = figure(type.footOffset, type.tagRise, type.skin);
        ok = ok && save(street, QStringLiteral("%1/0.zvs").arg(body), bodyPicture(f, body));
        for (int k = 1; k <= 5; ++k)
            for (int style = 1; style <= 4; ++style)
                ok = ok &&
                     save(street, QStringLiteral("%1/%2/%3.zvs").arg(body).arg(k).arg(style), layers[k - 1](f, style));
    }

    // Body type 7: an empty body, costumes in the first layer, floating charms in the fourth, and
    // the held things of the ordinary figure in the fifth.
    ok = ok && save(street, QStringLiteral("7/0.zvs"), blank());
    // Position in the table gives the file number 1 to 9; the loop below counts 9 explicitly, so
    // it must match the table's length.
    const Costume costumes[] = {
        {540, 2655, QColor(0xa8, 0x70, 0x40), QColor(0xe8, 0xc8, 0x98), 0},  // bear
        {540, 2655, QColor(0x38, 0x3c, 0x50), QColor(0xf8, 0xf8, 0xf8), 4},  // penguin
        {540, 2655, QColor(0x68, 0xb8, 0x58), QColor(0xd8, 0xf0, 0xa0), 3},  // dinosaur
        {945, 1995, QColor(0xf8, 0xe0, 0x50), QColor(0xfc, 0xf4, 0xb0), 4},  // chick
        {945, 1995, QColor(0x70, 0xc8, 0x60), QColor(0xe8, 0xf8, 0xc0), 0},  // frog
        {945, 1995, QColor(0xf8, 0xf4, 0xf0), QColor(0xf8, 0xc8, 0xd0), 1},  // rabbit
        {945, 1875, QColor(0x98, 0x98, 0xa8), QColor(0xe8, 0xe8, 0xf0), 2},  // cat
        {945, 1995, QColor(0xe8, 0xc8, 0x98), QColor(0xf8, 0xf0, 0xe0), 0},  // puppy
        {1200, 1400, QColor(0x78, 0xb8, 0xf0), QColor(0xc8, 0xe8, 0xff), 3}, // little slime
    };
    for (int i = 0; i < 9; ++i)
        ok = ok && save(street, QStringLiteral("7/1/%1.zvs").arg(i + 1), costume(costumes[i]));
    for (int style = 1; style <= 3; ++style)
        ok = ok && save(street, QStringLiteral("7/4/%1.zvs").arg(style), floating(style));
    // Body type 7's held things are laid out for a figure with the numbers of the first three
    // costumes; held() reads only positions, so the skin colour has no effect.
    const Figure seven = figure(540, 2655, QColor(0xfc, 0xdc, 0xc0));
    for (int style = 1; style <= 4; ++style)
        ok = ok && save(street, QStringLiteral("7/5/%1.zvs").arg(style), held(seven, style));
    return ok;
}

} // namespace StreetGen
