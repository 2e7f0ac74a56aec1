/*
 * Writes the current row of a statement as a JSON object, and a whole result as an array of them,
 * directly into the caller's sink. write_items steps the statement and hands each row to
 * write_item, which walks the layout in table order and lets write_key and write_member append one
 * member at a time. The cell writers answer false for a value that breaks its rule, and write_item
 * turns that into the persistence error. Nothing already appended is taken back on failure, so the
 * sink then holds an unfinished text.
 */
#include "repositories/queries/row_mapping.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "common/json_reader.h"
#include "common/json_text.h"

namespace tessaron::repositories {

namespace {

using db::ColumnType;

// Text that is valid UTF-8, as a JSON string.
bool write_text(const db::ColumnValue& value, JsonSink& out) {
  const std::optional<std::string_view> text = value.text();
  return text && append_json_string(out, *text);
}

bool write_text(const db::Statement& row, int column, JsonSink& out) { return write_text(row.column(column), out); }

// NULL is settled here; a column of another type still has to pass write_text and can fail the
// row.
bool write_optional_text(const db::Statement& row, int column, JsonSink& out) {
  const db::ColumnValue value = row.column(column);
  if (value.type() == ColumnType::Null) {
    out.append("null");
    return true;
  }
  return write_text(value, out);
}

// A column without text fails the row, while text that does not parse is replaced by the fallback.
// The kind of a parsed value is not compared with the fallback's, so the text 3 under
// json_or_array does not become [].
bool write_json_text(const db::Statement& row, int column, const Json& fallback, JsonSink& out) {
  const std::optional<std::string_view> text = row.column(column).text();
  if (!text) return false;
  auto parsed = read_json(*text);
  write_built_value(parsed ? with_sorted_members(parsed.value()) : fallback, out);
  return true;
}

// {"email", "id"}, or null when both are NULL.
bool write_reviewer(const db::Statement& row, int column, JsonSink& out) {
  // Both columns must be NULL to give null. With the id "u1" and a NULL e-mail the object is still
  // written, as {"email":null,"id":"u1"}. The e-mail sits in the second column but is written
  // first, to keep the name order.
  if (row.column_type(column) == ColumnType::Null && row.column_type(column + 1) == ColumnType::Null) {
    out.append("null");
    return true;
  }
  out.append(R"({"email":)");
  if (!write_optional_text(row, column + 1, out)) return false;
  out.append(R"(,"id":)");
  if (!write_optional_text(row, column, out)) return false;
  out.put('}');
  return true;
}

// The member's name and colon, after a comma for every member but the first. The name is written as it is:
// members_in_name_order, which every table is checked for, holds only names of ASCII letters and digits.
void write_key(JsonSink& out, std::string_view name, bool first) {
  // Two quotes and a colon make 3 bytes beside the name, a comma makes 4: "id" takes 5 bytes as
  // the first member and 6 later. The count must match the bytes written below, because advance is
  // given exactly this size.
  const std::size_t size = name.size() + (first ? 3 : 4);
  if (char* at = out.room(size)) {
    if (!first) *at++ = ',';
    *at++ = '"';
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = '"';
    at[name.size() + 1] = ':';
    out.advance(size);
    return;
  }
  // Without room for the whole key at once, the same bytes are appended piece by piece.
  if (!first) out.put(',');
  out.put('"');
  out.append(name);
  out.append("\":");
}

// `columns`: the row's column count.
bool write_member(const db::Statement& row, int columns, const ItemMember& member, std::string_view passed,
                  std::optional<std::int64_t> passed_integer, JsonSink& out) {
  // A reviewer reads two columns, so one at column 4 needs a row of at least 6. Passed values read
  // no column, so their column number is not checked.
  const int needed = member.rule == ValueRule::reviewer ? member.column + 1 : member.column;
  const bool passed_in = member.rule == ValueRule::passed_text || member.rule == ValueRule::passed_integer;
  if (!passed_in && (member.column < 0 || needed >= columns)) return false;
  switch (member.rule) {
    case ValueRule::text:
      return write_text(row, member.column, out);
    case ValueRule::optional_text:
      return write_optional_text(row, member.column, out);
    case ValueRule::integer: {
      const std::optional<std::int64_t> integer = row.column(member.column).integer();
      if (!integer) return false;
      append_json_integer(out, *integer);
      return true;
    }
    case ValueRule::number: {
      // The type is tested before the read because SQLite converts on request: text such as "abc"
      // would come back as 0.0 instead of failing the row.
      const ColumnType type = row.column_type(member.column);
      if (type != ColumnType::Real && type != ColumnType::Integer) return false;
      const double value = row.column_double(member.column);
      // JSON has no notation for infinity or NaN.
      write_built_value(std::isfinite(value) ? Json(value) : Json(nullptr), out);
      return true;
    }
    case ValueRule::boolean:
      if (row.column_type(member.column) != ColumnType::Integer) return false;
      out.append(row.column_int64(member.column) != 0 ? "true" : "false");
      return true;
    case ValueRule::json_or_array:
      return write_json_text(row, member.column, Json::array(), out);
    case ValueRule::json_or_object:
      return write_json_text(row, member.column, Json::object(), out);
    case ValueRule::reviewer:
      return write_reviewer(row, member.column, out);
    case ValueRule::passed_text:
      return append_json_string(out, passed);
    case ValueRule::passed_integer:
      // The write_item overload without an integer passes nullopt, so a layout with such a member
      // fails there, and with it in write_items.
      if (!passed_integer) return false;
      append_json_integer(out, *passed_integer);
      return true;
  }
  // Each enumerator returns inside the switch; a value outside the enum ends here and fails the
  // row.
  return false;
}

}  // namespace

Status<RepositoryError> write_item(const db::Statement& row, ItemLayout layout, std::string_view passed,
                                   JsonSink& out) {
  return write_item(row, layout, passed, std::nullopt, out);
}

Status<RepositoryError> write_item(const db::Statement& row, ItemLayout layout, std::string_view passed,
                                   std::optional<std::int64_t> passed_integer, JsonSink& out) {
  const int columns = row.column_count();
  out.put('{');
  for (std::size_t i = 0; i < layout.size(); ++i) {
    write_key(out, layout[i].name, i == 0);
    if (!write_member(row, columns, layout[i], passed, passed_integer, out)) {
      return fail(repository_persistence_error());
    }
  }
  out.put('}');
  return ok_unit();
}

Status<RepositoryError> write_items(db::Statement& statement, ItemLayout layout, std::string_view passed,
                                    JsonSink& out) {
  out.put('[');
  // The step clause clears `first` after a row has been written, so the comma goes before the
  // second and later items. A result without rows gives [].
  for (bool first = true;; first = false) {
    auto row = statement.step();
    if (!row) return fail(repository_persistence_error());
    if (!row.value()) break;
    if (!first) out.put(',');
    auto written = write_item(statement, layout, passed, out);
    if (!written) return written;
  }
  out.put(']');
  return ok_unit();
}

void write_built_value(const Json& value, JsonSink& out) {
  // The text is compact and leaves non-ASCII characters unescaped. The replace handler puts U+FFFD
  // in place of invalid UTF-8, where the default handler would throw.
  out.append(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace tessaron::repositories
