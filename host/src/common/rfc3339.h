// RFC 3339 text of UTC instants, "YYYY-MM-DDTHH:MM:SS", a fraction and the zone, in the proleptic
// Gregorian calendar. A year above 9999 is written with "+" and at least five digits, a year before 0
// with "-" and at least four. And the check of RFC 3339 text from outside.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Why the text is not an RFC 3339 date and time, or nothing when it is one: "YYYY-MM-DD", "T" (or "t"
// or a space), "HH:MM:SS", an optional fraction, then "Z" or an offset "+HH:MM"/"-HH:MM". The date must
// exist (February 29 only in leap years), hours go to 23 and minutes to 59 in the time and the offset
// alike, and second 60 is only the leap second at 23:59 UTC. The texts: "not an RFC 3339 date and time",
// "a component is out of range", "invalid fraction of a second", "invalid time zone offset".
std::optional<std::string> rfc3339_problem(std::string_view text);

// An instant in UTC down to the nanosecond: seconds since 1970-01-01T00:00:00Z and the fraction. A leap
// second (23:59:60) is second 59 with a fraction from 1,000,000,000 up, so it sorts after 23:59:59 and
// before the next minute; digits of the fraction below the nanosecond only set beyond_nanosecond, which
// makes the instant later than the same one without them.
struct UtcInstant {
  std::int64_t unix_seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool beyond_nanosecond = false;
  auto operator<=>(const UtcInstant&) const = default;
};

// The instant of a text that rfc3339_problem accepts (the offset taken off), or nothing.
std::optional<UtcInstant> rfc3339_instant(std::string_view text);
UtcInstant utc_instant(std::chrono::system_clock::time_point instant);

}  // namespace tessaron
