// The host's JSON value: members keep the order in which they were written (replies list their members
// in declared order); numbers keep their kind (signed, unsigned, floating point).
#pragma once

#include <nlohmann/json.hpp>

namespace tessaron {

using Json = nlohmann::ordered_json;

}  // namespace tessaron
