// Choosing the key with which a workspace database is opened, the first time a window opens the
// workspace: the key of the identity manifest's UUID, a new identity and key for a folder without either,
// or the key of a workspace encrypted before it had a manifest, moved under a new identity.
#pragma once

#include <string>

#include "common/result.h"
#include "common/storage_error.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

// The selection's failures that only the recovery key mends (kind recovery_required).
inline constexpr const char* kEncryptedKeyUnavailable =
    "The workspace is encrypted but its OS-protected key is unavailable";
inline constexpr const char* kNoLegacyKey = "The encrypted workspace has no recoverable legacy key";
inline constexpr const char* kLegacyKeyCannotDecrypt = "The legacy workspace key cannot decrypt this database";

// The folder is the canonical path text of the workspace folder; its database is "ombra_matter.db".
// May write the manifest and credential entries; never touches the database file.
Result<std::string, StorageError> select_workspace_key(CredentialStore& store, const std::string& folder);

}  // namespace tessaron
