#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

// The service's text travels in code page 949 (the Korean superset of EUC-KR).
// Qt only reaches it through ICU under the name "windows-949": "CP949" is accepted too but names
// another table that silently mangles Korean, so the name lives here and nowhere else.
namespace CodePage {

inline constexpr const char *kName = "windows-949";

QByteArray encode(QStringView text);
QString decode(QByteArrayView bytes);

QStringEncoder encoder();
// A decoder keeps a lead byte cut off at the end of one chunk for the next one, so a stream read
// in pieces decodes as if read at once.
QStringDecoder decoder();

// The decoder for the service's stream, with the same output as the table decoder above but
// several times faster. Nearly every byte the service sends is ASCII (keywords, numbers), copied
// straight across; valid two-byte characters come from a table read once from the table decoder;
// only invalid bytes go through the table decoder itself. A byte is ASCII text only when it does
// not follow a byte of 0x80 or above: in this code page such a byte can be the second half of a
// character (the extended syllables use 0x41-0x5A and 0x61-0x7A as trail bytes). A lead byte cut
// off at the end of one chunk is kept for the next, so a stream read in pieces decodes exactly as
// if read at once.
class StreamDecoder
{
public:
    QString decode(QByteArrayView bytes);
    void resetState();

private:
    QStringDecoder m_table = decoder();
    bool m_afterHigh = false; // the table decoder was last handed a byte of 0x80 or above
    uchar m_lead = 0;         // a lead byte that ended the last chunk, not yet handed on
};

} // namespace CodePage
