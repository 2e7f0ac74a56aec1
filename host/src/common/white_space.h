// Unicode White_Space (25 code points: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F and U+3000). Zero-width characters such as U+200B and U+FEFF
// are not white space.
#pragma once

#include <string_view>

namespace tessaron {

bool is_unicode_white_space(char32_t code_point);

// The UTF-8 text without the white space at both ends; ill-formed bytes count as content.
std::string_view trim_unicode_white_space(std::string_view text);

// True when nothing but white space is left after trimming (the empty text included).
bool is_blank(std::string_view text);

}  // namespace tessaron
