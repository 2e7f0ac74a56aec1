/*
 * Finds, checks, creates and stores the key of a workspace through the credential store it is
 * handed. A lookup goes from the folder to its manifest, from the UUID there to an entry name, and
 * then to the store. Loading and creating share the same checked read, and a new key is made only
 * when that read succeeds and finds no entry. A failed read ends the call instead.
 */
#include "secure_storage/key_vault.h"

#include "common/hex.h"
#include "common/sha256.h"
#include "common/os_random.h"
#include "secure_storage/secret_wipe.h"
#include "secure_storage/workspace_manifest.h"

namespace tessaron {

namespace {

constexpr const char* kEntryPrefix = "workspace-db-";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Status<std::string> open_entry(CredentialStore& store, const std::string& entry_name) {
  auto opened = store.open_entry(entry_name);
  if (!opened) return fail("Unable to access OS-protected key storage: " + opened.error());
  return ok_unit();
}

}  // namespace

std::string generate_hex_key() {
  std::string bytes = os_random_bytes(32);
  std::string key = hex_lower(bytes);
  // Only the hexadecimal form is returned, so the raw bytes are wiped here.
  wipe_secret(bytes);
  return key;
}

bool is_hex_key_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

std::string workspace_key_entry_name(const std::string& workspace_uuid) { return kEntryPrefix + workspace_uuid; }

std::string legacy_key_entry_name(const std::string& canonical_path_text) {
  // Half of the 64 digest digits are kept, giving a 45-character name with the 13-character
  // prefix. The path text must match byte for byte, or another entry is named.
  return kEntryPrefix + sha256_hex(canonical_path_text).substr(0, 32);
}

Result<OptionalSecret, std::string> credential_get_secret(CredentialStore& store, const std::string& entry_name) {
  if (auto opened = open_entry(store, entry_name); !opened) return fail(std::move(opened).error());
  auto secret = store.read(entry_name);
  if (!secret) return fail("Unable to retrieve the workspace encryption key: " + secret.error());
  // An absent entry passes as success. Malformed text must be an error and not count as absent,
  // since absence makes get_or_create_workspace_key generate a new key.
  if (secret.value() && !is_hex_key_text(*secret.value())) {
    wipe_secret(secret.value());
    return fail(std::string("The stored workspace encryption key is invalid"));
  }
  return std::move(secret).value();
}

Status<std::string> credential_store_verified(CredentialStore& store, const std::string& entry_name,
                                              const std::string& secret) {
  if (auto opened = open_entry(store, entry_name); !opened) return fail(std::move(opened).error());
  if (auto written = store.write(entry_name, secret); !written) {
    return fail("Unable to protect the workspace encryption key: " + written.error());
  }
  // The store is read directly here, so the comparison below is exact, letter case included.
  auto read_back = store.read(entry_name);
  if (!read_back) return fail("Unable to verify the protected workspace key: " + read_back.error());
  if (!read_back.value()) {
    return fail("Unable to verify the protected workspace key: " + std::string(store_description::kNoEntry));
  }
  // The result is kept so that the copy read back can be wiped before either return.
  const bool same = *read_back.value() == secret;
  wipe_secret(read_back.value());
  if (!same) return fail(std::string("OS-protected key storage failed read-after-write verification"));
  return ok_unit();
}

Result<std::string, std::string> require_retained_key(OptionalSecret secret) {
  if (!secret) return fail(std::string("Recovery key was not retained by OS-protected storage"));
  return std::move(*secret);
}

Result<OptionalSecret, std::string> load_workspace_key(CredentialStore& store, const std::string& folder) {
  auto manifest = read_workspace_manifest(folder);
  if (!manifest) return fail(std::move(manifest).error());
  // A missing manifest means no key yet, while one that cannot be read has already returned as a
  // failure.
  if (!manifest.value()) return OptionalSecret{};
  return credential_get_secret(store, workspace_key_entry_name(manifest.value()->workspace_uuid));
}

Result<std::string, std::string> get_or_create_workspace_key(CredentialStore& store, const std::string& folder) {
  auto manifest = require_workspace_manifest(folder);
  if (!manifest) return fail(std::move(manifest).error());
  const std::string entry = workspace_key_entry_name(manifest.value().workspace_uuid);
  auto existing = credential_get_secret(store, entry);
  if (!existing) return fail(std::move(existing).error());
  if (existing.value()) return std::move(*existing.value());
  std::string key = generate_hex_key();
  // The key is handed out only once the store has given it back; data encrypted with an unstored
  // key could not be opened later.
  if (auto stored = credential_store_verified(store, entry, key); !stored) {
    wipe_secret(key);
    return fail(std::move(stored).error());
  }
  return key;
}

}  // namespace tessaron
