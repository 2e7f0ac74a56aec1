// Base64 text of bytes (RFC 4648): the standard alphabet with "=" padding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaron {

std::string base64_encode(const void* data, std::size_t size);
std::string base64_encode(std::string_view bytes);

}  // namespace tessaron
