// Reads JSON text from outside the host (the command bridge, files). Nesting deeper than 128 arrays
// and objects is refused with a message, and so is a number literal beyond the range of a double
// ("number overflow parsing ...").
// Integer literals that fit 64 bits stay integers (signed or unsigned); other numbers are doubles.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace tessaron {

inline constexpr int kJsonNestingLimit = 128;

Result<Json, std::string> read_json(std::string_view text);

}  // namespace tessaron
