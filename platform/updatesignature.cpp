/*
 * Parses, signs and checks the signed trailer of an update list with libsodium's Ed25519. The list
 * first holds a count line and two lines per entry. The trailer follows with the format line, a
 * version line, an expiry line and one "hash length" line per entry, then an "ed25519:" line
 * holding the base64 signature of every byte before it. signList writes that layout, readTrailer
 * reads it into a Trailer without any cryptography, and verify checks the signature against a
 * public key.
 */
#include "updatesignature.h"

#include "sha256.h"

#include <sodium.h>

namespace UpdateSignature {

namespace {

constexpr char kSignaturePrefix[] = "ed25519:";

bool ready()
{
    // A function-local static runs sodium_init once, even with several threads; each call that
    // needs libsodium asks ready() first.
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

QByteArray withoutCr(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

constexpr char kFormatLine[] = "velko-list 2";

std::optional<QByteArray> readHash(QByteArrayView text)
{
    // Only lowercase hex of exactly twice kHashBytes characters passes, the form toHex() writes in
    // signList.
    if (text.size() != kHashBytes * 2)
        return std::nullopt;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toByteArray());
}

// A decimal of at most 18 digits and nothing else.
std::optional<qint64> readDecimal(QByteArrayView text)
{
    // Eighteen digits stay below the qint64 maximum, so value cannot overflow; signs, spaces and
    // empty text are refused.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<SignedEntry> readEntry(const QByteArray &line)
{
    // The first space splits the hash from the length; a second space lands in the length text and
    // fails readDecimal.
    const qsizetype blank = line.indexOf(' ');
    if (blank < 0)
        return std::nullopt;
    const auto hash = readHash(QByteArrayView(line).first(blank));
    const auto length = readDecimal(QByteArrayView(line).sliced(blank + 1));
    if (!hash || !length || *length > kMaxEntryLength)
        return std::nullopt;
    return SignedEntry{*hash, *length};
}

std::optional<QDateTime> readExpiry(const QByteArray &text)
{
    // Exactly YYYY-MM-DDTHH:MM:SSZ.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(text.left(19)), u"yyyy-MM-ddTHH:mm:ss");
    if (!at.isValid())
        return std::nullopt;
    // The parsed fields are rebuilt as UTC because the text ends in Z, and fromString alone gives
    // local time.
    return QDateTime(at.date(), at.time(), Qt::UTC);
}

std::optional<QByteArray> readSignature(const QByteArray &line)
{
    if (!line.startsWith(kSignaturePrefix))
        return std::nullopt;
    // sizeof counts the terminating zero, so 1 is taken off to skip just the 8 prefix characters.
    const auto decoded = QByteArray::fromBase64Encoding(line.mid(qsizetype(sizeof kSignaturePrefix) - 1),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kSignatureBytes)
        return std::nullopt;
    return decoded.decoded;
}

// The lines of `list` from byte `at`, each with where it starts.
struct Line
{
    qsizetype start;
    QByteArray text; // without its LF or CR LF
    bool ended;      // by a LF
};

std::optional<Line> lineAt(const QByteArray &list, qsizetype at)
{
    if (at >= list.size())
        return std::nullopt;
    const qsizetype lf = list.indexOf('\n', at);
    const qsizetype end = lf < 0 ? list.size() : lf;
    // ended is false only for a final line without LF; the text loses one trailing CR at most.
    return Line{at, withoutCr(list.mid(at, end - at)), lf >= 0};
}

} // namespace

Trailer readTrailer(const QByteArray &list, qsizetype entries)
{
    Trailer trailer;
    if (entries < 0)
        return trailer;
    // Past the count line and the entry lines.
    qsizetype at = 0;
    // Skips 1 + 2 * entries LF-ended lines, so 7 lines for 3 entries; fewer LFs leave a Trailer
    // with present false.
    for (qsizetype line = 0; line < 1 + 2 * entries; ++line) {
        const qsizetype lf = list.indexOf('\n', at);
        if (lf < 0)
            return trailer;
        at = lf + 1;
    }
    auto next = [&list, &at]() -> std::optional<Line> {
        const std::optional<Line> line = lineAt(list, at);
        // The next line starts after the text, its LF, and the CR that withoutCr removed, when
        // there was one.
        if (line)
            at = line->start + line->text.size() + (line->ended ? 1 : 0) +
                 (list.mid(line->start + line->text.size(), 1) == "\r" ? 1 : 0);
        return line;
    };
    auto line = next();
    if (!line || line->text != kFormatLine || !line->ended)
        return trailer;
    // present is set as soon as the format line matches, even when a later line fails; only
    // wellFormed says the whole trailer parsed.
    trailer.present = true;
    line = next();
    if (!line || !line->ended || !line->text.startsWith("version "))
        return trailer;
    const auto version = readDecimal(QByteArrayView(line->text).sliced(8));
    line = next();
    if (!version || !line || !line->ended || !line->text.startsWith("expires "))
        return trailer;
    const auto expires = readExpiry(line->text.mid(8));
    if (!expires)
        return trailer;
    // version and expires are stored together once both parse; entries are appended one by one, so
    // a failure keeps those read before it.
    trailer.version = *version;
    trailer.expires = *expires;
    for (qsizetype k = 0; k < entries; ++k) {
        line = next();
        const auto entry = line && line->ended ? readEntry(line->text) : std::nullopt;
        if (!entry)
            return trailer;
        trailer.entries.append(*entry);
    }
    line = next();
    if (!line)
        return trailer;
    const auto signature = readSignature(line->text);
    // Nothing may follow the signature line.
    if (!signature || at < list.size())
        return trailer;
    trailer.signature = signature;
    // The signed part is everything before the signature line, the list body ahead of the trailer
    // included.
    trailer.signedPart = list.left(line->start);
    trailer.wellFormed = true;
    return trailer;
}

bool verify(const Trailer &trailer, qsizetype entries, const QByteArray &publicKey)
{
    // The trailer is accepted only when its entry count equals the caller's entries;
    // crypto_sign_verify_detached gives 0 for a good signature.
    if (!ready() || !trailer.wellFormed || !trailer.signature || publicKey.size() != kPublicKeyBytes ||
        trailer.entries.size() != entries)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(trailer.signature->constData()),
                                       reinterpret_cast<const unsigned char *>(trailer.signedPart.constData()),
                                       static_cast<unsigned long long>(trailer.signedPart.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

std::optional<QByteArray> readPublicKey(const QString &text)
{
    // Surrounding whitespace is trimmed, and any character outside strict base64 rejects the key.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kPublicKeyBytes)
        return std::nullopt;
    return decoded.decoded;
}

QByteArray sha256(const QByteArray &bytes)
{
    return Sha256::of(bytes);
}

std::optional<KeyPair> generateKeyPair()
{
    if (!ready())
        return std::nullopt;
    KeyPair pair;
    pair.publicKey.resize(kPublicKeyBytes);
    pair.secretKey.resize(kSecretKeyBytes);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

QByteArray publicKeyOf(const QByteArray &secretKey)
{
    if (!ready() || secretKey.size() != kSecretKeyBytes)
        return {};
    QByteArray key(kPublicKeyBytes, '\0');
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(key.data()),
                                 reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return key;
}

QByteArray signList(QByteArray body, qint64 version, const QDateTime &expiresUtc, const QList<SignedEntry> &entries,
                    const QByteArray &secretKey)
{
    // Without this LF the format line would run on from the body's last line.
    if (!body.isEmpty() && !body.endsWith('\n'))
        body += '\n';
    body += QByteArray(kFormatLine) + "\nversion " + QByteArray::number(version) + "\nexpires " +
            expiresUtc.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss").toLatin1() + "Z\n";
    for (const SignedEntry &entry : entries)
        body += entry.sha256.toHex() + ' ' + QByteArray::number(entry.length) + '\n';
    // When libsodium is not ready or the secret key has the wrong size, the list comes back
    // without a signature line, which readTrailer then reads as not well formed.
    if (!ready() || secretKey.size() != kSecretKeyBytes)
        return body;
    QByteArray signature(kSignatureBytes, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(body.constData()),
                         static_cast<unsigned long long>(body.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    // The signature line ends with its own LF and nothing follows it, as readTrailer requires.
    return body + kSignaturePrefix + signature.toBase64() + '\n';
}

} // namespace UpdateSignature
