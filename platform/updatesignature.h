#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The optional trailer of the update list, which older updaters never read (they stop after the
// entries). After the 2N entry lines come N lines with the SHA-256 of each entry's file (64
// lower-case hex digits, in entry order), then one line "ed25519:" + the base64 Ed25519 signature
// of every byte of the list before that line:
//
//     2\n a.txt\n 2026-01-02 03:04:05\n b\c.png\n ...\n <hex a>\n <hex b>\n ed25519:<base64>\n
//
// A line may end with CR LF; the signature covers the bytes as sent.
namespace UpdateSignature {

inline constexpr qsizetype kPublicKeyBytes = 32;
inline constexpr qsizetype kSecretKeyBytes = 64;
inline constexpr qsizetype kSignatureBytes = 64;
inline constexpr qsizetype kHashBytes = 32;

struct Trailer
{
    QList<QByteArray> hashes;            // one raw SHA-256 per entry, as many as were listed
    std::optional<QByteArray> signature; // raw, when a well-formed signature line follows them
    QByteArray signedPart;               // the bytes the signature covers
};

// Reads the trailer after `entries` entries of `list`. Lines that are not a hash end the hashes;
// a signature line is looked for only right after the last hash line.
Trailer readTrailer(const QByteArray &list, qsizetype entries);

// Whether `trailer` carries a signature that `publicKey` verifies and a hash for each of the
// `entries` entries.
bool verify(const Trailer &trailer, qsizetype entries, const QByteArray &publicKey);

// A public key written as base64 (the form `update_pubkey` takes), or nothing when it is not one.
std::optional<QByteArray> readPublicKey(const QString &text);

QByteArray sha256(const QByteArray &bytes);

// The signing side, for the update server.
struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
};
std::optional<KeyPair> generateKeyPair();
// The public key that belongs to a secret key.
QByteArray publicKeyOf(const QByteArray &secretKey);
// `body` with the trailer for its `hashes` and the signature made with `secretKey` appended.
QByteArray signList(QByteArray body, const QList<QByteArray> &hashes, const QByteArray &secretKey);

} // namespace UpdateSignature
