#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <array>

namespace {

// The sizes a desktop's icon theme looks for; each one is drawn afresh, not scaled from another.
constexpr std::array kSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

// The program's icon, drawn on a 256-unit canvas: an evening street under a teal sky, two houses,
// and a speech bubble over them. Small sizes drop the windows and the bubble's dots, which would
// only smear.
QImage drawIcon(int size)
{
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    const bool detailed = size >= 32;

    QPainterPath tile;
    tile.addRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    QLinearGradient sky(0, 8, 0, 248);
    sky.setColorAt(0.0, QColor(0x2b, 0x9e, 0xb3));
    sky.setColorAt(0.7, QColor(0x1d, 0x5f, 0x8a));
    sky.setColorAt(1.0, QColor(0x16, 0x3a, 0x5c));
    p.fillPath(tile, sky);
    p.setClipPath(tile);

    // The street and its pavement line.
    p.fillRect(QRectF(8, 196, 240, 52), QColor(0x3a, 0x3f, 0x4a));
    p.fillRect(QRectF(8, 192, 240, 8), QColor(0xd9, 0xc8, 0x9e));

    // Two houses with pointed roofs.
    const auto house = [&](qreal x, qreal width, qreal top, QColor wall, QColor roof) {
        p.fillRect(QRectF(x, top, width, 192 - top), wall);
        QPainterPath gable;
        gable.moveTo(x - 8, top);
        gable.lineTo(x + width / 2, top - width * 0.45);
        gable.lineTo(x + width + 8, top);
        gable.closeSubpath();
        p.fillPath(gable, roof);
        if (detailed) {
            const QColor lit(0xff, 0xd8, 0x6b);
            p.fillRect(QRectF(x + width * 0.2, top + 18, width * 0.22, 22), lit);
            p.fillRect(QRectF(x + width * 0.58, top + 18, width * 0.22, 22), lit);
        }
    };
    house(30, 84, 130, QColor(0xe8, 0x8a, 0x5a), QColor(0x9c, 0x3d, 0x32));
    house(140, 86, 146, QColor(0xf1, 0xe4, 0xc8), QColor(0x5b, 0x4a, 0x8c));

    // The speech bubble with its tail towards the street.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(72, 28, 148, 80), 36, 36);
    QPainterPath tail;
    tail.moveTo(104, 100);
    tail.lineTo(92, 132);
    tail.lineTo(130, 104);
    tail.closeSubpath();
    bubble = bubble.united(tail);
    p.fillPath(bubble, QColor(0xff, 0xff, 0xff));
    if (detailed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1d, 0x5f, 0x8a));
        for (int n = 0; n < 3; ++n)
            p.drawEllipse(QPointF(116 + n * 30, 68), 11, 11);
    }
    return icon;
}

} // namespace

// velko-icongen <folder> <name>: writes <folder>/<N>x<N>/apps/<name>.png for every size.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    QTextStream err(stderr);
    if (arguments.size() < 3) {
        err << "usage: velko-icongen <folder> <name>\n";
        return 2;
    }
    for (const int size : kSizes) {
        const QDir apps(QDir(arguments.at(1)).filePath(QStringLiteral("%1x%1/apps").arg(size)));
        const QString path = apps.filePath(arguments.at(2) + u".png");
        if (!QDir().mkpath(apps.path()) || !drawIcon(size).save(path, "PNG")) {
            err << "could not write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
