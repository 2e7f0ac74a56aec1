// The fixed texts of the decoders of outside JSON, in one place beside describe_json_value (which words
// the <found> part). Integer types are named as the command arguments name them: i64, u32, u8.
//   "missing field `x`"
//   "unknown field `x`, expected <names>"        <names>: "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
//   "unknown variant `x`, expected <names>"
//   "invalid type: <found>, expected <what>"     (invalid_type_message, json_describe.h)
//   "invalid value: <found>, expected <what>"    (the value readers, json_values.h)
//   "invalid length <n>, expected <what>"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/json_describe.h"

namespace tessaron {

// The names in backticks, joined as decoding messages list them. `name_at(i)` gives name i of `count`.
template <class NameAt>
std::string expected_names_text(std::size_t count, NameAt name_at) {
  std::string text;
  if (count == 0) return "there are no fields";
  if (count >= 3) text = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += count == 2 ? " or " : ", ";
    text += '`';
    text += std::string_view(name_at(i));
    text += '`';
  }
  return text;
}

std::string missing_field_message(std::string_view name);
// `name` is the text as received; bytes that are not UTF-8 are shown as U+FFFD.
std::string unknown_field_message(std::string_view name, std::string_view expected_names);
std::string unknown_variant_message(std::string_view tag, std::string_view expected_names);
std::string invalid_length_message(std::size_t length, std::string_view expected);
// "<what> with <n> elements" ("with 1 element"), and "<n> elements in sequence" ("1 element in sequence").
std::string with_elements_text(std::string_view what, std::size_t count);
std::string elements_in_sequence_text(std::size_t count);

}  // namespace tessaron
