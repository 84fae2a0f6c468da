// Feeds arbitrary bytes to the local service's reader of client messages in pieces cut where the
// first byte says, and checks what it promises: the waiting input stays within its bound and every
// message has the fields its kind needs.
#include "chatwire.h"

#include <cstdint>
#include <cstdlib>

namespace {

qsizetype fieldsOf(ChatWire::Request kind)
{
    switch (kind) {
    case ChatWire::Request::Login:
    case ChatWire::Request::Walk:
    case ChatWire::Request::Bus:
        return 2;
    case ChatWire::Request::Talk:
        return 1;
    case ChatWire::Request::Hold:
        return 3;
    default:
        return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t step = 1 + data[0] % 64;
    ChatWire::Reader reader;
    for (std::size_t at = 1; at < size; at += step) {
        const auto piece =
            QByteArrayView(reinterpret_cast<const char *>(data + at), qsizetype(std::min(step, size - at)));
        if (!reader.append(piece))
            return 0; // the connection would be dropped here
        if (reader.pending().size() > ChatWire::Reader::kMaxBuffer)
            std::abort();
        for (const ChatWire::ClientMessage &m : reader.take(false)) {
            if (m.fields.size() < fieldsOf(m.kind))
                std::abort();
        }
    }
    for (const ChatWire::ClientMessage &m : reader.take(true)) {
        if (m.fields.size() < fieldsOf(m.kind))
            std::abort();
    }
    return 0;
}
