// Scanner throughput on a busy street's traffic, beside a plain byte split of the same block.
#include "benchclock.h"
#include "codepage.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Builds synthetic street traffic: every fourth message is a Talk and the other three are Avatar
// messages. The loop stops on the character count, so the last message may run past size, and the
// byte length is whatever the code page makes of those characters. For example, i = 3 gives a Talk
// whose id is 258, whose name ends in slot 111 and whose text ends in "hello 3".
QByteArray makeBlock(qsizetype size)
{
    QString text;
    int i = 0;
    while (text.size() < size) {
        // Slot cycles through 400 values, e.g. i = 11 gives 407 % 400 = 7.
        const int slot = (i * 37) % 400;
        if (i % 4 == 3) {
            text += u"\r\n$Talk\r\n%1\r\n손님%2\r\n오늘 거리에 사람이 많네요 hello %3"_s.arg(255 + i % 7000)
                        .arg(slot)
                        .arg(i);
        } else {
            // Both %1 markers take the slot, because arg replaces every copy of the lowest marker.
            // The later fields stay in fixed ranges: 1 to 10, 1500 to 10485, 3000 to 5999 and 1 to
            // 7.
            text += u"\r\n$Avatar\r\n%1\r\n손님%1\r\n%2\r\n%3\r\n%4\r\n%5\r\n1\r\n2\r\n3\r\n4\r\n5\r\n0"_s.arg(slot)
                        .arg(1 + slot % 10)
                        .arg(1500 + (i * 15) % 9000)
                        .arg(3000 + (i * 45) % 3000)
                        .arg(1 + slot % 7);
        }
        ++i;
    }
    return CodePage::encode(text);
}

// What the socket hands the scanner: the block as it comes off the wire, in reads of this size.
constexpr qsizetype kRead = 64 * 1024;

// One scanner and one decoder object serve every slice, so a character or message cut at a slice
// edge is finished by the next call. The per-feed message counts are summed. For example, a
// 4,194,400-byte block gives 65 slices, the last only 96 bytes long.
template <typename Decoder> std::size_t decodeAndScan(const QByteArray &bytes, Decoder &&decoder)
{
    Wire::Scanner scanner;
    std::size_t messages = 0;
    for (qsizetype at = 0; at < bytes.size(); at += kRead)
        messages += scanner.feed(decoder.decode(QByteArrayView(bytes).sliced(at, std::min(kRead, bytes.size() - at))))
                        .messages.size();
    return messages;
}

} // namespace

