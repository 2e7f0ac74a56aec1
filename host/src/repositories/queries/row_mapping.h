// How the rows of the read statements become the JSON text of items. An item is described by a table of
// its members (name, column, value rule) listed in ascending byte order of the names, so that the item's
// text lists them in that order; one routine writes any table, straight from the statement's columns.
// The first column that does not follow its rule fails the row, and a list query that meets one answers
// the persistence error, never a partial list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/json.h"
#include "common/json_sink.h"
#include "db/sqlite.h"
#include "repositories/repository_types.h"

namespace tessaron::repositories {

enum class ValueRule {
  text,           // TEXT that is valid UTF-8
  optional_text,  // NULL (null) or text
  integer,        // INTEGER, as a whole number
  number,         // REAL or INTEGER, as a double; one that is not finite is null
  boolean,        // INTEGER, true when it is not 0
  json_or_array,  // text parsed as JSON, [] when it does not parse
  json_or_object, // text parsed as JSON, {} when it does not parse
  reviewer,       // optional texts at the column (id) and the next (e-mail): {"email","id"}, null when both are NULL
  passed_text,    // no column: the text the caller passes (the workspace id)
  passed_integer, // no column: the integer the caller passes (a value read by a statement of its own)
};

struct ItemMember {
  std::string_view name;
  int column;
  ValueRule rule;
};

using ItemLayout = std::span<const ItemMember>;

// Whether the table lists its members in ascending byte order of their names, each name a word of ASCII
// letters and digits, which write_item writes as it is, with no escape to look for (checked at compile time).
constexpr bool members_in_name_order(ItemLayout layout) {
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (layout[i].name.empty() || (i != 0 && !(layout[i - 1].name < layout[i].name))) return false;
    for (const char c : layout[i].name) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
  }
  return true;
}

// The column of the table's member of that name, or -1.
constexpr int member_column(ItemLayout layout, std::string_view name) {
  for (const ItemMember& member : layout) {
    if (member.name == name) return member.column;
  }
  return -1;
}

// Writes the text of the item of the statement's current row. Texts, integers, booleans and null go
// straight from their columns with the escapes of common/json_text.h; the values that are built first
// (numbers, JSON text columns) are written as write_built_value writes them.
Status<RepositoryError> write_item(const db::Statement& row, ItemLayout layout, std::string_view passed,
                                   JsonSink& out);
// The same, with the integer of a passed_integer member (without one, such a member fails the row).
Status<RepositoryError> write_item(const db::Statement& row, ItemLayout layout, std::string_view passed,
                                   std::optional<std::int64_t> passed_integer, JsonSink& out);

// Steps the statement to its end, writing the array of the items of its rows, in statement order.
Status<RepositoryError> write_items(db::Statement& statement, ItemLayout layout, std::string_view passed,
                                    JsonSink& out);

// The text of a value built in the host (Json::dump, the text of every reply value), so that a number is
// written as in every other reply.
void write_built_value(const Json& value, JsonSink& out);

}  // namespace tessaron::repositories
