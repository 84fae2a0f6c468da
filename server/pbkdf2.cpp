/*
 * Computes PBKDF2 with HMAC-SHA-256 on its own SHA-256. compress runs the 64-step block function
 * on eight state words, and finish pads a tail and hashes it on from a saved state. sha256
 * prepares the HMAC inner and outer states from the key once, then for each 32-byte output block
 * repeats rounds that start again from those saved states.
 */
#include "pbkdf2.h"

#include <array>
#include <cmath>

namespace Pbkdf2 {

namespace {

using Words = std::array<quint32, 8>;
using Block = std::array<quint32, 16>;

struct Constants
{
    Words initial;
    std::array<quint32, 64> rounds;
};

// The first 32 bits of the fractional parts of the square roots of the first 8 primes and of the
// cube roots of the first 64 primes.
const Constants &constants()
{
    // A function-local static, built once on first use. Trial division finds primes until 64 are
    // seen, and the first 8 also fill the initial state.
    static const Constants c = [] {
        Constants out{};
        const auto fraction = [](long double x) {
            // Scales the fractional part by 2^32 and truncates it, e.g. a fraction of 0.5 gives
            // 0x80000000.
            return quint32((x - std::floor(x)) * 4294967296.0L);
        };
        int found = 0;
        for (int n = 2; found < 64; ++n) {
            bool prime = true;
            for (int d = 2; d * d <= n && prime; ++d)
                prime = n % d != 0;
            if (!prime)
                continue;
            if (found < 8)
                out.initial[std::size_t(found)] = fraction(std::sqrt(static_cast<long double>(n)));
            out.rounds[std::size_t(found)] = fraction(std::cbrt(static_cast<long double>(n)));
            ++found;
        }
        return out;
    }();
    return c;
}

constexpr quint32 rotr(quint32 x, int n)
{
    // Works only for n from 1 to 31, since n = 0 would shift by 32. All the calls here pass fixed
    // amounts in that range.
    return (x >> n) | (x << (32 - n));
}

void compress(Words &h, const Block &block)
{
    const auto &k = constants().rounds;
    std::array<quint32, 64> w;
    for (std::size_t i = 0; i < 16; ++i)
        w[i] = block[i];
    for (std::size_t i = 16; i < 64; ++i) {
        const quint32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const quint32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    quint32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (std::size_t i = 0; i < 64; ++i) {
        const quint32 t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
        const quint32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

// Reads 64 bytes from `at` as sixteen big-endian words. The caller must make sure that at + 64 <=
// bytes.size(), as no bounds are checked.
Block blockAt(const QByteArray &bytes, qsizetype at)
{
    Block block;
    for (std::size_t i = 0; i < 16; ++i) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at + qsizetype(i) * 4);
        block[i] = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    }
    return block;
}

QByteArray bytesOf(const Words &h)
{
    QByteArray out;
    for (quint32 word : h) {
        out += char(word >> 24);
        out += char(word >> 16);
        out += char(word >> 8);
        out += char(word);
    }
    return out;
}

// The digest of `data` hashed on from `h`, which has taken `done` bytes (whole blocks) already.
Words finish(Words h, qint64 done, const QByteArray &data)
{
    QByteArray padded = data;
    padded += char(0x80);
    // Pads with zeros until 8 bytes are left in the last block for the length, e.g. 3 data bytes +
    // 0x80 = 4, padded to 56, plus 8 = 64, one block.
    while ((padded.size() + 8) % 64 != 0)
        padded += '\0';
    const quint64 bits = quint64(done + data.size()) * 8;
    for (int shift = 56; shift >= 0; shift -= 8)
        padded += char(bits >> shift);
    for (qsizetype at = 0; at < padded.size(); at += 64)
        compress(h, blockAt(padded, at));
    return h;
}

} // namespace

QByteArray sha256(const QByteArray &password, const QByteArray &salt, int rounds, int keyBytes)
{
    const Words &initial = constants().initial;
    // A password over 64 bytes is replaced by its digest, and any key is then zero-filled to
    // exactly 64 bytes.
    QByteArray key = password.size() > 64 ? bytesOf(finish(initial, 0, password)) : password;
    key.resize(64, '\0');
    QByteArray innerPad = key;
    QByteArray outerPad = key;
    for (qsizetype i = 0; i < 64; ++i) {
        innerPad[i] = char(innerPad[i] ^ 0x36);
        outerPad[i] = char(outerPad[i] ^ 0x5c);
    }
    // The states after the padded key, taken up again for every round.
    Words inner = initial;
    compress(inner, blockAt(innerPad, 0));
    Words outer = initial;
    compress(outer, blockAt(outerPad, 0));

    QByteArray out;
    // Output blocks are numbered from 1, and the number is appended to the salt as four big-endian
    // bytes. E.g. keyBytes 40 needs blocks 1 and 2, which give 64 bytes cut to 40.
    for (quint32 index = 1; out.size() < keyBytes; ++index) {
        QByteArray message = salt;
        for (int shift = 24; shift >= 0; shift -= 8)
            message += char(index >> shift);
        // U1 is HMAC(salt plus index): the inner hash of the message, then the outer hash of its
        // 32-byte digest, both carried on from the saved pad states with done = 64.
        Words u = finish(outer, 64, bytesOf(finish(inner, 64, message)));
        Words sum = u;
        // A digest after 64 bytes of pad fills one block: 32 bytes, the end mark, the bit count.
        Block block{};
        block[8] = 0x80000000u;
        // The length counts 64 pad bytes plus 32 digest bytes, 768 bits. Words 8 to 15 stay fixed,
        // and each round overwrites only the first eight.
        block[15] = (64 + 32) * 8;
        // With rounds below 2 this loop is skipped and the block is U1 alone. Each pass costs
        // exactly two compressions.
        for (int r = 1; r < rounds; ++r) {
            std::copy(u.begin(), u.end(), block.begin());
            Words t = inner;
            compress(t, block);
            std::copy(t.begin(), t.end(), block.begin());
            u = outer;
            compress(u, block);
            for (std::size_t j = 0; j < 8; ++j)
                sum[j] ^= u[j];
        }
        out += bytesOf(sum);
    }
    return out.left(keyBytes);
}

} // namespace Pbkdf2
