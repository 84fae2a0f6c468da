#pragma once

#include <QByteArray>

// PBKDF2 with HMAC-SHA-256, as the stored password keys use it. Each round costs two compressions
// of SHA-256 on prepared blocks, so a login check takes a fraction of what a general HMAC per
// round costs, and a storm of wrong logins ends sooner.
namespace Pbkdf2 {

QByteArray sha256(const QByteArray &password, const QByteArray &salt, int rounds, int keyBytes);

} // namespace Pbkdf2
