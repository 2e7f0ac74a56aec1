/*
 * Trims text by peeling one white-space character at a time off its front and then off its back.
 * Each peel finds a whole UTF-8 sequence with utf8_sequence_length, decodes it and tests the code
 * point; a length of 0 ends the loop, which covers empty text and ill-formed bytes alike. The
 * result is a view into the caller's text, so nothing is copied.
 */
#include "common/white_space.h"

#include <cstddef>

#include "common/utf8.h"

namespace tessaron {

namespace {

// Needs a well-formed sequence of exactly `length` bytes, as nothing is checked here. E2 80 83
// gives 0x2000 | 0 | 3, which is U+2003.
char32_t decode_sequence(std::string_view bytes, std::size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  switch (length) {
    case 1:
      return p[0];
    case 2:
      return (char32_t{p[0]} & 0x1F) << 6 | (p[1] & 0x3F);
    case 3:
      return (char32_t{p[0]} & 0x0F) << 12 | (char32_t{p[1]} & 0x3F) << 6 | (p[2] & 0x3F);
    default:
      return (char32_t{p[0]} & 0x07) << 18 | (char32_t{p[1]} & 0x3F) << 12 | (char32_t{p[2]} & 0x3F) << 6 |
             (p[3] & 0x3F);
  }
}

// Length of the white-space character at the start of `text`, or 0.
std::size_t leading_white_space(std::string_view text) {
  const std::size_t length = utf8_sequence_length(text);
  if (length == 0) return 0;
  return is_unicode_white_space(decode_sequence(text, length)) ? length : 0;
}

// Length of the white-space character at the end of `text`, or 0.
std::size_t trailing_white_space(std::string_view text) {
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    const auto first = static_cast<unsigned char>(tail[0]);
    if ((first & 0xC0) == 0x80) continue;  // a continuation byte: the character starts further back
    // The lengths must agree: after a space, a stray byte 80 makes a two-byte tail whose sequence
    // length is 1, so the answer is 0 and both bytes stay.
    return utf8_sequence_length(tail) == length && is_unicode_white_space(decode_sequence(tail, length)) ? length
                                                                                                       : 0;
  }
  return 0;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (const std::size_t n = leading_white_space(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
  return text;
}

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

}  // namespace tessaron
