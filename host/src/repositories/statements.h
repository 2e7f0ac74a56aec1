// The statements of the repository core: fixed text, bound values, and every failure the persistence
// error. Private to repositories/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "repositories/record_checks.h"
#include "repositories/repository_types.h"

namespace tessaron::repositories::statements {

template <class... Values>
RepositoryResult<db::Statement> prepared(db::Connection& connection, std::string_view sql, const Values&... values) {
  auto statement = connection.prepare(sql);
  if (!statement || !statement.value().bind_all(values...)) return fail(repository_persistence_error());
  return std::move(statement).value();
}

// Prepares, binds and steps once: the statement on its first row, or none when it answers no row.
template <class... Values>
RepositoryResult<std::optional<db::Statement>> first_row(db::Connection& connection, std::string_view sql,
                                                         const Values&... values) {
  auto statement = prepared(connection, sql, values...);
  if (!statement) return fail(std::move(statement).error());
  auto row = statement.value().step();
  if (!row) return fail(repository_persistence_error());
  if (!row.value()) return std::optional<db::Statement>{};
  return std::optional<db::Statement>(std::move(statement).value());
}

// Runs the statement once (db/sqlite.h): the number of rows it changed, or the database's failure (which
// persistence_error_on_failure of record_checks.h turns into the persistence error).
using db::changed_rows;

// The same, with a failure as the persistence error.
template <class... Values>
RepositoryResult<std::int64_t> execute(db::Connection& connection, std::string_view sql, const Values&... values) {
  return persistence_error_on_failure(changed_rows(connection, sql, values...));
}

// Whether the database has a table of that name; a failed lookup is the persistence error.
inline RepositoryResult<bool> table_exists(db::Connection& connection, std::string_view table) {
  auto row = first_row(connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)", table);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return fail(repository_persistence_error());
  return row.value()->column_int64(0) != 0;
}

inline std::optional<std::string> optional_text(db::Statement& statement, int column) {
  if (statement.column_is_null(column)) return std::nullopt;
  return statement.column_text(column);
}

}  // namespace tessaron::repositories::statements
