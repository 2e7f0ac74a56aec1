// Hexadecimal text of bytes: written in lowercase, high nibble first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron {

std::string hex_lower(const void* data, std::size_t size);
std::string hex_lower(std::string_view bytes);

// The bytes of an even-length text of hexadecimal digits in either letter case; nothing for any other
// text (odd length, spaces, line breaks, a "0x" prefix).
std::optional<std::string> hex_decode(std::string_view text);

// True when every character is 0 to 9 or a to f (the empty text included).
bool is_lower_hex(std::string_view text);

}  // namespace tessaron
