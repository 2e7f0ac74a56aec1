// The streaming SHA-256 of a whole open file, read from its start in blocks.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessaron {

// 64 lowercase hexadecimal digits; a read that fails gives `failure` + the system's error text.
Result<std::string, std::string> file_sha256_hex(int fd, std::string_view failure = "Unable to verify file: ");

}  // namespace tessaron
