#include "repositories/queries/row_mapping.h"

#include <cmath>
#include <string>

#include "common/json_reader.h"
#include "common/utf8.h"

namespace tessaron::repositories {

namespace {

using db::ColumnType;

bool read_text(const db::Statement& row, int column, Json& out) {
  if (row.column_type(column) != ColumnType::Text) return false;
  std::string text = row.column_text(column);
  if (!is_valid_utf8(text)) return false;
  out = Json(std::move(text));
  return true;
}

bool read_optional_text(const db::Statement& row, int column, Json& out) {
  if (row.column_type(column) == ColumnType::Null) {
    out = nullptr;
    return true;
  }
  return read_text(row, column, out);
}

bool read_json_text(const db::Statement& row, int column, Json fallback, Json& out) {
  if (row.column_type(column) != ColumnType::Text) return false;
  auto parsed = read_json(row.column_text(column));
  out = parsed ? with_sorted_members(parsed.value()) : std::move(fallback);
  return true;
}

bool read_member(const db::Statement& row, const ItemMember& member, std::string_view passed, Json& out) {
  const int columns = row.column_count();
  const int needed = member.rule == ValueRule::reviewer ? member.column + 1 : member.column;
  if (member.rule != ValueRule::passed_text && (member.column < 0 || needed >= columns)) return false;
  switch (member.rule) {
    case ValueRule::text:
      return read_text(row, member.column, out);
    case ValueRule::optional_text:
      return read_optional_text(row, member.column, out);
    case ValueRule::integer:
      if (row.column_type(member.column) != ColumnType::Integer) return false;
      out = row.column_int64(member.column);
      return true;
    case ValueRule::number: {
      const ColumnType type = row.column_type(member.column);
      if (type != ColumnType::Real && type != ColumnType::Integer) return false;
      const double value = row.column_double(member.column);
      out = std::isfinite(value) ? Json(value) : Json(nullptr);
      return true;
    }
    case ValueRule::boolean:
      if (row.column_type(member.column) != ColumnType::Integer) return false;
      out = row.column_int64(member.column) != 0;
      return true;
    case ValueRule::json_or_array:
      return read_json_text(row, member.column, Json::array(), out);
    case ValueRule::json_or_object:
      return read_json_text(row, member.column, Json::object(), out);
    case ValueRule::reviewer: {
      Json id;
      Json email;
      if (!read_optional_text(row, member.column, id) || !read_optional_text(row, member.column + 1, email)) {
        return false;
      }
      if (id.is_null() && email.is_null()) {
        out = nullptr;
        return true;
      }
      out = Json::object();
      out["email"] = std::move(email);
      out["id"] = std::move(id);
      return true;
    }
    case ValueRule::passed_text:
      out = Json(std::string(passed));
      return true;
  }
  return false;
}

}  // namespace

RepositoryResult<Json> map_row(const db::Statement& row, ItemLayout layout, std::string_view passed) {
  Json item = Json::object();
  auto& members = item.get_ref<Json::object_t&>();
  members.reserve(layout.size());
  for (const ItemMember& member : layout) {
    Json value;
    if (!read_member(row, member, passed, value)) return fail(repository_persistence_error());
    members.emplace_back(std::string(member.name), std::move(value));
  }
  return item;
}

RepositoryResult<Json> collect_rows(db::Statement& statement, ItemLayout layout, std::string_view passed) {
  Json items = Json::array();
  for (;;) {
    auto row = statement.step();
    if (!row) return fail(repository_persistence_error());
    if (!row.value()) return items;
    auto item = map_row(statement, layout, passed);
    if (!item) return fail(std::move(item).error());
    items.push_back(std::move(item).value());
  }
}

}  // namespace tessaron::repositories
