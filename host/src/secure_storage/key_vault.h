// Workspace keys in the credential store: 64 hexadecimal digits under the entry "workspace-db-<uuid>",
// found through the workspace's identity manifest. Every write is read back and compared before the key
// counts as stored. The functions keep no state and take no lock.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

using OptionalSecret = std::optional<std::string>;

// 32 fresh random bytes as 64 lowercase hexadecimal digits.
std::string generate_hex_key();

// True for exactly 64 ASCII hexadecimal digits of either letter case.
bool is_hex_key_text(std::string_view text);

// "workspace-db-" + the UUID.
std::string workspace_key_entry_name(const std::string& workspace_uuid);
// "workspace-db-" + the first 32 lowercase hexadecimal digits of the SHA-256 of the workspace folder's
// canonical path text: the entry of a workspace encrypted before it had a manifest.
std::string legacy_key_entry_name(const std::string& canonical_path_text);

// The entry's secret (exactly as stored, either letter case), absent when there is no entry.
Result<OptionalSecret, std::string> credential_get_secret(CredentialStore& store, const std::string& entry_name);
// Writes the secret and succeeds only when the store then answers exactly that secret.
Status<std::string> credential_store_verified(CredentialStore& store, const std::string& entry_name,
                                              const std::string& secret);
// Absent becomes "Recovery key was not retained by OS-protected storage".
Result<std::string, std::string> require_retained_key(OptionalSecret secret);

// The workspace's key; absent when there is no manifest or no entry. Creates nothing.
Result<OptionalSecret, std::string> load_workspace_key(CredentialStore& store, const std::string& folder);
// The workspace's key, made and stored (and read back) on first need. Needs the manifest.
Result<std::string, std::string> get_or_create_workspace_key(CredentialStore& store, const std::string& folder);

}  // namespace tessaron
