// Checks of payload members before they are stored. Failures are the message texts; the repository
// turns them into its validation error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace tessaron {

inline constexpr std::size_t kRequiredTextMaxBytes = 10'000;
inline constexpr std::size_t kIdentifierMaxBytes = 200;

// Passes when something other than Unicode white space remains after trimming both ends and the value
// as received is at most 10,000 bytes; else "<field> is invalid". The value itself is not changed.
Status<std::string> require_text(std::string_view value, std::string_view field);

// Whether the text holds a control character: below U+0020, or U+007F to U+009F.
bool holds_control_character(std::string_view value);

// Passes a record identifier: at most 200 bytes as received, not blank once trimmed, and no control
// character (below U+0020, or U+007F to U+009F) anywhere; else "<field> is invalid". The caller stores
// the value untrimmed.
Status<std::string> require_identifier(std::string_view value, std::string_view field);

// The value as compact JSON text, checked against `max_bytes` after it has been written in full:
// "<field> is invalid" when it cannot be written, "<field> is too large" when it is longer.
Result<std::string, std::string> json_field_text(const Json& value, std::string_view field, std::uint64_t max_bytes);

}  // namespace tessaron
