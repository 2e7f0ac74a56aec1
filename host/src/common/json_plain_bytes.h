// The bytes a JSON string holds as they are: none below 0x20, no quotation mark, no backslash, nothing
// beyond ASCII. The writer and the reader pass over runs of them sixteen bytes at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessaron {

inline constexpr std::size_t kJsonPlainLanes = 16;

inline bool is_json_plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The count of plain bytes that begin the sixteen at `p` (16 when all are): a long run is passed over without
// a look at each byte, and the scan goes straight to the byte that needs one. Vector compares (SSE2 on x86-64).
inline std::size_t json_plain_prefix(const unsigned char* p) {
  using Lanes = unsigned char __attribute__((vector_size(kJsonPlainLanes)));
  Lanes v;
  std::memcpy(&v, p, kJsonPlainLanes);
  const auto special = (v < 0x20) | (v == '"') | (v == '\\') | (v >= 0x80);  // each lane 0x00 or 0xff
  std::uint64_t halves[2];
  std::memcpy(halves, &special, sizeof halves);
  for (std::size_t h = 0; h < 2; ++h) {
    if (halves[h] == 0) continue;
    const int bit =
        std::endian::native == std::endian::little ? std::countr_zero(halves[h]) : std::countl_zero(halves[h]);
    return h * 8 + static_cast<std::size_t>(bit / 8);
  }
  return kJsonPlainLanes;
}

}  // namespace tessaron
