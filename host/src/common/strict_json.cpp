/*
 * Turns JSON text into a value and then picks a record's members out of it, reporting a refusal as
 * a message in the failed result. read_strict_json goes over the text twice: read_json checks it
 * first, and only then a second parse builds the value while a callback looks for repeated names.
 * record_members works on a node of such a value and returns pointers into it, so the value must
 * outlive them and stay unchanged.
 */
#include "common/strict_json.h"

#include <optional>
#include <set>

#include "common/json_describe.h"
#include "common/json_reader.h"

namespace tessaron {

namespace {

std::string quoted_list(const std::vector<std::string_view>& names) {
  if (names.empty()) return "there are no fields";
  auto tick = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + tick(names[i]);
  return text;
}

}  // namespace

Result<Json, std::string> read_strict_json(std::string_view text) {
  // The parser would skip a byte-order mark silently; the files are plain UTF-8 JSON without one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return fail(std::string("expected value at line 1 column 1"));
  auto checked = read_json(text);  // nesting limit and well-formedness
  if (!checked) return fail(std::move(checked).error());

  // One set of names for each object still open, innermost last, so only names of the same object
  // collide: {"a":{"a":1}} passes and {"a":1,"a":2} is refused.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> repeated;
  const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.back().insert(parsed.get<std::string>()).second && !repeated) {
          repeated = parsed.get<std::string>();
        }
        break;
      case Json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  // The last argument turns exceptions off; malformed text has already been refused through
  // read_json above.
  Json value = Json::parse(text, watch, false);
  if (repeated) return fail("duplicate field `" + *repeated + "`");
  return value;
}

Result<std::vector<const Json*>, std::string> record_members(const Json& value, std::string_view record,
                                                             const std::vector<std::string_view>& members,
                                                             UnknownMembers unknown) {
  std::vector<const Json*> found(members.size(), nullptr);
  if (value.is_array()) {
    if (value.size() != members.size()) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected " + std::string(record) + " with " +
                  std::to_string(members.size()) + " elements");
    }
    for (std::size_t i = 0; i < members.size(); ++i) found[i] = &value[i];
    return found;
  }
  if (!value.is_object()) return fail(invalid_type_message(value, record));
  for (const auto& [name, member] : value.items()) {
    std::size_t i = 0;
    while (i < members.size() && members[i] != name) ++i;
    // A member holding JSON null still gets a pointer here, so it counts as present below.
    if (i < members.size()) {
      found[i] = &member;
    } else if (unknown == UnknownMembers::refuse) {
      return fail("unknown field `" + name + "`, expected " + quoted_list(members));
    }
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The first gap in declared order is the one reported.
    if (found[i] == nullptr) return fail("missing field `" + std::string(members[i]) + "`");
  }
  return found;
}

}  // namespace tessaron
