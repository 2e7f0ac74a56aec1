/*
 * Copies through the two descriptors' own file positions, which the kernel copy and the buffered
 * copy share, so one can take over from the other midway. Both loops repeat a call that a signal
 * interrupted.
 */
#include "common/file_copy.h"

#include <unistd.h>

#include <cerrno>

namespace tessaron {

namespace {

constexpr std::size_t kChunkBytes = 1 << 20;
constexpr std::size_t kBufferBytes = 1 << 16;

// `copied` comes in as the bytes already moved, so the total covers both ways of copying.
Result<std::uint64_t, int> copy_by_reading(int source_fd, int target_fd, std::uint64_t copied) {
  char buffer[kBufferBytes];
  for (;;) {
    const ssize_t got = ::read(source_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(errno);
    if (got == 0) return copied;
    // A write may take only part of the block; the rest must go out before the next read
    // overwrites the buffer.
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(target_fd, buffer + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return fail(errno);
      written += put;
    }
    copied += static_cast<std::uint64_t>(got);
  }
}

}  // namespace

Result<std::uint64_t, int> copy_file_contents(int source_fd, int target_fd) {
  std::uint64_t copied = 0;
  for (;;) {
    // Null offsets make the kernel advance both positions, so the fallback needs no seek.
    const ssize_t moved = ::copy_file_range(source_fd, nullptr, target_fd, nullptr, kChunkBytes, 0);
    if (moved > 0) {
      copied += static_cast<std::uint64_t>(moved);
      continue;
    }
    if (moved == 0) return copied;
    if (errno == EINTR) continue;
    // Not offered between these files: the rest goes through a buffer.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
      return copy_by_reading(source_fd, target_fd, copied);
    }
    return fail(errno);
  }
}

}  // namespace tessaron
