// Last-write times as RFC 3339 text in UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tessaron {

// A count of 100-nanosecond units since 1601-01-01T00:00:00 UTC → "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00";
// the empty text before 1970.
std::string filetime_to_rfc3339(std::int64_t filetime);

// The same count for a time since 1970 (negative seconds for earlier times); saturates at the ends.
std::int64_t filetime_from_timespec(const timespec& time);

}  // namespace tessaron
