// The stored word count of a version: runs of code points that are not Unicode white space.
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/utf8.h"
#include "common/white_space.h"
#include "repositories/artefact_repository/artefact_repository.h"

namespace tessaron::repositories {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// For eight ASCII bytes: the high bit of each byte that is not white space (U+0009 to U+000D, U+0020).
std::uint64_t non_space_bits(std::uint64_t bytes) {
  const std::uint64_t blank = bytes ^ (0x20 * kOnes);
  const std::uint64_t is_blank = ~(((blank & ~kHigh) + ~kHigh) | blank | ~kHigh);  // high bit where the byte is 0x20
  const std::uint64_t from_tab = bytes + (0x80 - 0x09) * kOnes;                   // no carry: every byte is < 0x80
  const std::uint64_t from_so = bytes + (0x80 - 0x0E) * kOnes;
  const std::uint64_t is_control_space = from_tab & ~from_so & kHigh;
  return ~(is_blank | is_control_space) & kHigh;
}

}  // namespace

std::int64_t count_words(std::string_view text) {
  std::int64_t words = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < text.size();) {
    // Most of a draft is ASCII: eight bytes at a time, a word starting where a non-space byte follows a space.
    if constexpr (std::endian::native == std::endian::little) {
      if (text.size() - at >= 8) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text.data() + at, 8);
        if ((bytes & kHigh) == 0) {
          const std::uint64_t non_space = non_space_bits(bytes);
          const std::uint64_t before = (non_space << 8) | (in_word ? 0x80u : 0u);
          words += std::popcount(non_space & ~before);
          in_word = (non_space >> 63) != 0;
          at += 8;
          continue;
        }
      }
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      const bool space = is_unicode_white_space(byte);
      if (!space && !in_word) ++words;
      in_word = !space;
      ++at;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text.substr(at));
    char32_t code_point = 0xFFFD;
    if (length > 1) {
      code_point = static_cast<unsigned char>(text[at]) & (0x7F >> length);
      for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (text[at + i] & 0x3F);
    }
    const bool space = is_unicode_white_space(code_point);
    if (!space && !in_word) ++words;
    in_word = !space;
    at += length == 0 ? 1 : length;
  }
  return words;
}

}  // namespace tessaron::repositories
