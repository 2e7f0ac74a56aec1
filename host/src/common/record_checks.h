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

// Passes when something other than Unicode white space remains after trimming both ends and the value
// as received is at most 10,000 bytes; else "<field> is invalid". The value itself is not changed.
Status<std::string> require_text(std::string_view value, std::string_view field);

// The value as compact JSON text, checked against `max_bytes` after it has been written in full:
// "<field> is invalid" when it cannot be written, "<field> is too large" when it is longer.
Result<std::string, std::string> json_field_text(const Json& value, std::string_view field, std::uint64_t max_bytes);

}  // namespace tessaron
