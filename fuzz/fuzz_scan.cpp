// Feeds arbitrary bytes to the stream decoder and the scanner as two arrivals, cut where the first
// byte says, and checks what they promise: the decoded text is the code page's table decoding of
// the whole, fields never outnumber their message, and what the scanner keeps for later is bounded.
#include "codepage.h"
#include "wire.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t cut = size > 1 ? data[0] % size : 0;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    CodePage::StreamDecoder decoder;
    Wire::Scanner scanner;
    QString decoded;
    for (const QByteArrayView part :
         {bytes.first(qsizetype(std::min(cut, size - 1))), bytes.sliced(qsizetype(std::min(cut, size - 1)))}) {
        const QString text = decoder.decode(part);
        decoded += text;
        const Wire::ScannedBlock block = scanner.feed(text);
        for (const Wire::Message &m : block.messages) {
            if (int(m.fieldCount) > Wire::length(m.kind) - 1)
                std::abort();
            for (int n = 1; n <= int(m.fieldCount); ++n) {
                if (!block.field(m, n))
                    std::abort();
            }
            if (block.field(m, int(m.fieldCount) + 1))
                std::abort();
        }
        if (scanner.carried().size() > Wire::Scanner::kMaxCarry)
            std::abort();
    }
    auto table = CodePage::decoder();
    if (decoded != table.decode(bytes))
        std::abort();
    return 0;
}
