#include "secure_storage/workspace_key_selection.h"

#include <filesystem>

#include "common/workspace_files.h"
#include "secure_storage/database_files.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/key_vault.h"
#include "secure_storage/secret_wipe.h"
#include "secure_storage/workspace_manifest.h"
#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace fs = std::filesystem;

namespace {

// A folder without a manifest gets a new UUID, its manifest and a new key.
Result<std::string, StorageError> new_identity(CredentialStore& store, const std::string& folder) {
  const std::string uuid = generate_workspace_uuid();
  if (auto written = write_workspace_manifest(folder, uuid); !written) return fail(std::move(written).error());
  return storage_result(get_or_create_workspace_key(store, folder));
}

// A workspace encrypted before it had a manifest: its key, stored under the entry named after the folder's
// path, is stored again under a new UUID, read back and proven on the target before the manifest names
// that UUID. The old entry stays.
Result<std::string, StorageError> migrate_legacy_key(CredentialStore& store, const std::string& folder,
                                                     const fs::path& target) {
  auto legacy = credential_get_secret(store, legacy_key_entry_name(path_text(folder)));
  if (!legacy) return fail(std::move(legacy).error());
  if (!legacy.value()) return fail(recovery_required(kNoLegacyKey));
  std::string legacy_key = std::move(*legacy.value());
  SecretWiper wipe_legacy(legacy_key);
  if (!verify_encrypted_database(target, legacy_key)) return fail(recovery_required(kLegacyKeyCannotDecrypt));

  const std::string uuid = generate_workspace_uuid();
  const std::string entry = workspace_key_entry_name(uuid);
  if (auto stored = credential_store_verified(store, entry, legacy_key); !stored) return fail(std::move(stored).error());
  auto read_back = credential_get_secret(store, entry);
  if (!read_back) return fail(std::move(read_back).error());
  if (!read_back.value()) return fail(std::string("Migrated workspace key was not retained"));
  std::string key = std::move(*read_back.value());
  if (key != legacy_key) {
    wipe_secret(key);
    return fail(std::string("Migrated workspace key failed read-after-write verification"));
  }
  if (auto verified = verify_encrypted_database(target, key); !verified) {
    wipe_secret(key);
    return fail(std::move(verified).error());
  }
  if (auto written = write_workspace_manifest(folder, uuid); !written) {
    wipe_secret(key);
    return fail(std::move(written).error());
  }
  return key;
}

}  // namespace

Result<std::string, StorageError> select_workspace_key(CredentialStore& store, const std::string& folder) {
  const fs::path database = fs::path(folder) / kWorkspaceDatabaseName;
  const fs::path encrypted_copy = encryption_migration_paths(database).encrypted_copy;

  auto manifest = read_workspace_manifest(folder);
  if (!manifest) return fail(std::move(manifest).error());

  if (manifest.value()) {
    auto stored = credential_get_secret(store, workspace_key_entry_name(manifest.value()->workspace_uuid));
    if (!stored) return fail(std::move(stored).error());
    if (stored.value()) return std::move(*stored.value());
    if (database_path_exists(database) || database_path_exists(encrypted_copy)) {
      // A missing database file (only the encrypted copy is there) counts as not plaintext.
      auto plaintext = inspect_database_header(database);
      if (!plaintext) return fail(std::move(plaintext).error());
      if (!plaintext.value()) return fail(recovery_required(kEncryptedKeyUnavailable));
    }
    return storage_result(get_or_create_workspace_key(store, folder));
  }

  if (database_path_exists(database)) {
    auto plaintext = inspect_database_header(database);
    if (!plaintext) return fail(std::move(plaintext).error());
    if (plaintext.value()) return new_identity(store, folder);
    return migrate_legacy_key(store, folder, database);
  }
  if (database_path_exists(encrypted_copy)) return migrate_legacy_key(store, folder, encrypted_copy);
  return new_identity(store, folder);
}

}  // namespace tessaron
