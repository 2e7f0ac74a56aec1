/*
 * Words a JSON value for error messages: scalars are quoted with their content, while arrays and
 * objects give only their kind, so a message does not grow with the size of a container.
 */
#include "common/json_describe.h"

#include "common/json_text.h"
#include "common/utf8.h"

namespace tessaron {

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Kept apart from the signed case because values above the signed 64-bit maximum would not
    // survive it: 18446744073709551615 would print as -1.
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string \"" + utf8_lossy(value.get_ref<const Json::string_t&>()) + "\"";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    // Binary and discarded values end up here.
    default:
      return "value";
  }
}

std::string invalid_type_message(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

}  // namespace tessaron
