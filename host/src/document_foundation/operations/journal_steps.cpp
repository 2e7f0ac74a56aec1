#include "document_foundation/operations/journal_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/unique_fd.h"
#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace {

constexpr std::string_view kSetStage =
    "UPDATE document_import_journal SET stage = ?2, updated_at = datetime('now') WHERE id = ?1";
constexpr std::string_view kRollBack =
    "UPDATE document_import_journal SET stage = 'rolled_back', error = ?2, updated_at = datetime('now') WHERE id = ?1";
constexpr std::string_view kCustodyInUse = "SELECT EXISTS(SELECT 1 FROM document_versions WHERE custody_path = ?1)";

// Whether a folder on the stored path's way is missing: each is opened from the one before without
// following a link, and the first that does not exist answers true.
bool folder_missing_on_the_way(int workspace_fd, std::string_view stored) {
  PathComponents parts = path_components(stored);
  if (parts.rooted || parts.names.empty()) return false;
  parts.names.pop_back();
  UniqueFd held;
  int at = workspace_fd;
  for (const std::string& name : parts.names) {
    const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return errno == ENOENT;
    held.reset(next);
    at = next;
  }
  return false;
}

}  // namespace

Status<std::string> set_journal_stage(db::Connection& connection, const std::string& id, std::string_view stage) {
  auto changed = db::changed_rows(connection, kSetStage, id, stage);
  if (!changed) return fail(std::move(changed).error());
  return ok_unit();
}

Status<std::string> roll_back_journal(db::Connection& connection, const std::string& id, const std::string& reason) {
  auto changed = db::changed_rows(connection, kRollBack, id, reason);
  if (!changed) return fail(std::move(changed).error());
  return ok_unit();
}

Result<bool, std::string> custody_path_in_use(db::Connection& connection, const std::string& custody_path) {
  auto statement = connection.cached(kCustodyInUse);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(custody_path); !bound) return fail(std::move(bound).error());
  auto row = statement.value()->step();
  if (!row) return fail(std::move(row).error());
  return row.value() && statement.value()->column_int64(0) != 0;
}

bool remove_stored_quietly(int workspace_fd, std::string_view stored, CustodyStore store) {
  auto location = resolve_stored_path(workspace_fd, stored, store, MissingFolders::refuse);
  if (!location) return false;
  return ::unlinkat(location.value().folder.get(), location.value().name.c_str(), 0) == 0;
}

Result<std::optional<StoredLocation>, std::string> find_stored(int workspace_fd, std::string_view stored,
                                                               CustodyStore store) {
  auto location = resolve_stored_path(workspace_fd, stored, store, MissingFolders::refuse);
  if (location) return std::optional<StoredLocation>(std::move(location).value());
  if (folder_missing_on_the_way(workspace_fd, stored)) return std::optional<StoredLocation>();
  return fail(std::move(location).error());
}

}  // namespace tessaron
