// RFC 3339 text of UTC instants, "YYYY-MM-DDTHH:MM:SS", a fraction and the zone, in the proleptic
// Gregorian calendar. A year above 9999 is written with "+" and at least five digits, a year before 0
// with "-" and at least four.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tessaron {

enum class Rfc3339Form {
  // Offset "+00:00" (never "Z"); the fraction left out when zero, else 3, 6 or 9 digits, the fewest that
  // show it exactly: 2025-03-14T09:15:03.512345600+00:00.
  offset_exact_fraction,
  // "Z" and always 3 digits of milliseconds (the fraction below a millisecond dropped).
  z_milliseconds,
};

// `nanoseconds` is the fraction of the second, below 1,000,000,000.
std::string rfc3339_utc(std::int64_t unix_seconds, std::uint32_t nanoseconds, Rfc3339Form form);
std::string rfc3339_utc(std::chrono::system_clock::time_point instant, Rfc3339Form form);

}  // namespace tessaron
