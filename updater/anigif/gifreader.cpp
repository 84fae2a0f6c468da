/*
 * Parses a GIF picture's block structure into a Picture without decoding any pixels, and decodes
 * single frames on demand. read walks the bytes once with a Cursor. Along the way it collects the
 * colour tables, the loop count from the NETSCAPE2.0 extension, and one Frame per image descriptor
 * holding the offset and length of that image's data. A graphic control extension's values wait in
 * a Control until the next image takes them. wrapFrame copies one frame's image data into a fresh
 * one-image GIF with a grey palette, and decodeIndexes hands that to Qt's GIF reader and reads
 * each grey level back as the colour index.
 */
#include "gifreader.h"

#include "gifbytes.h"

#include <QBuffer>
#include <QImageReader>

using namespace Qt::StringLiterals;

namespace Gif {

namespace {

// Reads the picture's bytes front to back; every read checks the end, and running past it is the
// one way a well-begun picture fails ("End of File").
class Cursor
{
public:
    // The cursor keeps a reference to the array, so it must not outlive the bytes it was given.
    explicit Cursor(const QByteArray &bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    qsizetype pos() const { return m_pos; }
    bool failed() const { return m_failed; }

    // At the end it returns 0 and marks the cursor failed instead of reading out of bounds, so
    // callers can check failed() once after a run of reads.
    int byte()
    {
        if (m_pos >= m_bytes.size()) {
            m_failed = true;
            return 0;
        }
        return uchar(m_bytes[m_pos++]);
    }
    // Little-endian, as GIF stores 16-bit values: bytes 0x34 0x12 give 0x1234. The low byte goes
    // into its own variable because the operands of | are unsequenced, and the two reads must
    // happen in order.
    int word()
    {
        const int low = byte();
        return low | (byte() << 8);
    }
    // A negative count, or one longer than what is left, fails and moves the position to the end,
    // so every later read fails too. The returned view points into the cursor's bytes.
    QByteArrayView take(qsizetype n)
    {
        if (n < 0 || m_bytes.size() - m_pos < n) {
            m_failed = true;
            m_pos = m_bytes.size();
            return {};
        }
        const QByteArrayView part = QByteArrayView(m_bytes).sliced(m_pos, n);
        m_pos += n;
        return part;
    }
    // One colour table of 2^(bits+1) entries.
    QList<QRgb> colourTable(int bits)
    {
        // For bits 7, 1 << 8 gives 256 entries, which take 768 bytes of red, green and blue
        // triples.
        const int count = 1 << (bits + 1);
        const QByteArrayView raw = take(qsizetype(count) * 3);
        QList<QRgb> table;
        // A table cut short by the end of the bytes comes back empty, and the cursor is already
        // failed by then.
        if (raw.size() != count * 3)
            return table;
        table.reserve(count);
        for (int n = 0; n < count; ++n)
            table.append(qRgb(uchar(raw[n * 3]), uchar(raw[n * 3 + 1]), uchar(raw[n * 3 + 2])));
        return table;
    }
    // The next sub-block's data; empty at the block terminator.
    QByteArrayView subBlock() { return take(byte()); }
    // Reads sub-blocks until a zero-length one. At the end of the bytes, subBlock also returns
    // empty, so the loop cannot run forever.
    void skipSubBlocks()
    {
        while (!failed() && !subBlock().isEmpty()) {
        }
    }

private:
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

// What a graphic control extension says about the next image.
struct Control
{
    // Milliseconds, like Frame::delay.
    int delay = 0;
    int disposal = 0;
    bool hasTransparency = false;
    int transparentIndex = 0;
};

ReadResult failure(const QString &why)
{
    return {std::nullopt, why};
}

} // namespace

bool hasHeader(QByteArrayView bytes)
{
    // Fewer than six bytes cannot hold the signature.
    if (bytes.size() < 6)
        return false;
    const QByteArray head = bytes.first(6).toByteArray().toLower();
    return head == "gif89a" || head == "gif87a";
}

ReadResult read(const QByteArray &bytes)
{
    if (!hasHeader(bytes))
        return failure(u"not a GIF picture"_s);
    // The size is checked before any parsing, so the byte limit bounds all the work that follows.
    if (bytes.size() > kMaxBytes)
        return failure(u"picture too large"_s);

    Cursor in(bytes);
    // Skips the signature that hasHeader already checked.
    in.take(6);
    Picture picture;
    picture.bytes = bytes;
    picture.width = in.word();
    picture.height = in.word();
    const int flags = in.byte();
    in.take(2); // background colour, aspect ratio
    // Bit 0x80 of the screen flags says a global table follows, and the low three bits give its
    // size. Without one, an empty palettes[0] is still added, so local tables start at index 1.
    picture.palettes.append(flags & 0x80 ? in.colourTable(flags & 7) : QList<QRgb>());
    if (in.failed())
        return failure(u"End of File"_s);
    // These checks come after the End of File check, so a header cut short reports that instead of
    // a bogus screen size.
    if (picture.width <= 0 || picture.height <= 0 || picture.width > kMaxSide || picture.height > kMaxSide)
        return failure(u"logical screen of %1 x %2"_s.arg(picture.width).arg(picture.height));

    Control control;
    // The sum of all frames' areas, kept in 64 bits so it cannot overflow before it is compared
    // with kMaxFramePixels.
    qint64 pixels = 0;
    for (bool more = true; more;) {
        const int introducer = in.byte();
        if (in.failed())
            return failure(u"End of File"_s);
        switch (introducer) {
        // A stray zero byte between blocks is passed over.
        case 0x00:
            break;
        case 0x21: {
            const int label = in.byte();
            // An application extension, whose first sub-block is its identifier.
            if (label == 0xff) {
                const QByteArrayView identifier = in.subBlock();
                // For NETSCAPE2.0, a 3-byte sub-block holds the loop count little-endian in its
                // last two bytes, so 00 00 means endless. Byte 0 is not looked at.
                if (identifier.toByteArray().toUpper() == "NETSCAPE2.0") {
                    const QByteArrayView first = in.subBlock();
                    if (first.size() == 3)
                        picture.loopCount = uchar(first[1]) | (uchar(first[2]) << 8);
                    // An empty first sub-block was already the terminator, and skipping further
                    // would swallow the next block.
                    if (first.isEmpty())
                        break; // that was the terminator
                }
                // An empty identifier was itself the terminator.
                if (!identifier.isEmpty())
                    in.skipSubBlocks();
            } else if (label == 0xf9) {
                const QByteArrayView data = in.subBlock();
                if (data.size() >= 4) {
                    const int packed = uchar(data[0]);
                    // Bits 2 and 3 of the packed byte; masking with 3 keeps the disposal within
                    // 0-3.
                    control.disposal = (packed >> 2) & 3;
                    // Hundredths of a second become milliseconds: a stored 5 becomes 50.
                    control.delay = (uchar(data[1]) | (uchar(data[2]) << 8)) * 10;
                    control.hasTransparency = packed & 1;
                    control.transparentIndex = uchar(data[3]);
                }
                if (!data.isEmpty())
                    in.skipSubBlocks();
            } else {
                // Comment, plain text and any other extensions are skipped whole.
                in.skipSubBlocks();
            }
            break;
        }
        case 0x2c: {
            Frame frame;
            frame.left = in.word();
            frame.top = in.word();
            frame.width = in.word();
            frame.height = in.word();
            const int packed = in.byte();
            frame.interlaced = packed & 0x40;
            if (packed & 0x80) {
                // The frame's own table is appended to palettes, so its index is the size before
                // appending.
                frame.palette = int(picture.palettes.size());
                picture.palettes.append(in.colourTable(packed & 7));
            }
            // The range starts at the LZW code size byte. It therefore covers exactly what
            // wrapFrame copies: code size, sub-blocks and terminator.
            frame.dataOffset = in.pos();
            const int codeSize = in.byte();
            in.skipSubBlocks();
            frame.dataLength = in.pos() - frame.dataOffset;
            // Checked before the code size, which reads as 0 when the bytes ran out.
            if (in.failed())
                return failure(u"End of File"_s);
            if (codeSize < 2 || codeSize > 8)
                return failure(u"LZW code size %1"_s.arg(codeSize));
            if (frame.width <= 0 || frame.height <= 0 || frame.width > kMaxSide || frame.height > kMaxSide)
                return failure(u"frame of %1 x %2"_s.arg(frame.width).arg(frame.height));
            pixels += qint64(frame.width) * frame.height;
            if (pixels > kMaxFramePixels)
                return failure(u"frames of too many pixels"_s);
            // Checked before appending, so at most kMaxFrames frames are kept.
            if (picture.frames.size() >= kMaxFrames)
                return failure(u"too many frames"_s);
            frame.delay = control.delay;
            frame.disposal = control.disposal;
            // Disposal 3 restores what was there before the frame. The first frame has nothing
            // before it, so it gets 0.
            if (picture.frames.isEmpty() && frame.disposal == 3)
                frame.disposal = 0;
            frame.hasTransparency = control.hasTransparency;
            frame.transparentIndex = control.transparentIndex;
            // A control extension applies only to the one image after it; a later image without
            // its own gets the defaults.
            control = {};
            picture.frames.append(frame);
            break;
        }
        default: // the trailer 0x3b, or a byte that starts no block: the picture ends here
            more = false;
            break;
        }
        // Catches running past the end inside the extension branches, which do not check for
        // themselves.
        if (in.failed())
            return failure(u"End of File"_s);
    }
    // A picture that reaches its end without a single image fails, even if it is otherwise well
    // formed.
    if (picture.frames.isEmpty())
        return failure(u"no image"_s);
    return {std::move(picture), {}};
}

// The screen has the frame's own size and the image sits at 0,0, wherever the frame was placed on
// the original screen.
QByteArray wrapFrame(const Picture &picture, int index)
{
    const Frame &frame = picture.frames.at(index);
    QByteArray out("GIF89a");
    putWord(out, frame.width);
    putWord(out, frame.height);
    out.append(char(0xf7)); // a global table of 256 entries
    // A background colour index and a pixel aspect ratio, both 0.
    out.append(char(0));
    out.append(char(0));
    // Entry n is the grey (n, n, n), so each index decodes to a colour whose red value equals it.
    for (int n = 0; n < 256; ++n)
        out.append(3, char(n));
    out.append(char(0x2c));
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, frame.width);
    putWord(out, frame.height);
    // No local-table flag is written, so the grey global table applies even when the frame had its
    // own palette. Only the interlace bit is carried over.
    out.append(char(frame.interlaced ? 0x40 : 0));
    out.append(picture.bytes.constData() + frame.dataOffset, frame.dataLength);
    out.append(char(0x3b));
    return out;
}

QImage decodeIndexes(const Picture &picture, int index)
{
    // QBuffer works on this array, so wrapped has to live until the read is done.
    QByteArray wrapped = wrapFrame(picture, index);
    QBuffer buffer(&wrapped);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    const QImage decoded = reader.read();
    const Frame &frame = picture.frames.at(index);
    // A result of any other size was not decoded as the frame describes, so a null image is
    // returned.
    if (decoded.isNull() || decoded.width() != frame.width || decoded.height() != frame.height)
        return {};
    // Converted to RGB32 so each scan line is QRgb values, whatever format the reader chose.
    const QImage colours = decoded.convertToFormat(QImage::Format_RGB32);
    QImage indexes(frame.width, frame.height, QImage::Format_Indexed8);
    indexes.setColorTable(greyTable());
    for (int y = 0; y < frame.height; ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(colours.constScanLine(y));
        uchar *to = indexes.scanLine(y);
        for (int x = 0; x < frame.width; ++x)
            to[x] = uchar(qRed(from[x]));
    }
    return indexes;
}

} // namespace Gif
