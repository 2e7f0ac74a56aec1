// The three commands with which the web user interface looks after the workspace database of the folder
// approved for its window: opening it (which creates, keys and migrates it on first use), a health report
// on the open connection, and whether the file is encrypted and its stored key opens it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "common/storage_error.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

inline constexpr const char* kDatabaseInitialized = "Database initialized successfully";

// The text with which a command answers a storage failure: the message, after "RECOVERY_REQUIRED: " when
// the workspace opens again only with its recovery key (the web user interface looks for that prefix).
std::string storage_error_text(const StorageError& error);
// The answer of a command that needs the workspace's key when the key store holds none for it.
inline constexpr const char* kNoWorkspaceKeyText = "RECOVERY_REQUIRED: No workspace encryption key is available";

struct ForeignKeyViolation {
  std::string table;
  std::int64_t rowid = 0;
  std::string parent;
  std::int64_t fkid = 0;
};

struct DatabaseIntegrityReport {
  bool healthy = false;
  std::string quick_check;
  std::vector<ForeignKeyViolation> foreign_key_violations;
  std::int64_t migration_count = 0;
  std::int64_t latest_migration = 0;
  std::int64_t table_count = 0;
};
Json to_json(const DatabaseIntegrityReport& report);

struct WorkspaceEncryptionStatus {
  bool encrypted = false;
  bool key_available = false;
  bool unlockable = false;
  bool recovery_required = false;
};
Json to_json(const WorkspaceEncryptionStatus& status);

// Opens (on first use creates) the window's connection and answers "Database initialized successfully"; a
// failed open answers its storage_error_text.
Result<std::string, std::string> initialize_database(NativeState& state, CredentialStore& store,
                                                     const std::string& window_label,
                                                     const std::string& workspace_path);

// The quick check, the foreign-key check and the migration and table counts, on the cached connection.
Result<DatabaseIntegrityReport, std::string> check_database_integrity(NativeState& state, CredentialStore& store,
                                                                      const std::string& window_label,
                                                                      const std::string& workspace_path);

// Looks at the file and the credential store only: never opens the cached connection, never creates or
// migrates a database.
Result<WorkspaceEncryptionStatus, NativeError> get_workspace_encryption_status(NativeState& state,
                                                                               CredentialStore& store,
                                                                               const std::string& window_label,
                                                                               const std::string& workspace_path);

}  // namespace tessaron
