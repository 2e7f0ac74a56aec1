// Questions about the current schema that the migrations ask before they change it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The statements that made the indexes and triggers living on a table (the engine's automatic indexes
// have none: they come with the constraints of the table), in a fixed order. A table rebuild drops them
// with the old table and runs them again on the new one.
Result<std::vector<std::string>, std::string> companion_statements(Connection& connection, std::string_view table);

// Runs companion statements read from this same database's schema; a failure gives the prefix followed
// by the engine's description.
Status<std::string> restore_companions(Connection& connection, const std::vector<std::string>& statements,
                                       std::string_view failure_prefix);

// The last step of a table rebuild: the new table takes the name of the dropped one. The engine's legacy
// rename is used, so that views and triggers of other tables that name the dropped table (and cannot be
// checked while it is missing) are left as they are and then name the new one. A failure gives the prefix
// followed by the engine's description.
Status<std::string> take_name_of_dropped_table(Connection& connection, std::string_view new_table,
                                               std::string_view name, std::string_view failure_prefix);

// The text of the first row of "PRAGMA quick_check" ("ok" for a sound database).
Result<std::string, std::string> run_quick_check(Connection& connection);

// Whether the connection enforces foreign keys ("PRAGMA foreign_keys").
Result<bool, std::string> foreign_keys_enforced(Connection& connection);

// The guard of a migration that rebuilds tables: with enforcement on, dropping the old table would run
// the delete actions of its children's keys (losing CASCADE rows, stopping at RESTRICT ones). Fails with
// "Migration v<version> needs foreign-key enforcement off for its table rebuild".
Status<std::string> require_foreign_keys_off(Connection& connection, std::int64_t version);

}  // namespace tessaron::db::migrations
