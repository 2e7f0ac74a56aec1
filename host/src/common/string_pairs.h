// A JSON object made from a map of names to values kept sorted by name: the members stand in ascending
// byte order of their names, each a copy of its value (or the value itself, from a map given up).
#pragma once

#include <map>
#include <string>

#include "common/json.h"

namespace tessaron {

using StringPairs = std::map<std::string, Json, std::less<>>;

Json string_pairs_to_json_object(const StringPairs& pairs);
// The same, the values moved out of the map instead of copied.
Json string_pairs_to_json_object(StringPairs&& pairs);

}  // namespace tessaron
