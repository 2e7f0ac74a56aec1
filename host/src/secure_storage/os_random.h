// Bytes from the operating system's random source (OpenSSL's DRBG, fed by the kernel). The key and
// identity generators have no error result: a failed random source throws std::runtime_error rather than
// hand out a predictable key.
#pragma once

#include <cstddef>
#include <string>

namespace tessaron {

std::string os_random_bytes(std::size_t count);

}  // namespace tessaron
