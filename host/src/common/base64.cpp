#include "common/base64.h"

namespace tessaron {

namespace {
constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64_encode(const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kStandard[(v >> 18) & 63];
    out += kStandard[(v >> 12) & 63];
    out += kStandard[(v >> 6) & 63];
    out += kStandard[v & 63];
  }
  if (i < size) {
    const unsigned v = (in[i] << 16) | (i + 1 < size ? in[i + 1] << 8 : 0);
    out += kStandard[(v >> 18) & 63];
    out += kStandard[(v >> 12) & 63];
    out += i + 1 < size ? kStandard[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64_encode(std::string_view bytes) { return base64_encode(bytes.data(), bytes.size()); }

}  // namespace tessaron
