#include "pictureloader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace {

// The picture's format from its first bytes; the reader's own probing asks every plugin in turn
// and costs more than decoding a small picture.
QByteArray sniff(const QByteArray &head)
{
    if (head.startsWith("BM"))
        return "bmp";
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return "gif";
    if (head.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (head.startsWith(QByteArrayView("\0\0\1\0", 4)))
        return "ico";
    return {};
}

} // namespace

QImage PictureLoader::load(const QString &path)
{
    ++m_loads;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray format = sniff(file.peek(8));
    QImageReader reader(&file, format);
    // Anything the first bytes do not name is left to the reader's probing.
    reader.setDecideFormatFromContent(format.isEmpty());
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}
