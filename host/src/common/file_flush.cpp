#include "common/file_flush.h"

#include <unistd.h>

#include <cerrno>

namespace tessaron {

std::future<int> flush_beside(int fd) {
  // With both policies the library runs the flush deferred, at get() or wait(), when it cannot start a thread,
  // where an async-only launch would throw.
  return std::async(std::launch::async | std::launch::deferred, [fd] { return ::fsync(fd) == 0 ? 0 : errno; });
}

}  // namespace tessaron
