// The single-statement journal writes and file steps that adoption and recovery share. Every write here
// commits by itself, so a process stopped between two of them leaves each entry either at its old stage or
// at its new one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"
#include "workspace_access/stored_paths.h"

namespace tessaron {

// Whether a fixed "SELECT EXISTS(...)" query answers true for the bound values.
template <class... Values>
Result<bool, std::string> query_exists(db::Connection& connection, std::string_view sql, const Values&... values) {
  auto statement = connection.cached(sql);
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value()->bind_all(values...); !bound) return fail(std::move(bound).error());
  auto row = statement.value()->step();
  if (!row) return fail(std::move(row).error());
  return row.value() && statement.value()->column_int64(0) != 0;
}

// stage: "staged", "custody" or "finalized"; updated_at is set again.
Status<std::string> set_journal_stage(db::Connection& connection, const std::string& id, std::string_view stage);
// The entry becomes 'rolled_back' with the reason in `error`.
Status<std::string> roll_back_journal(db::Connection& connection, const std::string& id, const std::string& reason);

// Whether any version that is not tombstoned, of any matter, names the custody path.
Result<bool, std::string> custody_path_in_use(db::Connection& connection, const std::string& custody_path);

// Rolls back an import or adoption entry that did not finish, in one write transaction: with
// remove_custody, the custody file goes too unless a version that is not tombstoned or another open entry
// (a live import of the same bytes that found the file in place) names the path; the write lock keeps
// such an entry from appearing between the look and the removal. Answers whether the file was removed.
// after_removal (tests) hears the removal before the commit.
Result<bool, std::string> roll_back_import_entry(db::Connection& connection, int workspace_fd, const std::string& id,
                                                 const std::string& custody_path, bool remove_custody,
                                                 const std::string& reason,
                                                 const std::function<void()>& after_removal = {});

// Removes the stored file (or link) at the workspace-relative path, the folders above it walked without a
// link; a path that cannot be resolved or a file already gone is no failure. Answers whether it removed one.
bool remove_stored_quietly(int workspace_fd, std::string_view stored, CustodyStore store);

// Resolves a stored path whose folders may be missing: none when a folder on the way does not exist, the
// location otherwise; a path that breaks the resolver's rules (a link, a malformed text) is a failure.
Result<std::optional<StoredLocation>, std::string> find_stored(int workspace_fd, std::string_view stored,
                                                               CustodyStore store);

}  // namespace tessaron
