/*
 * Compares the column names SQLite reports for run_outbox with a fixed list and adds the missing
 * ones at the table's end, so a second call changes nothing.
 */
#include "db/migrations/run_outbox_columns.h"

#include <algorithm>
#include <vector>

namespace tessaron::db::migrations {
namespace {

Result<std::vector<std::string>, std::string> run_outbox_column_names(Connection& connection) {
  auto query = connection.prepare("PRAGMA table_info(run_outbox)");
  if (!query) return fail(query.error());
  std::vector<std::string> names;
  auto read = for_each_row(query.value(), [&](Statement& row) {
    // Column 1 of a table_info row is the name; column 0 is its position.
    names.push_back(row.column_text(1));
    return ok_unit();
  });
  if (!read) return fail(std::move(read).error());
  return names;
}

}  // namespace

Status<std::string> ensure_run_outbox_columns(Connection& connection) {
  auto names = run_outbox_column_names(connection);
  // A missing table gives no rows instead of an error here, so the first ALTER TABLE below is what
  // reports it.
  if (!names) return fail("Unable to inspect v16 run outbox: " + names.error());
  for (const std::string_view column : kNewerRunOutboxColumns) {
    if (std::find(names.value().begin(), names.value().end(), column) != names.value().end()) continue;
    // The column names are the constants above, never outside input.
    auto added = connection.execute_batch("ALTER TABLE run_outbox ADD COLUMN " + std::string(column) + " TEXT;");
    if (!added) return fail("Unable to converge v16 run outbox column " + std::string(column) + ": " + added.error());
  }
  return ok_unit();
}

}  // namespace tessaron::db::migrations
