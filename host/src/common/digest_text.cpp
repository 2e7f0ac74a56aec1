/*
 * Recognises, builds and strips digest texts, all relying on kSha256Prefix for the prefix and its
 * length.
 */
#include "common/digest_text.h"

#include "common/hex.h"
#include "common/sha256.h"

namespace tessaron {

bool is_sha256_reference(std::string_view text) {
  return text.size() == kSha256Prefix.size() + 64 && text.substr(0, kSha256Prefix.size()) == kSha256Prefix &&
         is_lower_hex(text.substr(kSha256Prefix.size()));
}

std::string sha256_reference(std::string_view bytes) { return std::string(kSha256Prefix) + sha256_hex(bytes); }

std::string with_sha256_prefix(std::string_view text) {
  if (text.substr(0, kSha256Prefix.size()) == kSha256Prefix) return std::string(text);
  return std::string(kSha256Prefix) + std::string(text);
}

// Cuts by length without comparing the prefix; fewer than 7 bytes give an empty view. The result
// points into the caller's text.
std::string_view strip_sha256_prefix(std::string_view digest) {
  return digest.size() >= kSha256Prefix.size() ? digest.substr(kSha256Prefix.size()) : std::string_view();
}

}  // namespace tessaron
