#include "commands/files/file_time.h"

#include <cstdio>
#include <limits>

namespace tessaron {

namespace {

constexpr std::int64_t kUnixEpochFiletime = 116444736000000000;
constexpr std::int64_t kUnitsPerSecond = 10000000;

struct CivilDate {
  std::int64_t year;
  unsigned month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

std::string filetime_to_rfc3339(std::int64_t filetime) {
  if (filetime < kUnixEpochFiletime) return "";
  const std::int64_t since_epoch = filetime - kUnixEpochFiletime;
  const std::int64_t days = since_epoch / 864000000000;
  const std::int64_t second_of_day = (since_epoch / kUnitsPerSecond) % 86400;
  const std::int64_t nanoseconds = (since_epoch % kUnitsPerSecond) * 100;
  const CivilDate date = civil_from_days(days);

  char text[64];
  const char* year_format = date.year > 9999 ? "+%05lld" : "%04lld";
  int length = std::snprintf(text, sizeof text, year_format, static_cast<long long>(date.year));
  length += std::snprintf(text + length, sizeof text - length, "-%02u-%02uT%02lld:%02lld:%02lld", date.month, date.day,
                          static_cast<long long>(second_of_day / 3600), static_cast<long long>(second_of_day / 60 % 60),
                          static_cast<long long>(second_of_day % 60));
  if (nanoseconds != 0) {
    if (nanoseconds % 1000000 == 0) {
      length += std::snprintf(text + length, sizeof text - length, ".%03lld", static_cast<long long>(nanoseconds / 1000000));
    } else if (nanoseconds % 1000 == 0) {
      length += std::snprintf(text + length, sizeof text - length, ".%06lld", static_cast<long long>(nanoseconds / 1000));
    } else {
      length += std::snprintf(text + length, sizeof text - length, ".%09lld", static_cast<long long>(nanoseconds));
    }
  }
  return std::string(text, static_cast<std::size_t>(length)) + "+00:00";
}

std::int64_t filetime_from_timespec(const timespec& time) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::int64_t seconds = static_cast<std::int64_t>(time.tv_sec);
  if (seconds > (kMax - kUnixEpochFiletime) / kUnitsPerSecond - 1) return kMax;
  if (seconds < (kMin + kUnixEpochFiletime) / kUnitsPerSecond + 1) return kMin;
  return kUnixEpochFiletime + seconds * kUnitsPerSecond + static_cast<std::int64_t>(time.tv_nsec) / 100;
}

}  // namespace tessaron
