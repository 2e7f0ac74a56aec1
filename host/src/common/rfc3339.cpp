/*
 * Turns UTC instants into RFC 3339 text and reads such text back into comparable instants. Writing
 * splits the seconds into a day number and a second of that day, then converts the day number to a
 * calendar date. Reading goes through one parser, which checks the layout, the ranges, the
 * fraction and the zone in that order, so the function that reports a problem and the one that
 * returns an instant accept the same texts.
 */
#include "common/rfc3339.h"

#include <cstdio>

#include "common/result.h"

namespace tessaron {

namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
CivilDate civil_from_days(std::int64_t days) {
  // Day 0 moves to 0000-03-01: in years counted from March the leap day comes last, so one formula
  // gives the month lengths. For 1970-01-01, days becomes 719468, era 4, day_of_era 135080,
  // year_of_era 369, day_of_year 306 and shifted_month 10, which is January 1 of 369 + 1600 + 1.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Days since 1970-01-01 of a proleptic Gregorian date (the inverse of civil_from_days).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years: January of year 0 counts as year -1, which gives era -1 and
  // year_of_era 399 instead of a negative number that the unsigned cast would wrap.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// Plain division truncates toward zero, so one is taken off when a remainder is left and the signs
// differ: -1 by 86400 gives day -1, and the second of the day is then 86399.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The number written by `count` digits at `at`, or -1 when one of them is not a digit.
int number_at(std::string_view text, std::size_t at, std::size_t count) {
  // Text that ends too early also gives -1, so parse_rfc3339 can read its fields before it tests
  // the length.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::string rfc3339_utc(std::int64_t unix_seconds, std::uint32_t nanoseconds, Rfc3339Form form) {
  const std::int64_t days = floor_div(unix_seconds, 86400);
  const auto second_of_day = static_cast<unsigned>(unix_seconds - days * 86400);
  const CivilDate date = civil_from_days(days);

  char text[96];
  int length;
  if (date.year > 9999) {
    length = std::snprintf(text, sizeof text, "+%05lld", static_cast<long long>(date.year));
  } else if (date.year < 0) {
    length = std::snprintf(text, sizeof text, "-%04lld", -static_cast<long long>(date.year));
  } else {
    length = std::snprintf(text, sizeof text, "%04lld", static_cast<long long>(date.year));
  }
  length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "-%02u-%02uT%02u:%02u:%02u",
                          date.month, date.day, second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
  std::string out(text, static_cast<std::size_t>(length));

  char fraction[16];
  if (form == Rfc3339Form::z_milliseconds) {
    // Integer division truncates: 999,999,999 gives .999 and never carries into the next second.
    std::snprintf(fraction, sizeof fraction, ".%03u", nanoseconds / 1'000'000);
    out += fraction;
    out += 'Z';
    return out;
  }
  // 500,000,000 is written .500, 512,345,000 is .512345, and 512,345,600 takes all nine digits.
  if (nanoseconds % 1'000'000 == 0) {
    if (nanoseconds != 0) {
      std::snprintf(fraction, sizeof fraction, ".%03u", nanoseconds / 1'000'000);
      out += fraction;
    }
  } else if (nanoseconds % 1'000 == 0) {
    std::snprintf(fraction, sizeof fraction, ".%06u", nanoseconds / 1'000);
    out += fraction;
  } else {
    std::snprintf(fraction, sizeof fraction, ".%09u", nanoseconds);
    out += fraction;
  }
  out += "+00:00";
  return out;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point instant, Rfc3339Form form) {
  const auto since_epoch = instant.time_since_epoch();
  // Floor, not a truncating cast, keeps the remainder from being negative: a quarter second before
  // the epoch is second -1 with 750,000,000 nanoseconds, which fits the unsigned parameter.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  return rfc3339_utc(seconds.count(), static_cast<std::uint32_t>(nanoseconds.count()), form);
}

namespace {

// Reads the text on the grammar below rfc3339_problem; the problem text, or the instant in UTC.
Result<UtcInstant, std::string> parse_rfc3339(std::string_view t) {
  const int year = number_at(t, 0, 4), month = number_at(t, 5, 2), day = number_at(t, 8, 2);
  const int hour = number_at(t, 11, 2), minute = number_at(t, 14, 2), second = number_at(t, 17, 2);
  // The length test must stay first, as it guards the indexing after it. 20 is the 19 characters
  // up to the seconds plus at least one for the zone.
  if (t.size() < 20 || year < 0 || t[4] != '-' || month < 0 || t[7] != '-' || day < 0 ||
      (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || hour < 0 || t[13] != ':' || minute < 0 || t[16] != ':' ||
      second < 0) {
    return fail(std::string("not an RFC 3339 date and time"));
  }
  // The month is tested before days_in_month, which uses it as an array index.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return fail(std::string("a component is out of range"));
  }
  std::size_t i = 19;
  std::uint32_t nanoseconds = 0;
  bool beyond_nanosecond = false;
  if (i < t.size() && t[i] == '.') {
    const std::size_t start = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      const std::size_t place = i - start;
      if (place < 9) {
        nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(t[i] - '0');
      } else if (t[i] != '0') {
        // Zeros past the ninth digit change nothing, so only another digit there sets the flag.
        beyond_nanosecond = true;
      }
      ++i;
    }
    if (i == start) return fail(std::string("invalid fraction of a second"));
    // Scales a short fraction to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
    // times, giving 500,000,000.
    for (std::size_t place = i - start; place < 9; ++place) nanoseconds *= 10;
  }
  int offset_minutes = 0;
  // Both zone forms must end exactly at the end of the text, so trailing characters are refused.
  if (i + 1 == t.size() && (t[i] == 'Z' || t[i] == 'z')) {
    offset_minutes = 0;
  } else if (i + 6 == t.size() && (t[i] == '+' || t[i] == '-') && t[i + 3] == ':') {
    const int offset_hour = number_at(t, i + 1, 2), offset_minute = number_at(t, i + 4, 2);
    if (offset_hour < 0 || offset_hour > 23 || offset_minute < 0 || offset_minute > 59) {
      return fail(std::string("invalid time zone offset"));
    }
    // Local time is ahead of UTC by this amount, so it is subtracted below: 18:59:60-05:00 has
    // offset -300, and 1139 + 300 = 1439 is the last minute of the UTC day, where second 60 is
    // allowed.
    offset_minutes = (t[i] == '-' ? -1 : 1) * (offset_hour * 60 + offset_minute);
  } else {
    return fail(std::string("invalid time zone offset"));
  }
  // A leap second ends a UTC day: 23:59:60 once the offset is taken off.
  if (second == 60 && ((hour * 60 + minute - offset_minutes) % 1440 + 1440) % 1440 != 1439) {
    return fail(std::string("a component is out of range"));
  }
  UtcInstant instant;
  instant.unix_seconds = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                         hour * 3600 + minute * 60 + (second == 60 ? 59 : second) - offset_minutes * 60;
  // The leap second sorts after every instant of second 59 and before the next minute.
  instant.nanoseconds = nanoseconds + (second == 60 ? 1'000'000'000u : 0u);
  instant.beyond_nanosecond = beyond_nanosecond;
  return instant;
}

}  // namespace

std::optional<std::string> rfc3339_problem(std::string_view t) {
  auto parsed = parse_rfc3339(t);
  if (!parsed) return std::move(parsed).error();
  return std::nullopt;
}

std::optional<UtcInstant> rfc3339_instant(std::string_view text) {
  auto parsed = parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return parsed.value();
}

UtcInstant utc_instant(std::chrono::system_clock::time_point instant) {
  const auto since_epoch = instant.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  return UtcInstant{seconds.count(), static_cast<std::uint32_t>(nanoseconds.count()), false};
}

}  // namespace tessaron
