// Lowercase hexadecimal text of bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaron {

std::string hex_lower(const void* data, std::size_t size);
std::string hex_lower(std::string_view bytes);

}  // namespace tessaron
