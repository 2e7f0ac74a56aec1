// Copies the whole content of one open file into another with the system's in-kernel copy, falling back
// to reads and writes where the file systems do not offer it.
#pragma once

#include <cstdint>

#include "common/result.h"

namespace tessaron {

// From the source's current position to its end, written at the target's current position. The result is
// the number of bytes copied, or the error number of the call that failed.
Result<std::uint64_t, int> copy_file_contents(int source_fd, int target_fd);

}  // namespace tessaron
