/*
 * Works on path text in two directions: the predicates classify a path relative to the workspace,
 * and the builders derive names and paths from a database path, a folder or a hash. The paths
 * built beside the default database match the patterns in is_workspace_own_file, so a new name on
 * one side needs its counterpart on the other. with_replaced_extension and with_replaced_file_name
 * underlie the migration and restore paths; the first keeps the database's stem, the second drops
 * it.
 */
#include "common/workspace_files.h"

#include "common/hex.h"
#include "common/os_random.h"

namespace tessaron {

namespace fs = std::filesystem;

namespace {

bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A database file name of the workspace ("ombra_matter.db", "ombra_matter.<kind>.db", the archive
// "ombra-matter-pre-v13-<uuid>.db" and its draft), with any companion suffix taken off first.
bool is_database_name(std::string_view name) {
  for (std::string_view suffix : kCompanionSuffixes) {
    if (ends_with(name, suffix)) {
      name.remove_suffix(suffix.size());
      // At most one suffix comes off, so "ombra_matter.db-wal-shm" is left as
      // "ombra_matter.db-wal" and matches nothing.
      break;
    }
  }
  if (name == kWorkspaceDatabaseName) return true;
  if (starts_with(name, "ombra_matter.") && ends_with(name, ".db")) return true;
  return starts_with(name, "ombra-matter-pre-v13-") && (ends_with(name, ".db") || ends_with(name, ".db.tmp"));
}

}  // namespace

bool is_workspace_own_file(std::string_view below_workspace) {
  while (starts_with(below_workspace, "/")) below_workspace.remove_prefix(1);
  const std::size_t slash = below_workspace.find('/');
  const std::string_view first = below_workspace.substr(0, slash);
  if (first == ".tessaron") return true;
  // Past this point a name counts only directly in the workspace folder: "notes/ombra_matter.db"
  // is not the workspace's own.
  if (slash != std::string_view::npos) return false;
  if (first == kWorkspaceManifestName || starts_with(first, kWorkspaceManifestDraft.prefix)) return true;
  if (starts_with(first, ".tessaron-")) return true;
  return is_database_name(first);
}

fs::path companion_path(const fs::path& database, std::string_view suffix) {
  return fs::path(database.native() + std::string(suffix));
}

fs::path with_replaced_extension(const fs::path& database, std::string_view extension) {
  const std::string name = database.filename().native();
  const auto dot = name.rfind('.');
  // For "ombra_matter.db" the dot is at 12 and the stem is "ombra_matter"; ".hidden" has it at 0
  // and stays whole.
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return database.parent_path() / (stem + "." + std::string(extension));
}

fs::path with_replaced_file_name(const fs::path& database, std::string_view name) {
  return database.parent_path() / std::string(name);
}

// The journal's name leaves out the database's own, so databases in one folder get the same
// journal path.
EncryptionMigrationPaths encryption_migration_paths(const fs::path& database) {
  return {with_replaced_extension(database, "encrypted-migration.db"),
          with_replaced_extension(database, "plaintext-backup.db"),
          with_replaced_file_name(database, ".tessaron-db-migration")};
}

ScheduledRestorePaths scheduled_restore_paths(const fs::path& database) {
  return {with_replaced_file_name(database, ".tessaron-db-restore"),
          with_replaced_extension(database, "restore-ready.db"),
          with_replaced_file_name(database, ".tessaron-db-restore-journal")};
}

fs::path pre_restore_path(const fs::path& database, std::int64_t unix_milliseconds) {
  return with_replaced_extension(database, "pre-restore-" + std::to_string(unix_milliseconds) + ".db");
}

fs::path migration_archive_path(const fs::path& folder, std::string_view workspace_uuid) {
  return folder / ("ombra-matter-pre-v13-" + std::string(workspace_uuid) + ".db");
}

// The archive's last extension "db" becomes "db.tmp", an ending that is_database_name accepts too.
fs::path migration_archive_draft_path(const fs::path& archive) { return with_replaced_extension(archive, "db.tmp"); }

std::string legacy_backup_name(std::string_view source_hash) { return "matter-" + std::string(source_hash) + ".json"; }

std::string legacy_damaged_backup_name(std::string_view source_hash) {
  // The random digits keep two damaged backups of one hash from sharing a name.
  return ".damaged-matter-" + std::string(source_hash) + "-" + hex_lower(os_random_bytes(8)) + ".json";
}

std::string legacy_backup_draft_prefix(std::string_view source_hash) { return "." + std::string(source_hash) + "-"; }

bool is_custody_file(std::string_view below_workspace) {
  while (below_workspace.substr(0, 1) == "/") below_workspace.remove_prefix(1);
  const std::string head = std::string(kCustodyDocumentsFolder) + "/";
  if (below_workspace.substr(0, head.size()) != head) return false;
  std::string_view rest = below_workspace.substr(head.size());
  int names = 0;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    // An empty name comes from a doubled slash; the test for a leading full stop rules out
    // ".staging" and "..".
    if (name.empty() || name.front() == '.') return false;
    ++names;
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  }
  // Three names are the two folders and the file: "ab/cd/ef.pdf" passes, "ab/ef.pdf" does not.
  // Hexadecimal digits and the extension are not checked.
  return names == 3;
}

}  // namespace tessaron
