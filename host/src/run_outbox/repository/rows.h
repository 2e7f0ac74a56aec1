// Reading the outbox's columns by position: an optional text, and whether a column holds the storage class
// its reader expects (NULL allowed where the column is optional). Another class is a mapping failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"
#include "native_error.h"

namespace tessaron::run_outbox {

inline std::optional<std::string> optional_text(db::Statement& row, int column) {
  if (row.column_is_null(column)) return std::nullopt;
  return row.column_text(column);
}

inline bool has_type(db::Statement& row, int column, db::ColumnType type, bool nullable) {
  const db::ColumnType found = row.column_type(column);
  return found == type || (nullable && found == db::ColumnType::Null);
}

// A fixed statement of the connection's cache, its values bound, stepped to its first row.
struct FirstRow {
  db::CachedStatement statement;
  bool found = false;
  db::Statement& row() { return *statement; }
};

template <class... Values>
Result<FirstRow, OutboxError> first_row(db::Connection& connection, std::string_view sql, const Values&... values) {
  const OutboxError persistence{OutboxError::Kind::Persistence};
  auto statement = connection.cached(sql);
  if (!statement) return fail(persistence);
  if (!statement.value()->bind_all(values...)) return fail(persistence);
  auto found = statement.value()->step();
  if (!found) return fail(persistence);
  return FirstRow{std::move(statement).value(), found.value()};
}

}  // namespace tessaron::run_outbox
