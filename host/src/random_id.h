// New random identifiers: a prefix, a colon and 32 lowercase hex digits from 16 random bytes.
#pragma once

#include <string>
#include <string_view>

namespace tessaron {

std::string random_hex_id(std::string_view prefix);

}  // namespace tessaron
