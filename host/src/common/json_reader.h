// Reads JSON text from outside the host (the command bridge, files). Nesting deeper than 128 arrays
// and objects is refused with a message, and so is a number literal beyond the range of a double
// ("number overflow parsing ..."). A lone surrogate escape ("\ud800" without its low half) is refused with
// json_not_unicode_text naming the member that holds it.
// Integer literals that fit 64 bits stay integers (signed or unsigned); other numbers are doubles.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace tessaron {

inline constexpr int kJsonNestingLimit = 128;

Result<Json, std::string> read_json(std::string_view text);

// The member in which reading stops, for text cut short or faulty: "args.value.note", "list[2]"; empty when the
// text is whole and well formed, or stops outside every member.
std::string json_member_where_text_ends(std::string_view text);

// The refusal of a text that is not valid Unicode, naming the member that holds it (none: the whole text).
std::string json_not_unicode_text(std::string_view member);

}  // namespace tessaron
