#include "config/shell_scope.h"

#include <algorithm>

namespace tessaron {

namespace {

bool is_word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_control_character(char c) {
  // Without the cast, bytes above 0x7f could be negative and count as control characters.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

}  // namespace

bool shell_open_allowed(std::string_view address) {
  if (address.size() > kShellOpenAddressLimit) return false;
  if (std::any_of(address.begin(), address.end(), is_control_character)) return false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!address.starts_with(scheme)) continue;
    const std::string_view rest = address.substr(scheme.size());
    return rest.size() >= 2 && is_word_character(rest[0]);
  }
  return false;
}

}  // namespace tessaron
