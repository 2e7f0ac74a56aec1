// Independent pieces of work done side by side on a few helper threads that last for one call.
#pragma once

#include <cstddef>
#include <functional>

namespace tessaron {

// Calls work(i) once for every i below count, on up to `most_threads` threads, the caller's among them,
// and returns when every call has returned. The calls must not depend on one another's order. Without a
// thread to be had the caller does the rest alone.
void run_side_by_side(std::size_t count, std::size_t most_threads, const std::function<void(std::size_t)>& work);

}  // namespace tessaron
