// Questions about the current schema that the migrations ask before they change it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron::db::migrations {

// Whether the table has a column of exactly that name (case-sensitive).
Result<bool, std::string> table_has_column(Connection& connection, std::string_view table, std::string_view column);

// A column that a migration appends to an existing table.
struct AddedColumn {
  std::string_view table;
  std::string_view column;
  std::string_view definition;
};

// Appends the column unless the table has it; a failing addition gives
// "Migration v<version> could not add <table>.<column>: ...".
Status<std::string> add_column_if_missing(Connection& connection, const AddedColumn& added, std::int64_t version);

// Runs a fixed batch of statements; a failure gives the prefix followed by the engine's description.
Status<std::string> run_migration_batch(Connection& connection, std::string_view sql, std::string_view failure_prefix);

// The number of foreign-key violations in the whole database.
Result<std::int64_t, std::string> count_foreign_key_violations(Connection& connection);

// The check that follows a migration routine: "Migration v<version> foreign-key check failed: ..." or
// "Migration v<version> found <count> foreign-key violation(s)".
Status<std::string> check_foreign_keys_after(Connection& connection, std::int64_t version);

// The text of the first row of "PRAGMA quick_check" ("ok" for a sound database).
Result<std::string, std::string> run_quick_check(Connection& connection);

// Whether the connection enforces foreign keys ("PRAGMA foreign_keys").
Result<bool, std::string> foreign_keys_enforced(Connection& connection);

// The guard of a migration that rebuilds tables: with enforcement on, dropping the old table would run
// the delete actions of its children's keys (losing CASCADE rows, stopping at RESTRICT ones). Fails with
// "Migration v<version> needs foreign-key enforcement off for its table rebuild".
Status<std::string> require_foreign_keys_off(Connection& connection, std::int64_t version);

}  // namespace tessaron::db::migrations
