// The asynchronous task runtime: a pool of worker threads on which every command runs, and a pool of
// blocking worker threads for long file and extraction work that a command awaits.
#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace tessaron::runtime {

// Starts fn on the command workers; returns at once.
void spawn(std::function<void()> fn);

// Starts fn on the blocking workers; returns at once.
void spawn_blocking(std::function<void()> fn);

// Runs fn on a blocking worker and waits for its result.
template <class Fn>
auto run_blocking(Fn&& fn) -> std::invoke_result_t<Fn> {
  using R = std::invoke_result_t<Fn>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
  std::future<R> done = task->get_future();
  spawn_blocking([task] { (*task)(); });
  return done.get();
}

}  // namespace tessaron::runtime
