#pragma once

#include "pictureloader.h"
#include "world.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <memory>

// A small resource tree in a temporary folder and a world reading from it. Pictures are solid
// blocks of one colour with the magenta key in their top-left pixel only.
class StreetFixture
{
public:
    static constexpr QRgb kMagenta = 0xffff00ff;

    StreetFixture() : world(std::make_unique<World>(dir.path(), loader)) {}

    QString programDir() const { return dir.path(); }

    // Writes Street/<relative> as a BMP picture.
    bool picture(const QString &relative, QSize size, QRgb fill) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(fill);
        image.setPixel(0, 0, kMagenta);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("Street/") + relative);
        return QDir().mkpath(QFileInfo(path).path()) && image.save(path, "BMP");
    }

    // A 165 x 231 layer for body `body`, layer k (0 is the body picture itself).
    bool layer(const QString &body, int k, const QString &name, QRgb fill) const
    {
        const QString relative = k == 0 ? QStringLiteral("C/%1/0.zvs").arg(body)
                                        : QStringLiteral("C/%1/%2/%3.zvs").arg(body).arg(k).arg(name);
        return picture(relative, QSize(165, 231), fill);
    }

    // A street picture of one colour, the whole street's size, with no key pixel.
    bool map(const QString &number, QRgb fill) const
    {
        QImage image(809, 433, QImage::Format_RGB32);
        image.fill(fill);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("Street/M/%1.map").arg(number));
        return QDir().mkpath(QFileInfo(path).path()) && image.save(path, "BMP");
    }

    // avatar_draw with the layers named "a" and the other fields given.
    void avatar(int slot, const QString &name, const QString &x, const QString &y,
                const QString &body = QStringLiteral("1"), const QString &level = QStringLiteral("1"),
                const QString &stand = QStringLiteral("0"), const QString &layer1 = QStringLiteral("a"))
    {
        world->avatar_draw(QString::number(slot), name, level, x, y, body, layer1, QStringLiteral("a"),
                           QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("a"), stand);
    }

    QTemporaryDir dir;
    PictureLoader loader;
    std::unique_ptr<World> world;
};
