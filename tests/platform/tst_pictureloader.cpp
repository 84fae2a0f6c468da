/*
 * Checks that PictureLoader picks the image format from the file's bytes whatever its extension,
 * and turns a GIF's transparent colour index into zero alpha. A missing file, a truncated GIF or a
 * directory must give a null QImage. Each test writes its files into a temporary directory.
 * loadCount counts every load call, failed ones included.
 */
#include "pictureloader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// 2 x 1 GIF: a red pixel and a pixel of the transparent colour index.
const QByteArray kTransparentGif = QByteArray::fromHex("474946383961"
                                                       "0200010080"
                                                       "0000"
                                                       "ff0000"
                                                       "0000ff"
                                                       "21f904"
                                                       "01"
                                                       "0000"
                                                       "01"
                                                       "00"
                                                       "2c"
                                                       "00000000"
                                                       "0200"
                                                       "0100"
                                                       "00"
                                                       "02"
                                                       "02440a"
                                                       "00"
                                                       "3b");

} // namespace

class TstPictureLoader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsByContentWhateverTheExtension_data();
    void readsByContentWhateverTheExtension();
    void gifTransparencyBecomesAlpha();
    void missingOrBrokenFileGivesNothing();
};

void TstPictureLoader::readsByContentWhateverTheExtension_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("fileName");
    // The extensions name no image format, so the loader has to recognise each file from its
    // bytes.
    QTest::newRow("bmp as .zvs") << QByteArray("BMP") << u"0.zvs"_s;
    QTest::newRow("jpeg as .map") << QByteArray("JPG") << u"12.map"_s;
    QTest::newRow("png as .zvs") << QByteArray("PNG") << u"3.zvs"_s;
    QTest::newRow("ico as .zvs") << QByteArray("ICO") << u"4.zvs"_s;
}

void TstPictureLoader::readsByContentWhateverTheExtension()
{
    QFETCH(QByteArray, format);
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    QImage source(32, 24, QImage::Format_RGB32);
    source.fill(QColor(0, 128, 255));
    // The format is named explicitly because QImage::save would otherwise take it from the suffix,
    // which names none.
    QVERIFY(source.save(dir.filePath(fileName), format.constData()));

    PictureLoader loader;
    const QImage image = loader.load(dir.filePath(fileName));
    QCOMPARE(image.size(), QSize(32, 24));
    const QColor pixel = image.pixelColor(5, 5);
    // A tolerance of 8 per channel allows for JPEG's lossy coding of the fill colour.
    QVERIFY(qAbs(pixel.red() - 0) < 8 && qAbs(pixel.green() - 128) < 8 && qAbs(pixel.blue() - 255) < 8);
    QCOMPARE(loader.loadCount(), 1);
}

void TstPictureLoader::gifTransparencyBecomesAlpha()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(u"7.zvs"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kTransparentGif);
    file.close();

    const QImage image = PictureLoader().load(file.fileName());
    QCOMPARE(image.size(), QSize(2, 1));
    QCOMPARE(image.pixelColor(0, 0), QColor(255, 0, 0));
    // Only alpha is compared for the second pixel, since the colour behind a fully transparent
    // pixel is not fixed.
    QCOMPARE(image.pixelColor(1, 0).alpha(), 0);
}

void TstPictureLoader::missingOrBrokenFileGivesNothing()
{
    QTemporaryDir dir;
    QFile broken(dir.filePath(u"broken.zvs"_s));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // A GIF signature followed by junk bytes, so the header is recognised but decoding has nothing
    // valid to read.
    broken.write(QByteArray("GIF89a") + QByteArray(10, '\xff'));
    broken.close();

    PictureLoader loader;
    QVERIFY(loader.load(dir.filePath(u"missing.zvs"_s)).isNull());
    QVERIFY(loader.load(broken.fileName()).isNull());
    QVERIFY(loader.load(dir.path()).isNull());
    // All three loads failed, and each still counts toward loadCount.
    QCOMPARE(loader.loadCount(), 3);
}

QTEST_GUILESS_MAIN(TstPictureLoader)
#include "tst_pictureloader.moc"
