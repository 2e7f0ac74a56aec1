// Letters and digits by their Unicode general category (L*, N*). Combining marks are neither, although
// many of them (the vowel signs of Indic scripts, for one) carry the Alphabetic property.
#pragma once

#include <string_view>

namespace tessaron {

// Whether some character of the UTF-8 text is a letter or a digit; ill-formed bytes are neither.
bool has_letter_or_digit(std::string_view text);

}  // namespace tessaron
