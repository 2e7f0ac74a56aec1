// UTF-8 checks and the lossy decoding of byte strings into text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaron {

// Length of the well-formed UTF-8 sequence at the start of `bytes` (1 to 4), or 0 when it is not one:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// How many bytes at the start of `bytes` are well-formed UTF-8: all of them when it is valid, else the
// offset of its first ill-formed (or cut-off) sequence.
std::size_t valid_utf8_prefix_length(std::string_view bytes);

// The bytes as text, with every ill-formed sequence replaced by U+FFFD: one replacement for each
// maximal ill-formed subpart, the same count that other UTF-8 decoders give.
std::string utf8_lossy(std::string_view bytes);

// How many UTF-16 code units the text takes (as a JavaScript string counts it): two for each 4-byte
// sequence, one for every other lead byte; continuation bytes count nothing.
std::size_t utf16_length(std::string_view text);

enum class Utf16Conversion { whole, lone_surrogate, too_long };

// Appends the UTF-8 of UTF-16 code units to `text`, up to their first lone surrogate (one half of a pair
// without the other) when they hold one: `lone_surrogate` then, with the bytes before it appended. When the
// text would pass `limit` bytes, `too_long`, with only some of the bytes appended. U+0000 is the byte 0.
Utf16Conversion append_utf8_of_utf16(std::u16string_view units, std::string& text, std::size_t limit);

}  // namespace tessaron
