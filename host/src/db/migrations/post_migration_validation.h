// The check that follows the migration transaction of an open: a database that was just converted from
// plaintext is checked whole, then the conversion's leftovers beside it are removed.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron::db::migrations {

// The folder is the workspace folder holding "ombra_matter.db"; the connection is open on that database.
// Without a plaintext rollback copy and without a migration journal there is nothing to check.
Status<std::string> validate_after_migrations(const std::filesystem::path& folder, Connection& connection);

}  // namespace tessaron::db::migrations
