/*
 * Feeds a file to the hash one block at a time, so memory use does not grow with the file's size.
 */
#include "common/file_sha256.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/os_error.h"
#include "common/sha256.h"

namespace tessaron {

namespace {

constexpr std::size_t kBlockBytes = 131072;

}  // namespace

Result<std::string, std::string> file_sha256_hex(int fd, std::string_view failure) {
  std::vector<char> buffer(kBlockBytes);
  Sha256Stream hash;
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset: the descriptor's position neither matters nor moves, and a short
    // read just advances `offset` by less.
    const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail(std::string(failure) + os_error_text(errno));
    if (count == 0) return sha256_finalize_hex(hash);
    hash.update(buffer.data(), static_cast<std::size_t>(count));
    offset += count;
  }
}

}  // namespace tessaron
