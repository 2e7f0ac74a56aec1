/*
 * Serves requests about one workspace database: opening it, reporting its health and telling
 * whether its key fits. Opening and the health report go through open_workspace_connection, and
 * the report then works under that connection's lock. The encryption status takes another path: it
 * authorizes the folder, loads the key and judges the file itself. Storage failures of the first
 * two become plain text, while the status wraps its failures in a NativeError.
 */
#include "commands/db/database_maintenance.h"

#include <filesystem>

#include "common/workspace_files.h"
#include "db/migrations/schema_queries.h"
#include "db/sqlite.h"
#include "secure_storage/database_files.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/key_vault.h"
#include "secure_storage/secret_wipe.h"
#include "secure_storage/workspace_connection.h"
#include "workspace_security.h"

namespace tessaron {

namespace fs = std::filesystem;

namespace {

// Violations are data, not an error: an empty list means the check found none, and a failure comes
// back when the check cannot run or one of its rows cannot be read.
Result<std::vector<ForeignKeyViolation>, std::string> foreign_key_violations(db::Connection& connection) {
  auto statement = connection.prepare("PRAGMA foreign_key_check");
  if (!statement) return fail("Foreign key check prepare failed: " + statement.error());
  std::vector<ForeignKeyViolation> violations;
  bool reached_a_row = false;
  auto read = db::for_each_row(statement.value(), [&](db::Statement& s) -> Status<std::string> {
    reached_a_row = true;
    // A table without row ids reports no row id; such a row cannot be listed.
    for (const int column : {0, 1, 2, 3}) {
      if (s.column_is_null(column)) return fail("column " + std::to_string(column) + " holds no value");
    }
    violations.push_back({s.column_text(0), s.column_int64(1), s.column_text(2), s.column_int64(3)});
    return ok_unit();
  });
  // A failure before the first row is the check's own; any later one belongs to a row.
  if (!read) {
    return fail((reached_a_row ? "Foreign key check row failed: " : "Foreign key check query failed: ") + read.error());
  }
  return violations;
}

// A failed query also gives 0, so a database without schema_migrations still gets a report; the
// caller cannot tell that 0 from a real one.
std::int64_t count_or_zero(db::Connection& connection, std::string_view sql) {
  auto count = db::query_int64(connection, sql);
  return count ? count.value() : 0;
}

// Each early return leaves the later flags false: a missing file or a plaintext header reports
// encrypted and recovery_required as false, even when key_available is true. An encrypted file
// without a stored key gives encrypted true, unlockable false, recovery_required true.
Result<WorkspaceEncryptionStatus, NativeError> encryption_status_of(const fs::path& database,
                                                                    const OptionalSecret& key) {
  WorkspaceEncryptionStatus status;
  status.key_available = key.has_value();
  if (!database_path_exists(database)) return status;
  auto plaintext = inspect_database_header(database);
  if (!plaintext) return fail(native_command_failed(plaintext.error()));
  if (plaintext.value()) return status;
  status.encrypted = true;
  // The key is tested before it is dereferenced. A failed trial is not an error of the command:
  // its text is dropped and it shows as unlockable false.
  status.unlockable = key && verify_encrypted_database(database, *key).ok();
  status.recovery_required = !status.unlockable;
  return status;
}

}  // namespace

std::string storage_error_text(const StorageError& error) {
  if (error.kind == StorageError::Kind::recovery_required) return "RECOVERY_REQUIRED: " + error.message;
  return error.message;
}

Json to_json(const DatabaseIntegrityReport& report) {
  Json violations = Json::array();
  for (const ForeignKeyViolation& v : report.foreign_key_violations) {
    violations.push_back({{"table", v.table}, {"rowid", v.rowid}, {"parent", v.parent}, {"fkid", v.fkid}});
  }
  return {{"healthy", report.healthy},
          {"quickCheck", report.quick_check},
          {"foreignKeyViolations", std::move(violations)},
          {"migrationCount", report.migration_count},
          {"latestMigration", report.latest_migration},
          {"tableCount", report.table_count}};
}

Json to_json(const WorkspaceEncryptionStatus& status) {
  return {{"encrypted", status.encrypted},
          {"keyAvailable", status.key_available},
          {"unlockable", status.unlockable},
          {"recoveryRequired", status.recovery_required}};
}

Result<std::string, std::string> initialize_database(NativeState& state, CredentialStore& store,
                                                     const std::string& window_label,
                                                     const std::string& workspace_path) {
  auto connection = open_workspace_connection(state, store, window_label, workspace_path);
  if (!connection) return fail(storage_error_text(connection.error()));
  return std::string(kDatabaseInitialized);
}

Result<DatabaseIntegrityReport, std::string> check_database_integrity(NativeState& state, CredentialStore& store,
                                                                      const std::string& window_label,
                                                                      const std::string& workspace_path) {
  auto handle = open_workspace_connection(state, store, window_label, workspace_path);
  if (!handle) return fail(storage_error_text(handle.error()));
  // The connection is reached through the lock, so the lock must stay in scope until the last
  // query below has run.
  auto lock = handle.value()->lock();
  if (!lock) return fail("Database lock error: " + lock.error());
  db::Connection& connection = lock.value().connection();

  DatabaseIntegrityReport report;
  auto checked = db::migrations::run_quick_check(connection);
  if (!checked) return fail("Database quick_check failed: " + checked.error());
  report.quick_check = std::move(checked).value();
  auto violations = foreign_key_violations(connection);
  if (!violations) return fail(std::move(violations).error());
  report.foreign_key_violations = std::move(violations).value();
  report.migration_count = count_or_zero(connection, "SELECT COUNT(*) FROM schema_migrations");
  // MAX over an empty table is null; COALESCE turns that into 0.
  report.latest_migration = count_or_zero(connection, "SELECT COALESCE(MAX(version),0) FROM schema_migrations");
  report.table_count =
      count_or_zero(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
  // The counts do not enter the verdict. A quick check of "ok" with one foreign-key violation
  // still gives healthy false.
  report.healthy = report.quick_check == "ok" && report.foreign_key_violations.empty();
  return report;
}

Result<WorkspaceEncryptionStatus, NativeError> get_workspace_encryption_status(NativeState& state,
                                                                               CredentialStore& store,
                                                                               const std::string& window_label,
                                                                               const std::string& workspace_path) {
  auto folder = authorize_workspace_path(*state.authorizations, window_label, workspace_path);
  if (!folder) return fail(native_command_failed(folder.error()));
  const fs::path database = fs::path(folder.value()) / kWorkspaceDatabaseName;
  auto key = load_workspace_key(store, folder.value());
  if (!key) return fail(native_command_failed(key.error()));
  // Moved into a local so that it can be wiped as soon as the status is known; the status carries
  // flags, not the key.
  OptionalSecret secret = std::move(key).value();
  auto status = encryption_status_of(database, secret);
  wipe_secret(secret);
  return status;
}

}  // namespace tessaron
