/*
 * Reads single columns of the current row with a strict type check, so that a value of an
 * unexpected storage type becomes an error message instead of a converted value. Each reader looks
 * at the column's type first and fetches the value only when it matches. The optional variants
 * also accept NULL, as an empty optional. The row must already have been stepped to.
 */
#include "document_foundation/operations/row_columns.h"

namespace tessaron::document_reads {

namespace {

const char* type_name(db::ColumnType type) {
  switch (type) {
    case db::ColumnType::Integer:
      return "INTEGER";
    case db::ColumnType::Real:
      return "REAL";
    case db::ColumnType::Text:
      return "TEXT";
    case db::ColumnType::Blob:
      return "BLOB";
    case db::ColumnType::Null:
      return "NULL";
  }
  // Reached only by a value outside the listed types; it keeps the function returning a valid
  // string.
  return "unknown";
}

// Columns count from zero, as callers pass them: an integer in column 3 gives "Column 3 holds
// INTEGER where TEXT was expected".
std::string wrong_type(int column, db::ColumnType found, const char* wanted) {
  return "Column " + std::to_string(column) + " holds " + type_name(found) + " where " + wanted + " was expected";
}

}  // namespace

Result<std::string, std::string> text_column(const db::Statement& row, int column) {
  // The type is taken before the value because SQLite converts on reading and its reported type is
  // not reliable after a conversion.
  const db::ColumnType type = row.column_type(column);
  if (type != db::ColumnType::Text) return fail(wrong_type(column, type, "TEXT"));
  return row.column_text(column);
}

Result<std::optional<std::string>, std::string> optional_text_column(const db::Statement& row, int column) {
  const db::ColumnType type = row.column_type(column);
  // NULL is a success with no value, distinct from an empty string, which comes back as a present
  // value.
  if (type == db::ColumnType::Null) return std::optional<std::string>();
  if (type != db::ColumnType::Text) return fail(wrong_type(column, type, "TEXT or NULL"));
  return std::optional<std::string>(row.column_text(column));
}

Result<std::int64_t, std::string> integer_column(const db::Statement& row, int column) {
  const db::ColumnType type = row.column_type(column);
  if (type != db::ColumnType::Integer) return fail(wrong_type(column, type, "INTEGER"));
  return row.column_int64(column);
}

Result<std::optional<std::int64_t>, std::string> optional_integer_column(const db::Statement& row, int column) {
  const db::ColumnType type = row.column_type(column);
  if (type == db::ColumnType::Null) return std::optional<std::int64_t>();
  if (type != db::ColumnType::Integer) return fail(wrong_type(column, type, "INTEGER or NULL"));
  return std::optional<std::int64_t>(row.column_int64(column));
}

}  // namespace tessaron::document_reads
