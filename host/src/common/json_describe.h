// How the JSON reader describes a value it found where it expected something else, as decoding
// messages quote it: "integer `7`", "floating point `1.5`" (the float rule of json_text.h),
// "string \"x\"" (the text as it is, between double quotes), "boolean `true`",
// "null", "sequence", "map".
#pragma once

#include "common/json.h"
#include <string>

namespace tessaron {

std::string describe_json_value(const Json& value);

// "invalid type: <found>, expected <expected>"
std::string invalid_type_message(const Json& found, std::string_view expected);

}  // namespace tessaron
