/*
 * Converts file times in whole 100-nanosecond units, without floating point, so no precision is
 * lost beyond the last two nanosecond digits.
 */
#include "commands/files/file_time.h"

#include <limits>

#include "common/rfc3339.h"

namespace tessaron {

namespace {

constexpr std::int64_t kUnixEpochFiletime = 116444736000000000;
constexpr std::int64_t kUnitsPerSecond = 10000000;

}  // namespace

std::string filetime_to_rfc3339(std::int64_t filetime) {
  if (filetime < kUnixEpochFiletime) return "";
  const std::int64_t since_epoch = filetime - kUnixEpochFiletime;
  // The remainder becomes nanoseconds: 5,000,000 units give 500,000,000. The largest, 999,999,900,
  // fits 32 bits.
  return rfc3339_utc(since_epoch / kUnitsPerSecond, static_cast<std::uint32_t>(since_epoch % kUnitsPerSecond * 100),
                     Rfc3339Form::offset_exact_fraction);
}

std::int64_t filetime_from_timespec(const timespec& time) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::int64_t seconds = static_cast<std::int64_t>(time.tv_sec);
  // The spare second leaves room for the nanosecond part added below, so the sum cannot overflow.
  if (seconds > (kMax - kUnixEpochFiletime) / kUnitsPerSecond - 1) return kMax;
  if (seconds < (kMin + kUnixEpochFiletime) / kUnitsPerSecond + 1) return kMin;
  return kUnixEpochFiletime + seconds * kUnitsPerSecond + static_cast<std::int64_t>(time.tv_nsec) / 100;
}

}  // namespace tessaron
