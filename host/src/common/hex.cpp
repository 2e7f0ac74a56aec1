/*
 * Turns bytes into two hexadecimal digits each and back, and checks text for the lowercase form
 * that hex_lower writes.
 */
#include "common/hex.h"

namespace tessaron {

namespace {
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Lies outside 0 to 15, so hex_decode can tell a bad character from the digit 0.
  return -1;
}
}  // namespace

std::string hex_lower(const void* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // The high nibble goes first: byte 0x4f gives '4', then 'f'.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

std::string hex_lower(std::string_view bytes) { return hex_lower(bytes.data(), bytes.size()); }

std::optional<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out(text.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hex_digit_value(text[2 * i]);
    const int low = hex_digit_value(text[2 * i + 1]);
    // One bad digit refuses the whole text, so no partly decoded bytes are returned.
    if (high < 0 || low < 0) return std::nullopt;
    // For "4F", high is 4 and low is 15, which gives 64 + 15 = 79, or 0x4f.
    out[i] = static_cast<char>((high << 4) | low);
  }
  return out;
}

bool is_lower_hex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace tessaron
