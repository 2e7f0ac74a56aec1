// Flushes an open file to the disk beside other work.
#pragma once

#include <future>

namespace tessaron {

// fsync of `fd` on a thread of its own; where no thread can be had, on the thread that waits for the result.
// The future gives 0 or the error number. `fd` must stay open until the result has been taken.
std::future<int> flush_beside(int fd);

}  // namespace tessaron
