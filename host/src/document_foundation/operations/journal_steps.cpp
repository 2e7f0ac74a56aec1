/*
 * Settles import journal entries in the database together with the custody files they name,
 * starting all file work from a workspace folder descriptor. Rolling back an import first asks
 * whether a live version or another open import still names the custody path, and unlinks the file
 * only when both answers are no. The unlink comes before the journal write, inside one write
 * transaction. Stored paths are resolved with missing folders refused, so that no look-up or
 * removal here creates a folder.
 */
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
// A tombstoned version holds no custody file: its bytes lie in the trash.
constexpr std::string_view kCustodyInUse =
    "SELECT EXISTS(SELECT 1 FROM document_versions WHERE custody_path = ?1 AND lifecycle_state <> 'tombstoned')";
// The entry being rolled back is itself still open when this runs, so ?2 leaves it out; otherwise
// it could count as awaiting its own file and keep that file from being removed.
constexpr std::string_view kCustodyAwaited =
    "SELECT EXISTS(SELECT 1 FROM document_import_journal WHERE custody_path = ?1 AND id <> ?2 "
    "AND operation = 'import' AND stage IN ('intent', 'staged', 'custody'))";

// Whether a folder on the stored path's way is missing: each is opened from the one before without
// following a link, and the first that does not exist answers true.
bool folder_missing_on_the_way(int workspace_fd, std::string_view stored) {
  PathComponents parts = path_components(stored);
  if (parts.rooted || parts.names.empty()) return false;
  // The last name is the file itself, whose absence is not asked about here; a path of one name
  // has no folders to check and answers false.
  parts.names.pop_back();
  UniqueFd held;
  int at = workspace_fd;
  for (const std::string& name : parts.names) {
    const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Only ENOENT means missing. A link or a plain file in a folder's place gives another errno
    // and answers false, so that find_stored keeps the resolver's failure.
    if (next < 0) return errno == ENOENT;
    // The parent stays open until the openat relative to it has returned, so it is replaced only
    // now; workspace_fd is never put into held and stays the caller's.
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
  return query_exists(connection, kCustodyInUse, custody_path);
}

Result<bool, std::string> roll_back_import_entry(db::Connection& connection, int workspace_fd, const std::string& id,
                                                 const std::string& custody_path, bool remove_custody,
                                                 const std::string& reason,
                                                 const std::function<void()>& after_removal) {
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(std::move(transaction).error());
  bool removed = false;
  const auto run = [&]() -> Status<std::string> {
    if (remove_custody && !custody_path.empty()) {
      auto used = custody_path_in_use(connection, custody_path);
      if (!used) return fail(std::move(used).error());
      auto awaited = query_exists(connection, kCustodyAwaited, custody_path, id);
      if (!awaited) return fail(std::move(awaited).error());
      if (!used.value() && !awaited.value() && remove_stored_quietly(workspace_fd, custody_path, CustodyStore::documents)) {
        removed = true;
        if (after_removal) after_removal();
      }
    }
    // A database rollback cannot bring the unlinked file back. If this write or the commit fails,
    // the entry stays open, and a later attempt finds no file to remove but still marks the entry
    // rolled back.
    return roll_back_journal(connection, id, reason);
  };
  if (auto ran = run(); !ran) {
    (void)transaction.value().rollback();
    return fail(std::move(ran).error());
  }
  if (auto committed = transaction.value().commit(); !committed) {
    (void)transaction.value().rollback();
    return fail(std::move(committed).error());
  }
  return removed;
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
  // The resolver's failure does not tell a missing folder from a refused path, so the folders are
  // walked once more to separate the two.
  if (folder_missing_on_the_way(workspace_fd, stored)) return std::optional<StoredLocation>();
  return fail(std::move(location).error());
}

}  // namespace tessaron
