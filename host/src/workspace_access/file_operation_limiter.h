// The per-window token bucket in front of local file operations: a burst of 100, then 25 per second.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "common/result.h"
#include "native_state.h"

namespace tessaron {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr double kBucketCapacity = 100.0;
inline constexpr double kRefillPerSecond = 25.0;

// Charges one token to the window's bucket, creating a full bucket on its first use.
Status<std::string> check_rate_limit(FileOperationLimiter& limiter, const std::string& window_label,
                                     const MonotonicClock& now);
Status<std::string> check_rate_limit(NativeState& state, const std::string& window_label);

}  // namespace tessaron
