/*
 * Gives migrations their building blocks: questions about columns and foreign keys, and steps that
 * change the schema and word their failures as text. A table rebuild needs several of them in
 * order: require_foreign_keys_off before anything is dropped, companion_statements while the old
 * table still exists, take_name_of_dropped_table once it is gone, and restore_companions when the
 * new table bears the name those statements mention. None of them opens a transaction, so undoing
 * a half-done change is up to the caller.
 */
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {

Result<bool, std::string> table_has_column(Connection& connection, std::string_view table, std::string_view column) {
  auto failure = [&](const std::string& description) {
    return fail("Unable to inspect " + std::string(table) + " columns: " + description);
  };
  // The table name travels as a bound value of the table-valued pragma, never as SQL text.
  auto query = connection.prepare("SELECT EXISTS(SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2)");
  if (!query) return failure(query.error());
  auto bound = query.value().bind_all(table, column);
  if (!bound) return failure(bound.error());
  auto row = query.value().step();
  if (!row) return failure(row.error());
  if (!row.value()) return failure(std::string(kNoRowsText));
  return query.value().column_int64(0) != 0;
}

// SQLite refuses a second column of the same name, so the look comes first and a repeated run
// changes nothing. A column that is already there is kept as it is: its type and default are not
// compared with the definition.
Status<std::string> add_column_if_missing(Connection& connection, const AddedColumn& added, std::int64_t version) {
  auto present = table_has_column(connection, added.table, added.column);
  if (!present) return fail(std::move(present).error());
  if (present.value()) return ok_unit();
  // Table, column and definition are constants of the migration, never outside input.
  auto altered = connection.execute_batch("ALTER TABLE " + std::string(added.table) + " ADD COLUMN " +
                                          std::string(added.column) + " " + std::string(added.definition) + ";");
  if (!altered) {
    return fail("Migration v" + std::to_string(version) + " could not add " + std::string(added.table) + "." +
                std::string(added.column) + ": " + altered.error());
  }
  return ok_unit();
}

Status<std::string> run_migration_batch(Connection& connection, std::string_view sql, std::string_view failure_prefix) {
  auto done = connection.execute_batch(std::string(sql));
  if (!done) return fail(std::string(failure_prefix) + done.error());
  return ok_unit();
}

Result<std::int64_t, std::string> count_foreign_key_violations(Connection& connection) {
  return query_int64(connection, "SELECT COUNT(*) FROM pragma_foreign_key_check");
}

// The count covers the whole database, so violations that were there before the migration fail it
// too.
Status<std::string> check_foreign_keys_after(Connection& connection, std::int64_t version) {
  const std::string prefix = "Migration v" + std::to_string(version);
  auto count = count_foreign_key_violations(connection);
  if (!count) return fail(prefix + " foreign-key check failed: " + count.error());
  if (count.value() > 0) {
    return fail(prefix + " found " + std::to_string(count.value()) + " foreign-key violation(s)");
  }
  return ok_unit();
}

// The texts are copied out because dropping the table also removes the schema rows they are read
// from. Sorting by type puts 'index' before 'trigger'.
Result<std::vector<std::string>, std::string> companion_statements(Connection& connection, std::string_view table) {
  auto query = connection.prepare(
      "SELECT sql FROM sqlite_master WHERE tbl_name = ?1 AND type IN ('index', 'trigger') AND sql IS NOT NULL "
      "ORDER BY type, name");
  if (!query) return fail(query.error());
  if (auto bound = query.value().bind(1, table); !bound) return fail(std::move(bound).error());
  std::vector<std::string> statements;
  auto read = for_each_row(query.value(), [&](Statement& row) {
    statements.push_back(row.column_text(0));
    return ok_unit();
  });
  if (!read) return fail(std::move(read).error());
  return statements;
}

Status<std::string> restore_companions(Connection& connection, const std::vector<std::string>& statements,
                                       std::string_view failure_prefix) {
  // Stops at the first statement that fails; those before it stay in place unless the caller rolls
  // back.
  for (const std::string& statement : statements) {
    if (auto done = run_migration_batch(connection, statement, failure_prefix); !done) return done;
  }
  return ok_unit();
}

Status<std::string> take_name_of_dropped_table(Connection& connection, std::string_view new_table,
                                               std::string_view name, std::string_view failure_prefix) {
  // Both names are constants of the migration, never outside input.
  auto renamed = connection.execute_batch("PRAGMA legacy_alter_table = ON; ALTER TABLE " + std::string(new_table) +
                                          " RENAME TO " + std::string(name) + ";");
  auto restored = connection.execute_batch("PRAGMA legacy_alter_table = OFF;");
  if (!renamed) return fail(std::string(failure_prefix) + renamed.error());
  if (!restored) return fail(std::string(failure_prefix) + restored.error());
  return ok_unit();
}

Result<std::string, std::string> run_quick_check(Connection& connection) {
  return query_text(connection, "PRAGMA quick_check");
}

Result<bool, std::string> foreign_keys_enforced(Connection& connection) {
  auto enforced = query_int64(connection, "PRAGMA foreign_keys");
  if (!enforced) return fail(std::move(enforced).error());
  return enforced.value() != 0;
}

Status<std::string> require_foreign_keys_off(Connection& connection, std::int64_t version) {
  auto enforced = foreign_keys_enforced(connection);
  if (enforced && !enforced.value()) return ok_unit();
  const std::string prefix = "Migration v" + std::to_string(version);
  if (!enforced) return fail(prefix + " could not read foreign-key enforcement: " + enforced.error());
  return fail(prefix + " needs foreign-key enforcement off for its table rebuild");
}

}  // namespace tessaron::db::migrations
