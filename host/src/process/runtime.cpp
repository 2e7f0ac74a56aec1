/*
 * Posts tasks to two separate pools, each created on first use, so blocking work cannot occupy the
 * command workers.
 */
#include "process/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace tessaron::runtime {

namespace {
asio::thread_pool& command_pool() {
  // hardware_concurrency() may return 0 when unknown; two workers is the floor.
  static asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool;
}
asio::thread_pool& blocking_pool() {
  static asio::thread_pool pool(8);
  return pool;
}
}  // namespace

void spawn(std::function<void()> fn) { asio::post(command_pool(), std::move(fn)); }

void spawn_blocking(std::function<void()> fn) { asio::post(blocking_pool(), std::move(fn)); }

}  // namespace tessaron::runtime
