#include "updatesignature.h"

#include <QCryptographicHash>

#include <sodium.h>

namespace UpdateSignature {

namespace {

constexpr char kSignaturePrefix[] = "ed25519:";

bool ready()
{
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

QByteArray withoutCr(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<QByteArray> readHash(const QByteArray &line)
{
    if (line.size() != kHashBytes * 2)
        return std::nullopt;
    for (char c : line) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return QByteArray::fromHex(line);
}

std::optional<QByteArray> readSignature(const QByteArray &line)
{
    if (!line.startsWith(kSignaturePrefix))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(line.mid(qsizetype(sizeof kSignaturePrefix) - 1),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kSignatureBytes)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

Trailer readTrailer(const QByteArray &list, qsizetype entries)
{
    Trailer trailer;
    if (entries < 0)
        return trailer;
    // Skip the count line and the entry lines.
    qsizetype at = 0;
    for (qsizetype line = 0; line < 1 + 2 * entries; ++line) {
        const qsizetype lf = list.indexOf('\n', at);
        if (lf < 0)
            return trailer;
        at = lf + 1;
    }
    while (at < list.size()) {
        const qsizetype lf = list.indexOf('\n', at);
        const qsizetype end = lf < 0 ? list.size() : lf;
        const QByteArray line = withoutCr(list.mid(at, end - at));
        if (trailer.hashes.size() < entries) {
            if (const auto hash = readHash(line)) {
                trailer.hashes.append(*hash);
                at = end + 1;
                continue;
            }
        }
        if (const auto signature = readSignature(line)) {
            trailer.signature = signature;
            trailer.signedPart = list.left(at);
        }
        break;
    }
    return trailer;
}

bool verify(const Trailer &trailer, qsizetype entries, const QByteArray &publicKey)
{
    if (!ready() || !trailer.signature || publicKey.size() != kPublicKeyBytes || trailer.hashes.size() != entries)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(trailer.signature->constData()),
                                       reinterpret_cast<const unsigned char *>(trailer.signedPart.constData()),
                                       static_cast<unsigned long long>(trailer.signedPart.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

std::optional<QByteArray> readPublicKey(const QString &text)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kPublicKeyBytes)
        return std::nullopt;
    return decoded.decoded;
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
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

QByteArray signList(QByteArray body, const QList<QByteArray> &hashes, const QByteArray &secretKey)
{
    if (!body.isEmpty() && !body.endsWith('\n'))
        body += '\n';
    for (const QByteArray &hash : hashes)
        body += hash.toHex() + '\n';
    if (!ready() || secretKey.size() != kSecretKeyBytes)
        return body;
    QByteArray signature(kSignatureBytes, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(body.constData()),
                         static_cast<unsigned long long>(body.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return body + kSignaturePrefix + signature.toBase64() + '\n';
}

} // namespace UpdateSignature
