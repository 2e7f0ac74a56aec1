// Digest texts: "sha256:" followed by 64 lowercase hexadecimal digits (71 bytes).
#pragma once

#include <string>
#include <string_view>

namespace tessaron {

inline constexpr std::string_view kSha256Prefix = "sha256:";

// True exactly for "sha256:" and 64 characters each 0 to 9 or a to f; uppercase digits make it false.
bool is_sha256_reference(std::string_view text);

// "sha256:" and the lowercase hex SHA-256 of the bytes.
std::string sha256_reference(std::string_view bytes);

// The text itself when it begins with "sha256:", else "sha256:" followed by the text.
std::string with_sha256_prefix(std::string_view text);

// The 64 digits of a digest text: the text after its first 7 bytes (for texts that are digest texts).
std::string_view strip_sha256_prefix(std::string_view digest);

}  // namespace tessaron
