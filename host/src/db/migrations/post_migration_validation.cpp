#include "db/migrations/post_migration_validation.h"

#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "common/workspace_files.h"
#include "db/migrations/schema_queries.h"
#include "secure_storage/database_files.h"
#include "secure_storage/encryption_migration.h"

namespace tessaron::db::migrations {

Status<std::string> validate_after_migrations(const std::filesystem::path& folder, Connection& connection) {
  const auto paths = encryption_migration_paths(folder / kWorkspaceDatabaseName);
  const bool has_rollback_copy = database_path_exists(paths.plaintext_backup);
  const bool has_journal = database_path_exists(paths.migration_journal);
  if (!has_rollback_copy && !has_journal) return ok_unit();

  auto integrity = query_text(connection, "PRAGMA integrity_check");
  if (!integrity) return fail("Post-migration integrity check failed: " + integrity.error());
  if (integrity.value() != "ok") return fail("Post-migration integrity check failed: " + integrity.value());

  auto violations = count_foreign_key_violations(connection);
  if (!violations) return fail("Post-migration foreign-key check failed: " + violations.error());
  if (violations.value() > 0) return fail(std::string("Post-migration foreign-key validation found violations"));

  // The rollback copy goes with its own companions: a "-wal" of the plaintext copy holds plaintext pages.
  if (has_rollback_copy) {
    if (auto removed = remove_database_files(paths.plaintext_backup); !removed) {
      return fail("Migration is verified but its plaintext rollback copy could not be removed: " + removed.error());
    }
  }

  // The "-wal" and "-shm" of the workspace database itself stay: this connection (and perhaps another
  // process's) holds them, and on Linux removing them would orphan pages that are committed only there.

  if (has_journal && ::unlink(paths.migration_journal.c_str()) != 0 && errno != ENOENT) {
    const int error = errno;
    return fail("Unable to clear migration journal: " + os_error_text(error));
  }
  return ok_unit();
}

}  // namespace tessaron::db::migrations
