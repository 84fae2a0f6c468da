#pragma once

#include "updatesignature.h"

#include <QString>
#include <optional>

// The key pair the service signs its update list with. It is made at the first start and kept in
// the data folder (the secret half only, readable by its owner alone), so an installation that
// trusts the printed public key keeps trusting the service across restarts.
namespace SigningKey {

inline constexpr char kFileName[] = "update-signing.key";

// The pair kept in `dataDir`, made and stored there first when there is none. Nothing when the
// folder cannot be written or the stored file is not a key; `error` then says why.
std::optional<UpdateSignature::KeyPair> loadOrCreate(const QString &dataDir, QString *error);

} // namespace SigningKey
