// A map behind its own lock. The lock is held only for one operation on the map; an operation that
// fails by throwing leaves the lock broken, and from then on every operation fails at once with the
// map's fixed message.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "common/result.h"

namespace tessaron {

// The failure text of a lock that a failed task left broken.
inline constexpr const char* kBrokenLockText = "poisoned lock: another task failed inside";

template <class Map>
class GuardedMap {
 public:
  explicit GuardedMap(std::string broken_message) : broken_message_(std::move(broken_message)) {}

  // Runs fn(map) under the lock and answers its result, or the map's message when the lock is broken.
  template <class Fn>
  auto with(Fn&& fn) -> Result<std::conditional_t<std::is_void_v<std::invoke_result_t<Fn, Map&>>, Unit,
                                                  std::invoke_result_t<Fn, Map&>>,
                               std::string> {
    using R = std::invoke_result_t<Fn, Map&>;
    if (broken_.load()) return fail(broken_message_);
    std::lock_guard<std::mutex> guard(mutex_);
    if (broken_.load()) return fail(broken_message_);
    try {
      if constexpr (std::is_void_v<R>) {
        fn(map_);
        return Unit{};
      } else {
        return fn(map_);
      }
    } catch (...) {
      broken_.store(true);
      throw;
    }
  }

  bool broken() const { return broken_.load(); }
  const std::string& broken_message() const { return broken_message_; }

  // Test seam: leaves the lock broken as a failed task would.
  void break_lock_for_test() { broken_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  Map map_;
  std::string broken_message_;
};

}  // namespace tessaron
