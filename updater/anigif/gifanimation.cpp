/*
 * Turns GIF bytes into pictures to show. load reads them with Gif::read and checks that frame 1
 * decodes; each frame's colour indexes are decoded on first use and cached, and m_failed marks the
 * frames that did not decode. frameImage colours a frame with its palette, and canvas composes
 * frames onto the logical screen. The canvas, m_shown and the disposal-3 save are shared state:
 * stepping forward one frame reuses the canvas, while any other jump rebuilds it from frame 1.
 */
#include "gifanimation.h"

#include <QPainter>

using namespace Qt::StringLiterals;

bool GifAnimation::load(const QByteArray &bytes, bool decodeAll, QString *error)
{
    clear();
    Gif::ReadResult result = Gif::read(bytes);
    if (!result.picture) {
        if (error)
            *error = result.error;
        return false;
    }
    m_picture = std::move(*result.picture);
    m_indexes.resize(m_picture.frames.size());
    m_failed.resize(m_picture.frames.size(), false);
    if (frameIndexes(1).isNull()) {
        clear();
        if (error)
            *error = u"the first frame does not decode"_s;
        return false;
    }
    if (decodeAll)
        decodeRemaining();
    return true;
}

void GifAnimation::clear()
{
    m_picture = {};
    m_indexes.clear();
    m_failed.clear();
    m_canvas = {};
    m_saved = {};
    m_shown = 0;
}

void GifAnimation::decodeRemaining()
{
    for (int n = 1; n <= frameCount(); ++n)
        frameIndexes(n);
}

QImage GifAnimation::frameIndexes(int number)
{
    const int i = number - 1;
    // The failed flag stops a frame that did not decode from being decoded again on every call.
    if (m_indexes.at(i).isNull() && !m_failed.at(i)) {
        m_indexes[i] = Gif::decodeIndexes(m_picture, i);
        m_failed[i] = m_indexes.at(i).isNull();
    }
    return m_indexes.at(i);
}

QList<QRgb> GifAnimation::framePalette(int number) const
{
    return m_picture.palettes.at(frame(number).palette);
}

QImage GifAnimation::frameImage(int number)
{
    const Gif::Frame &f = frame(number);
    QImage coloured = frameIndexes(number);
    if (coloured.isNull()) {
        QImage empty(f.width, f.height, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }
    QList<QRgb> table = framePalette(number);
    // Padding to 256 gives every possible index an entry, so indexes past the palette come out
    // black.
    table.resize(256, qRgb(0, 0, 0));
    if (f.hasTransparency)
        table[f.transparentIndex] = qRgba(0, 0, 0, 0);
    coloured.setColorTable(table);
    return coloured.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void GifAnimation::putFrame(int number)
{
    const Gif::Frame &f = frame(number);
    const QRect rect(f.left, f.top, f.width, f.height);
    if (f.disposal == 3) {
        m_savedRect = rect;
        // The area is saved before drawing, so that dispose can put it back when the next frame
        // comes.
        m_saved = m_canvas.copy(rect);
    }
    QPainter p(&m_canvas);
    p.drawImage(rect.topLeft(), frameImage(number));
    m_shown = number;
}

void GifAnimation::dispose(int number)
{
    const Gif::Frame &f = frame(number);
    if (f.disposal == 2) {
        QPainter p(&m_canvas);
        // Source mode writes transparency itself; the default blending would leave the area
        // unchanged.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(f.left, f.top, f.width, f.height), Qt::transparent);
    } else if (f.disposal == 3 && !m_saved.isNull()) {
        QPainter p(&m_canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(m_savedRect.topLeft(), m_saved);
    }
}

const QImage &GifAnimation::canvas(int number)
{
    if (isNull() || number < 1 || number > frameCount()) {
        static const QImage none;
        return none;
    }
    if (number == m_shown)
        return m_canvas;
    // For example, going from frame 3 to frame 4 disposes frame 3 and draws frame 4, while going
    // from frame 4 to frame 2 draws frame 1, disposes it, then draws frame 2.
    if (m_shown == 0 || number != m_shown + 1) {
        m_canvas = QImage(screenSize(), QImage::Format_ARGB32_Premultiplied);
        m_canvas.fill(Qt::transparent);
        m_saved = {};
        for (int n = 1; n < number; ++n) {
            if (n > 1)
                dispose(n - 1);
            putFrame(n);
        }
        if (number > 1)
            dispose(number - 1);
    } else {
        dispose(m_shown);
    }
    putFrame(number);
    return m_canvas;
}

void GifAnimation::setPalette(int n, const QList<QRgb> &entries)
{
    QList<QRgb> &table = m_picture.palettes[n];
    for (qsizetype i = 0; i < table.size() && i < entries.size(); ++i)
        table[i] = entries.at(i) | 0xff000000;
    const int shown = m_shown;
    // Resetting m_shown makes canvas rebuild from frame 1, so every frame shown takes the new
    // colours.
    m_shown = 0;
    if (shown > 0)
        canvas(shown);
}
