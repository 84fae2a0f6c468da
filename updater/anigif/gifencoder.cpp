#include "gifencoder.h"

#include "gifbytes.h"

#include <algorithm>
#include <vector>

namespace GifEncoder {

using Gif::putWord;

namespace {

constexpr int kMaxCodes = 4096; // codes are at most 12 bits wide

// Packs codes least significant bit first and cuts the stream into sub-blocks.
class BitWriter
{
public:
    void put(int code, int width)
    {
        m_bits |= quint32(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            byte(char(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    QByteArray finish()
    {
        if (m_count > 0)
            byte(char(m_bits & 0xff));
        flushBlock();
        m_out.append(char(0));
        return m_out;
    }

private:
    void byte(char b)
    {
        m_block.append(b);
        if (m_block.size() == 255)
            flushBlock();
    }
    void flushBlock()
    {
        if (m_block.isEmpty())
            return;
        m_out.append(char(m_block.size()));
        m_out.append(m_block);
        m_block.clear();
    }

    QByteArray m_out;
    QByteArray m_block;
    quint32 m_bits = 0;
    int m_count = 0;
};

// Bits of the colour table's size field: the table holds 2^(bits+1) entries, at least `count`.
int tableBits(qsizetype count)
{
    int bits = 0;
    while ((qsizetype(2) << bits) < count && bits < 7)
        ++bits;
    return bits;
}

} // namespace

QByteArray imageData(const QImage &indexes, int codeSize)
{
    const int clear = 1 << codeSize;
    const int end = clear + 1;
    // The string table as a trie: child[code * clear + index] is the code of that string extended by
    // one index, or -1. Sized for the indexes the code size allows, so a small palette needs little.
    std::vector<qint16> child(size_t(kMaxCodes) * size_t(clear), -1);
    int next = end + 1;
    int width = codeSize + 1;

    BitWriter out;
    out.put(clear, width);
    int prefix = -1;
    for (int y = 0; y < indexes.height(); ++y) {
        const uchar *line = indexes.constScanLine(y);
        for (int x = 0; x < indexes.width(); ++x) {
            const int k = line[x] & (clear - 1);
            if (prefix < 0) {
                prefix = k;
                continue;
            }
            const int extended = child[size_t(prefix) * size_t(clear) + size_t(k)];
            if (extended >= 0) {
                prefix = extended;
                continue;
            }
            out.put(prefix, width);
            if (next < kMaxCodes) {
                child[size_t(prefix) * size_t(clear) + size_t(k)] = qint16(next++);
                // A reader learns each string one code later than we do, so the width grows once a
                // code exists that the current width cannot hold.
                if (next > (1 << width) && width < 12)
                    ++width;
            } else {
                out.put(clear, width);
                // Only the codes given out since the last clear have children.
                std::fill(child.begin(), child.begin() + std::ptrdiff_t(next) * clear, qint16(-1));
                next = end + 1;
                width = codeSize + 1;
            }
            prefix = k;
        }
    }
    if (prefix >= 0)
        out.put(prefix, width);
    out.put(end, width);

    QByteArray data;
    data.append(char(codeSize));
    data.append(out.finish());
    return data;
}

QByteArray encode(QSize screen, const QList<QRgb> &palette, const QList<Frame> &frames, int loopCount)
{
    const int bits = tableBits(std::max<qsizetype>(palette.size(), 2));
    const int entries = 2 << bits;
    QByteArray out("GIF89a");
    putWord(out, screen.width());
    putWord(out, screen.height());
    out.append(char(0x80 | (bits << 4) | bits));
    out.append(char(0)); // background colour
    out.append(char(0)); // square pixels
    for (int n = 0; n < entries; ++n) {
        const QRgb c = n < palette.size() ? palette.at(n) : qRgb(0, 0, 0);
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    if (loopCount >= 0) {
        out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
        putWord(out, loopCount);
        out.append(char(0));
    }
    const int codeSize = std::max(2, bits + 1);
    for (const Frame &frame : frames) {
        out.append("\x21\xf9\x04", 3);
        out.append(char(((frame.disposal & 7) << 2) | (frame.transparentIndex >= 0 ? 1 : 0)));
        putWord(out, frame.delay);
        out.append(char(std::max(frame.transparentIndex, 0)));
        out.append(char(0));
        out.append(char(0x2c));
        putWord(out, frame.left);
        putWord(out, frame.top);
        putWord(out, frame.indexes.width());
        putWord(out, frame.indexes.height());
        out.append(char(0));
        out.append(imageData(frame.indexes, codeSize));
    }
    out.append(char(0x3b));
    return out;
}

QByteArray encodeStill(const QImage &indexes, const QList<QRgb> &palette, int transparentIndex)
{
    // The table must hold every index the image uses; the ones past the palette are black.
    int highest = transparentIndex;
    for (int y = 0; y < indexes.height(); ++y) {
        const uchar *line = indexes.constScanLine(y);
        highest = std::max<int>(highest, *std::max_element(line, line + indexes.width()));
    }
    QList<QRgb> table = palette;
    if (table.size() <= highest)
        table.resize(highest + 1, qRgb(0, 0, 0));
    return encode(indexes.size(), table, {Frame{indexes, 0, 0, 0, 0, transparentIndex}});
}

} // namespace GifEncoder
