// The window's sign-in state: one opaque text per operating-system user, kept in "auth-session.enc" in
// the application data folder as a 12-byte nonce followed by the AES-256-GCM ciphertext and tag of the
// text (28 + n bytes), under a key that lives in the credential store as "auth-session-v1".
//
// One process-wide lock covers each whole operation, the first creation of the key included, so two
// first calls never make two keys and readers never see a half-replaced file. A new state is written to a
// temporary file of its own, flushed and renamed over the old one: a failure leaves the old state readable.
// No failure text carries the state or the key.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

inline constexpr const char* kAuthStateFileName = "auth-session.enc";
inline constexpr const char* kAuthStorageKeyEntry = "auth-session-v1";
inline constexpr std::size_t kAuthStateLimit = 65536;  // bytes of UTF-8

// What the operations touch besides the credential store; tests replace the rename to act out a failed
// activation.
struct AuthStateSeams {
  std::function<int(const char* from, const char* to)> rename;
};

// The key of the sign-in state as 64 lowercase hexadecimal digits, made and stored (written, read back
// and compared) when the store has none. The failures are the key vault's texts.
Result<std::string, std::string> get_or_create_auth_storage_key(CredentialStore& store);

// Replaces the state with the value (at most 65,536 bytes).
Status<std::string> secure_auth_set(CredentialStore& store, const std::string& value,
                                    const AuthStateSeams& seams = {});
// The stored value; nothing when there is no state. A file without a key makes the key (and then fails
// the integrity check).
Result<std::optional<std::string>, std::string> secure_auth_get(CredentialStore& store);
// Removes the state; the key stays.
Status<std::string> secure_auth_remove();

}  // namespace tessaron
