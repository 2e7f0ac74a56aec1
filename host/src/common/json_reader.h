// Reads JSON text from outside the host (the command bridge, files). Nesting deeper than 128 arrays
// and objects is refused with a message.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace tessaron {

inline constexpr int kJsonNestingLimit = 128;

Result<Json, std::string> read_json(std::string_view text);

}  // namespace tessaron
