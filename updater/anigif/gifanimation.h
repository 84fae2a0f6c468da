#pragma once

#include "gifreader.h"

#include <QImage>
#include <QList>
#include <QRect>

// A loaded GIF picture ready to show: the frames decoded to colour indexes (each on first use, or all
// at once), the palettes that colour them, and the canvas of the logical screen on which the frames
// are composed in order with their disposal methods. Knows nothing of widgets or timers.
class GifAnimation
{
public:
    // Releases any earlier picture, reads the bytes and decodes the first frame, or every frame when
    // `decodeAll`. False (and empty) when the bytes are no GIF, hostile, or the first frame does not
    // decode; `error` then says why.
    bool load(const QByteArray &bytes, bool decodeAll, QString *error = nullptr);
    void clear();

    bool isNull() const { return m_picture.frames.isEmpty(); }
    const Gif::Picture &picture() const { return m_picture; }
    int frameCount() const { return int(m_picture.frames.size()); }
    QSize screenSize() const { return {m_picture.width, m_picture.height}; }
    // The frame record, 1-based.
    const Gif::Frame &frame(int number) const { return m_picture.frames.at(number - 1); }

    // Decodes every frame not decoded yet. A frame Qt cannot decode stays empty (fully transparent).
    void decodeRemaining();
    bool isDecoded(int number) const { return !m_indexes.at(number - 1).isNull() || m_failed.at(number - 1); }

    // The frame alone in its colours: transparent pixels have alpha 0, indexes past the end of the
    // palette are black. Format_ARGB32_Premultiplied, the frame's size.
    QImage frameImage(int number);
    // The frame's colour indexes (Format_Indexed8), null when it does not decode.
    QImage frameIndexes(int number);
    // The palette that colours the frame, opaque 0xffRRGGBB entries.
    QList<QRgb> framePalette(int number) const;

    // The logical screen after frames 1 .. `number` have been put on it in order, each after the
    // disposal of the one before; frame 1 starts from a fully transparent screen. Stepping on by one
    // frame composes only that frame.
    const QImage &canvas(int number);

    // Palette 0 is the global colour table, palette n the n-th local one.
    int paletteCount() const { return int(m_picture.palettes.size()); }
    const QList<QRgb> &palette(int n) const { return m_picture.palettes.at(n); }
    // Replaces the first entries of palette n (its size stays) and composes the canvas again.
    void setPalette(int n, const QList<QRgb> &entries);

private:
    void putFrame(int number);
    void dispose(int number);

    Gif::Picture m_picture;
    QList<QImage> m_indexes;
    QList<bool> m_failed;
    QImage m_canvas;
    int m_shown = 0;   // the frame last put on the canvas, 0 for none
    QImage m_saved;    // what lay under the frame last put on, when it restores it (disposal 3)
    QRect m_savedRect; // where
};
