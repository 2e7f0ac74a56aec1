/*
 * Drives the per-window token bucket through a clock the test sets by hand, so refill is measured
 * to the millisecond without sleeping. The checks share one limiter map keyed by window label, and
 * each test starts with a new probe and so with untouched buckets.
 */
#include "workspace_access/file_operation_limiter.h"

#include <gtest/gtest.h>

#include "support/workspace_state_fixture.h"

namespace tessaron {
namespace {

using namespace std::chrono_literals;

constexpr const char* kExceeded = "Rate limit exceeded for local file operations. Please slow down.";

class TokenBucketTest : public ::testing::Test {
 protected:
  Status<std::string> check(const std::string& label = "main") {
    // The lambda reads now at each call, so changing the field moves the limiter's time.
    return check_rate_limit(probe.state.limiter, label, [this] { return now; });
  }
  double tokens(const std::string& label = "main") {
    return probe.state.limiter.with([&](auto& map) { return map.at(label).tokens; }).value();
  }

  testing_support::WindowStateProbe probe;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000s;
};

TEST_F(TokenBucketTest, AFreshWindowBurstsAHundredThenRefillsAtTwentyFivePerSecond) {
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(check()) << i;
  EXPECT_EQ(check().error(), kExceeded);
  EXPECT_TRUE(check("other"));  // each window has its own bucket

  // 39 ms at 25 tokens a second give 0.975 of a token, short of the whole one a call costs; 40 ms
  // give exactly one.
  now += 39ms;
  EXPECT_EQ(check().error(), kExceeded);
  // A refused call takes no token: the refill from its instant on is kept.
  now += 1ms;
  EXPECT_TRUE(check());
  for (int i = 0; i < 10; ++i) {
    now += 40ms;
    EXPECT_TRUE(check()) << i;
  }
  now += 20ms;
  EXPECT_EQ(check().error(), kExceeded);
}

TEST_F(TokenBucketTest, AnIdleBucketHoldsAtMostTheCapacity) {
  ASSERT_TRUE(check());
  now += 1h;
  ASSERT_TRUE(check());
  // The hour's refill stops at 100 and the call takes one, leaving 99.
  EXPECT_DOUBLE_EQ(tokens(), 99.0);
  now += 2s;
  ASSERT_TRUE(check());
  EXPECT_DOUBLE_EQ(tokens(), 99.0);
}

TEST_F(TokenBucketTest, AClockThatReadsEarlierRefillsNothing) {
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(check());
  now -= 5s;
  EXPECT_EQ(check().error(), kExceeded);
  // This passes only if the refill is counted from the earlier reading; counted from the old
  // instant, the clock would still be 4.96 s behind.
  now += 40ms;
  EXPECT_TRUE(check());
}

TEST_F(TokenBucketTest, RevocationStartsAFullBucket) {
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(check());
  // Erasing the entry is enough: a label without one starts with 100 tokens again.
  ASSERT_TRUE(probe.state.limiter.with([](auto& map) { map.erase("main"); }));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(check()) << i;
}

}  // namespace
}  // namespace tessaron
