// The stored word count of a version: runs of code points that are not Unicode white space.
#include "common/utf8.h"
#include "common/white_space.h"
#include "repositories/artefact_repository/artefact_repository.h"

namespace tessaron::repositories {

std::int64_t count_words(std::string_view text) {
  std::int64_t words = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {  // most of a draft: one byte, one code point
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
