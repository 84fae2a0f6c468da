#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The trailer of the update list (format 2), which older updaters never read: they stop after the
// 2N entry lines. After the entries come, each line ending in LF or CR LF:
//
//     velko-list 2
//     version <decimal, rising with every change of the list>
//     expires <YYYY-MM-DDTHH:MM:SSZ, UTC>
//     <SHA-256 of entry k, 64 lower-case hex digits> <its length in bytes, decimal>   (N lines)
//     ed25519:<base64 of the Ed25519 signature of every byte of the list before this line>
//
// and nothing after the signature line.
namespace UpdateSignature {

inline constexpr qsizetype kPublicKeyBytes = 32;
inline constexpr qsizetype kSecretKeyBytes = 64;
inline constexpr qsizetype kSignatureBytes = 64;
inline constexpr qsizetype kHashBytes = 32;

inline constexpr qsizetype kMaxEntryLength = qsizetype(1) << 40;

// What the list says of one entry's file.
struct SignedEntry
{
    QByteArray sha256; // 32 raw bytes
    qint64 length = 0;
    friend bool operator==(const SignedEntry &, const SignedEntry &) = default;
};

struct Trailer
{
    bool present = false;    // a "velko-list 2" line follows the entries
    bool wellFormed = false; // and every line of it is in its form, one per entry, nothing after
    qint64 version = 0;
    QDateTime expires; // UTC
    QList<SignedEntry> entries;
    std::optional<QByteArray> signature; // raw
    QByteArray signedPart;               // the bytes the signature covers
};

// Reads the trailer after the count line and `entries` entries of `list`.
Trailer readTrailer(const QByteArray &list, qsizetype entries);

// Whether `trailer` is well-formed, has one line for each of the `entries` entries, and carries a
// signature that `publicKey` verifies.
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
// `body` (the count and entry lines) with the trailer for `entries`, signed with `secretKey`. With
// no secret key, the trailer ends before its signature line.
QByteArray signList(QByteArray body, qint64 version, const QDateTime &expiresUtc, const QList<SignedEntry> &entries,
                    const QByteArray &secretKey);

} // namespace UpdateSignature
