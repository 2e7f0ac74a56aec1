#include "common/hex.h"

namespace tessaron {

std::string hex_lower(const void* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

std::string hex_lower(std::string_view bytes) { return hex_lower(bytes.data(), bytes.size()); }

}  // namespace tessaron
