#include "codepage.h"

#include <array>
#include <cstring>

namespace CodePage {

QStringEncoder encoder()
{
    return QStringEncoder(kName);
}

QStringDecoder decoder()
{
    return QStringDecoder(kName);
}

QByteArray encode(QStringView text)
{
    auto e = encoder();
    return e.encode(text);
}

QString decode(QByteArrayView bytes)
{
    StreamDecoder d;
    return d.decode(bytes);
}

namespace {

// Length of the run of bytes below 0x80 at the start of [p, end), eight bytes at a time.
qsizetype asciiRun(const uchar *p, const uchar *end)
{
    const uchar *q = p;
    while (end - q >= 8) {
        quint64 word;
        std::memcpy(&word, q, sizeof word);
        if (word & 0x8080808080808080ULL)
            break;
        q += 8;
    }
    while (q < end && *q < 0x80)
        ++q;
    return q - p;
}

constexpr uchar kFirstLead = 0x81;
constexpr uchar kLastLead = 0xfe;
constexpr uchar kFirstTrail = 0x41;

// Every two-byte character of the code page, read once from the table decoder: the entry for a
// lead and a trail byte is the character they make, or 0 where the table decoder does something
// else with them (an invalid pair, a pair it reads as two characters). Only whole, valid pairs are
// decoded from here; everything else still goes through the table decoder.
class PairTable
{
public:
    PairTable()
    {
        QStringDecoder table(kName);
        char bytes[3] = {0, 0, '\n'};
        for (int lead = kFirstLead; lead <= kLastLead; ++lead) {
            for (int trail = kFirstTrail; trail <= 0xff; ++trail) {
                bytes[0] = char(lead);
                bytes[1] = char(trail);
                table.resetState();
                const QString text = table.decode(QByteArrayView(bytes, 3));
                if (text.size() == 2 && text[1] == u'\n' && text[0] != QChar::ReplacementCharacter &&
                    !text[0].isSurrogate())
                    m_chars[index(uchar(lead), uchar(trail))] = text[0].unicode();
            }
        }
    }

    char16_t at(uchar lead, uchar trail) const
    {
        return trail < kFirstTrail || lead < kFirstLead || lead > kLastLead ? 0 : m_chars[index(lead, trail)];
    }

private:
    static std::size_t index(uchar lead, uchar trail) { return std::size_t(lead - kFirstLead) * 256 + trail; }

    std::array<char16_t, (kLastLead - kFirstLead + 1) * 256> m_chars{};
};

const PairTable &pairs()
{
    static const PairTable table;
    return table;
}

} // namespace

QString StreamDecoder::decode(QByteArrayView bytes)
{
    const PairTable &table = pairs();
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const auto *end = p + bytes.size();
    // Each byte makes at most one character, except where the table decoder is handed a run: it
    // gets the room it asks for.
    QString out;
    out.resize(bytes.size() + 1);
    QChar *w = out.data();
    const auto makeRoom = [&](qsizetype need, qsizetype rest) {
        const qsizetype used = w - out.constData();
        if (out.size() - used < need + rest) {
            out.resize(used + need + rest);
            w = out.data() + used;
        }
    };
    if (m_lead && p < end) {
        // A lead byte held back at the end of the last chunk.
        if (const char16_t c = table.at(m_lead, *p)) {
            *w++ = QChar(c);
            ++p;
        } else {
            const char lead = char(m_lead);
            makeRoom(m_table.requiredSpace(1), end - p);
            w = m_table.appendToBuffer(w, QByteArrayView(&lead, 1));
            m_afterHigh = true;
        }
        m_lead = 0;
    }
    while (p < end) {
        if (!m_afterHigh) {
            const qsizetype n = asciiRun(p, end);
            for (qsizetype i = 0; i < n; ++i)
                w[i] = QChar(char16_t(p[i]));
            w += n;
            p += n;
            if (p == end)
                break;
            if (end - p >= 2) {
                if (const char16_t c = table.at(p[0], p[1])) {
                    *w++ = QChar(c);
                    p += 2;
                    continue;
                }
            } else if (*p >= kFirstLead && *p <= kLastLead) {
                m_lead = *p;
                break;
            }
        }
        // Anything else goes to the table decoder, from a byte of 0x80 or above up to (and with)
        // the first ASCII byte that follows one: after that byte the table decoder holds nothing.
        const uchar *q = p;
        bool high = m_afterHigh;
        while (q < end) {
            const bool h = *q >= 0x80;
            ++q;
            if (!h && high) {
                high = false;
                break;
            }
            high = h;
        }
        makeRoom(m_table.requiredSpace(q - p), end - q);
        w = m_table.appendToBuffer(w, QByteArrayView(p, q - p));
        m_afterHigh = high;
        p = q;
    }
    out.truncate(w - out.constData());
    return out;
}

void StreamDecoder::resetState()
{
    m_table.resetState();
    m_afterHigh = false;
    m_lead = 0;
}

} // namespace CodePage
