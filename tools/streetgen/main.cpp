#include "streetgen.h"

#include <QGuiApplication>
#include <QTextStream>

namespace StreetGen {

bool ensureFolder(const QString &path)
{
    return QDir().mkpath(path);
}

bool saveKeyed(const QImage &picture, const QString &path)
{
    // The pictures are drawn without smoothing, so they hold few colours and fit an exact palette;
    // a key pixel that strayed from pure magenta would show on the street. A full palette keeps the
    // file at one byte a pixel, the quickest kind for the street to read back.
    QImage indexed = picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    QList<QRgb> palette = indexed.colorTable();
    palette.resize(256, 0xff000000);
    indexed.setColorTable(palette);
    return indexed.save(path, "BMP");
}

} // namespace StreetGen

// velko-streetgen <program directory>: writes <program directory>/Street.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    QTextStream err(stderr);
    if (arguments.size() < 2) {
        err << "usage: velko-streetgen <program directory>\n";
        return 2;
    }
    const QDir street(QDir(arguments.at(1)).filePath(QStringLiteral("Street")));
    if (!StreetGen::ensureFolder(street.path())) {
        err << "cannot create " << street.path() << "\n";
        return 1;
    }
    const bool ok = StreetGen::writeAvatars(street) && StreetGen::writeItems(street) && StreetGen::writeMaps(street) &&
                    StreetGen::writeTunes(street) && StreetGen::writeSounds(street) && StreetGen::writeBusNames(street);
    if (!ok) {
        err << "could not write the street under " << street.path() << "\n";
        return 1;
    }
    return 0;
}
