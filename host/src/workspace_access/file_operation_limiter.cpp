/*
 * Charges each file operation to a token bucket kept per window label in the shared limiter.
 * Refill is worked out from the time elapsed at each call, so no timer is needed.
 */
#include "workspace_access/file_operation_limiter.h"

#include <algorithm>

namespace tessaron {

Status<std::string> check_rate_limit(FileOperationLimiter& limiter, const std::string& window_label,
                                     const MonotonicClock& now) {
  auto charged = limiter.with([&](auto& buckets) {
    const auto instant = now();
    // Adds a full bucket only for a new label; an existing one keeps its tokens and time.
    const auto it = buckets.try_emplace(window_label, TokenBucket{kBucketCapacity, instant}).first;
    TokenBucket& bucket = it->second;
    double elapsed = 0.0;
    if (instant > bucket.last_refill) {
      const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(instant - bucket.last_refill);
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(nanoseconds);
      // Whole seconds and the rest are converted apart: 1.5 s gives 1 + 500000000 / 1e9.
      elapsed = static_cast<double>(seconds.count()) + static_cast<double>((nanoseconds - seconds).count()) / 1e9;
    }
    // Fractions are kept: from 0 tokens, 0.02 s gives 0.5, which is refused, and another 0.02 s
    // reaches 1.0. The cap stops a long idle time from saving up more than one burst.
    bucket.tokens = std::min(bucket.tokens + elapsed * kRefillPerSecond, kBucketCapacity);
    bucket.last_refill = instant;
    if (bucket.tokens < 1.0) return false;
    bucket.tokens -= 1.0;
    return true;
  });
  if (!charged) return fail(std::move(charged).error());
  if (!charged.value()) return fail(std::string("Rate limit exceeded for local file operations. Please slow down."));
  return ok_unit();
}

Status<std::string> check_rate_limit(NativeState& state, const std::string& window_label) {
  return check_rate_limit(state.limiter, window_label, [] { return std::chrono::steady_clock::now(); });
}

}  // namespace tessaron