int main()
{
    // The size is counted in characters before encoding.
    const QByteArray bytes = makeBlock(4 * 1024 * 1024);
    const QString text = CodePage::decode(bytes);
    const double mb = double(bytes.size()) / (1024.0 * 1024.0);

    std::size_t messages = 0;
    // The scan alone runs on text decoded beforehand, in a single feed. Its count is the one
    // reported as the block's message total.
    const double scanMs = Bench::medianCpuMs([&] {
        Wire::Scanner scanner;
        const auto block = scanner.feed(text);
        messages = block.messages.size();
    });
    // The code page's table decoder alone (how the stream was decoded before) and the stream
    // decoder the socket uses, each followed by the scan, in socket-sized reads.
    std::size_t tableMessages = 0;
    const double tableDecodeScanMs =
        Bench::medianCpuMs([&] { tableMessages = decodeAndScan(bytes, CodePage::decoder()); });
    // Both decoder counts are printed beside the one-feed count, so messages lost at slice edges
    // would show as a smaller number.
    std::size_t streamMessages = 0;
    const double decodeScanMs =
        Bench::medianCpuMs([&] { streamMessages = decodeAndScan(bytes, CodePage::StreamDecoder()); });

    std::size_t elements = 0;
    // The baseline splits the raw bytes at every CRLF with memchr and keeps views rather than
    // copies. The piece after the last separator is kept too, and the block's leading CRLF yields
    // an empty first element.
    const double splitMs = Bench::medianCpuMs([&] {
        std::vector<std::string_view> parts;
        // One piece per 8 bytes is only a guess to spare regrowth; the vector still grows past it.
        parts.reserve(std::size_t(bytes.size() / 8));
        const char *p = bytes.constData();
        const char *end = p + bytes.size();
        for (;;) {
            const char *cr = p;
            for (;;) {
                cr = static_cast<const char *>(std::memchr(cr, '\r', std::size_t(end - cr)));
                // The cr + 1 < end test keeps the read of cr[1] inside the buffer. A lone CR,
                // including one as the last byte, is stepped over; at the end, memchr is then
                // asked to search zero bytes and returns null.
                if (!cr || (cr + 1 < end && cr[1] == '\n'))
                    break;
                ++cr;
            }
            if (!cr) {
                parts.emplace_back(p, std::size_t(end - p));
                break;
            }
            parts.emplace_back(p, std::size_t(cr - p));
            // Skips both bytes of the separator.
            p = cr + 2;
        }
        elements = parts.size();
    });

    std::printf("block: %.2f MB, %zu messages, %zu elements\n", mb, messages, elements);
    std::printf("scan:            %8.2f ms  %8.1f MB/s  %10.0f messages/s\n", scanMs, mb / scanMs * 1000.0,
                double(messages) / scanMs * 1000.0);
    std::printf("table decode + scan:  %8.2f ms  %8.1f MB/s  (%zu messages)\n", tableDecodeScanMs,
                mb / tableDecodeScanMs * 1000.0, tableMessages);
    std::printf("stream decode + scan: %8.2f ms  %8.1f MB/s  (%zu messages)\n", decodeScanMs,
                mb / decodeScanMs * 1000.0, streamMessages);
    std::printf("memchr split:    %8.2f ms  %8.1f MB/s\n", splitMs, mb / splitMs * 1000.0);
    // Speeds are the inverse of times, so dividing split time by scan time gives the speed ratio.
    // For example, a 10 ms split and a 16 ms scan give 0.625, which meets the goal.
    const double ratio = splitMs / scanMs;
    std::printf("scan speed / split speed: %.2f (goal: at least 0.50) %s\n", ratio, ratio >= 0.5 ? "met" : "NOT met");
    const double decodeRatio = splitMs / decodeScanMs;
    std::printf("stream decode + scan speed / split speed: %.2f (goal: at least 0.50) %s; table decoder: %.2f\n",
                decodeRatio, decodeRatio >= 0.5 ? "met" : "NOT met", splitMs / tableDecodeScanMs);

    // One long message dribbled in 1 KiB arrivals, beside the same message in one arrival: only what
    // is new is scanned again, so the dribble costs about what the whole does.
    const QString longMessage = u"\r\n$Talk\r\n255\r\n"_s + QString(512 * 1024, u'x') + u"\r\nhi\r\n$Flash"_s;
    // The message is 14 characters of header, 524,288 x's and a 12-character tail: 524,314
    // characters, which gives 513 arrivals with the last one 26 characters long.
    constexpr qsizetype kPiece = 1024;
    std::size_t dribbled = 0;
    const double dribbleMs = Bench::medianCpuMs(
        [&] {
            Wire::Scanner scanner;
            dribbled = 0;
            // mid returns the shorter remainder at the end instead of failing.
            for (qsizetype at = 0; at < longMessage.size(); at += kPiece)
                dribbled += scanner.feed(longMessage.mid(at, kPiece)).messages.size();
        },
        5);
    const double wholeMs = Bench::medianCpuMs(
        [&] {
            Wire::Scanner scanner;
            scanner.feed(longMessage);
        },
        5);
    // The goal allows dribbling to cost up to ten times the single arrival.
    const double dribbleRatio = dribbleMs / wholeMs;
    std::printf("dribbled 512 KiB message: %8.2f ms in %lld arrivals (%zu messages), whole: %8.2f ms\n", dribbleMs,
                static_cast<long long>((longMessage.size() + kPiece - 1) / kPiece), dribbled, wholeMs);
    std::printf("dribbled time / whole time: %.1f (goal: at most 10) %s\n", dribbleRatio,
                dribbleRatio <= 10.0 ? "met" : "NOT met");
    return 0;
}
