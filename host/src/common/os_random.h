// Bytes from the operating system's random source (OpenSSL's DRBG, fed by the kernel), and the random
// identifiers made from them. The key and identity generators have no error result: a failed random source
// throws std::runtime_error rather than hand out a predictable key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaron {

std::string os_random_bytes(std::size_t count);

// A new random identifier: the prefix, a colon and 32 lowercase hex digits from 16 random bytes.
std::string random_hex_id(std::string_view prefix);

}  // namespace tessaron
