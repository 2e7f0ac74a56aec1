/*
 * Spreads indexes over threads through one shared atomic counter, so each index goes to exactly
 * one thread and a slow item holds up no other.
 */
#include "common/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace tessaron {

void run_side_by_side(std::size_t count, std::size_t most_threads, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  const auto take = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  std::vector<std::thread> helpers;
  // The caller takes one share itself: count 5 with most_threads 3 starts two helpers.
  const std::size_t wanted = std::min(count, std::max<std::size_t>(most_threads, 1)) - (count == 0 ? 0 : 1);
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      helpers.emplace_back(take);
    } catch (const std::system_error&) {
      break;
    }
  }
  take();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace tessaron
