// The single-statement journal writes and file steps that adoption and recovery share. Every write here
// commits by itself, so a process stopped between two of them leaves each entry either at its old stage or
// at its new one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"
#include "workspace_access/stored_paths.h"

namespace tessaron {

// stage: "staged", "custody" or "finalized"; updated_at is set again.
Status<std::string> set_journal_stage(db::Connection& connection, const std::string& id, std::string_view stage);
// The entry becomes 'rolled_back' with the reason in `error`.
Status<std::string> roll_back_journal(db::Connection& connection, const std::string& id, const std::string& reason);

// Whether any version, of any matter and lifecycle, names the custody path.
Result<bool, std::string> custody_path_in_use(db::Connection& connection, const std::string& custody_path);

// Removes the stored file (or link) at the workspace-relative path, the folders above it walked without a
// link; a path that cannot be resolved or a file already gone is no failure. Answers whether it removed one.
bool remove_stored_quietly(int workspace_fd, std::string_view stored, CustodyStore store);

// Resolves a stored path whose folders may be missing: none when a folder on the way does not exist, the
// location otherwise; a path that breaks the resolver's rules (a link, a malformed text) is a failure.
Result<std::optional<StoredLocation>, std::string> find_stored(int workspace_fd, std::string_view stored,
                                                               CustodyStore store);

}  // namespace tessaron
