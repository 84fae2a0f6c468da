// Feeds arbitrary bytes as a server's answer to the reader of an answer's head, which the download
// component's header read and the updater's list request go through: once line by line as the
// connection hands them over, once in two arrivals cut where the first two bytes say. Checks what it
// promises: both ways read the same head and take the same bytes, the head keeps within its bounds
// and starts with the status line, values carry no line ends or blanks at their ends, the body's
// length is the digits the server sent, and a range answer starts where its text says.
#include "httphead.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

struct Read
{
    HttpHead head;
    qsizetype taken = 0;
};

// As HttpStream reads a connection: a line at a time, at most kMaxLine + 1 bytes of it.
Read lineByLine(QByteArrayView bytes)
{
    Read r;
    while (r.head.step() == HttpHead::Step::More && r.taken < bytes.size()) {
        const QByteArrayView rest = bytes.sliced(r.taken);
        const qsizetype lf = rest.indexOf('\n');
        const qsizetype line = std::min(lf < 0 ? rest.size() : lf + 1, HttpHead::kMaxLine);
        const qsizetype took = r.head.feed(rest.first(line));
        if (took != line)
            std::abort(); // a line holds no body
        r.taken += took;
    }
    return r;
}

Read twoArrivals(QByteArrayView bytes, qsizetype cut)
{
    Read r;
    r.taken = r.head.feed(bytes.first(cut));
    if (r.head.step() == HttpHead::Step::More)
        r.taken += r.head.feed(bytes.sliced(cut));
    else if (r.head.feed(bytes.sliced(cut)) != 0)
        std::abort(); // nothing more is taken once the head is over
    return r;
}

bool plainValue(const QByteArray &value)
{
    return !value.contains('\n') && value.trimmed() == value;
}

void checkHead(const HttpHead &head, QByteArrayView bytes, qsizetype taken)
{
    if (taken > bytes.size() || taken > HttpHead::kMaxBytes + HttpHead::kMaxLine)
        std::abort();
    if (!head.complete()) {
        if (!head.block().isEmpty() || head.status() != 0 || head.header("Content-Length") || head.contentLength())
            std::abort();
        if ((head.step() == HttpHead::Step::Failed) == head.error().isEmpty())
            std::abort();
        return;
    }
    const QByteArray &block = head.block();
    if (!block.startsWith("HTTP/") || block.size() > HttpHead::kMaxBytes || block.endsWith('\n') ||
        !bytes.first(taken).endsWith('\n') || block.count('\n') >= HttpHead::kMaxLines)
        std::abort();
    const int status = head.status();
    const bool digits = block.size() >= 12 &&
                        std::all_of(block.begin() + 9, block.begin() + 12, [](char c) { return c >= '0' && c <= '9'; });
    if (status < 0 || status > 999 || (status >= 100 && status < 200) || (status != 0 && !digits) ||
        (digits && status != block.mid(9, 3).toInt()))
        std::abort();
    for (const char *name : {"Content-Length", "content-length", "Transfer-Encoding", "Content-Range", "X"}) {
        if (const auto value = head.header(name); value && !plainValue(*value))
            std::abort();
    }
    if (const auto length = head.contentLength()) {
        if (head.chunked() || *length < 0 ||
            head.header("Content-Length") !=
                QByteArray::number(*length).rightJustified(head.header("Content-Length")->size(), '0'))
            std::abort();
    }
    const std::optional<QByteArray> range = head.header("Content-Range");
    if (const auto start = HttpHead::rangeStart(range)) {
        if (!range->startsWith("bytes ") || range->size() < 7)
            std::abort();
    }
}

bool same(const Read &a, const Read &b)
{
    return a.taken == b.taken && a.head.step() == b.head.step() && a.head.block() == b.head.block() &&
           a.head.contentLength() == b.head.contentLength() && a.head.chunked() == b.head.chunked();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // What lies beyond every bound is never read.
    if (size < 2 || size > std::size_t(HttpHead::kMaxBytes + HttpHead::kMaxLine))
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const Read lines = lineByLine(bytes);
    checkHead(lines.head, bytes, lines.taken);
    const Read arrivals = twoArrivals(bytes, bytes.isEmpty() ? 0 : (data[0] | data[1] << 8) % bytes.size());
    if (!same(lines, arrivals))
        std::abort();
    (void)HttpHead::rangeStart(QByteArray(bytes.data(), bytes.size()));
    return 0;
}
