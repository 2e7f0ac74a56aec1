/*
 * Reads a whole file into memory after checking its metadata, and words the failures. The path is
 * looked up separately by each check and by the open, so the file behind it can change in between;
 * the open flags and the read limit therefore repeat the link and size checks. Each failed system
 * call's errno travels in the failure until it is formatted.
 */
#include "common/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"

namespace tessaron {

Result<std::string, PlainFileFailure> read_plain_file(const std::string& path, std::uintmax_t max_bytes) {
  using Kind = PlainFileFailure::Kind;
  struct stat followed {};
  if (::stat(path.c_str(), &followed) != 0) return fail(PlainFileFailure{Kind::no_metadata, errno});
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) return fail(PlainFileFailure{Kind::inspect, errno});
  // A link to a regular file passes S_ISREG on the followed metadata; only the entry's own
  // metadata shows the link.
  if (!S_ISREG(followed.st_mode) || S_ISLNK(own.st_mode) || static_cast<std::uintmax_t>(followed.st_size) > max_bytes) {
    return fail(PlainFileFailure{Kind::not_plain});
  }
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from waiting for a
  // writer if a FIFO has taken the path's place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return fail(PlainFileFailure{Kind::not_plain});  // replaced by a link meanwhile
    return fail(PlainFileFailure{Kind::read, errno});
  }
  // The extra byte tells a full file from one too large: with a limit of 100, filling 100 bytes
  // passes and filling 101 is refused.
  std::string bytes(max_bytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return fail(PlainFileFailure{Kind::read, error});
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (filled > max_bytes) return fail(PlainFileFailure{Kind::not_plain});  // grew meanwhile
  bytes.resize(filled);
  return bytes;
}

std::string plain_file_failure_text(const PlainFileFailure& failure, std::string_view what,
                                    std::string_view not_plain_text) {
  switch (failure.kind) {
    case PlainFileFailure::Kind::no_metadata:
    case PlainFileFailure::Kind::inspect:
      return "Unable to inspect " + std::string(what) + ": " + os_error_text(failure.error_number);
    case PlainFileFailure::Kind::not_plain:
      return std::string(not_plain_text);
    case PlainFileFailure::Kind::read:
      return "Unable to read " + std::string(what) + ": " + os_error_text(failure.error_number);
  }
  return std::string(not_plain_text);
}

}  // namespace tessaron
