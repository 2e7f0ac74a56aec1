// Choosing the key with which a workspace database is opened, the first time a window opens the
// workspace: the key of the identity manifest's UUID, a new identity and key for a folder without either,
// or the key of a workspace encrypted before it had a manifest, moved under a new identity.
#pragma once

#include <string>

#include "common/result.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

inline constexpr const char* kEncryptedKeyUnavailable =
    "RECOVERY_REQUIRED: The workspace is encrypted but its OS-protected key is unavailable";
inline constexpr const char* kNoLegacyKey = "RECOVERY_REQUIRED: The encrypted workspace has no recoverable legacy key";
inline constexpr const char* kLegacyKeyCannotDecrypt =
    "RECOVERY_REQUIRED: The legacy workspace key cannot decrypt this database";

// The folder is the canonical path text of the workspace folder; its database is "ombra_matter.db".
// May write the manifest and credential entries; never touches the database file.
Result<std::string, std::string> select_workspace_key(CredentialStore& store, const std::string& folder);

}  // namespace tessaron
