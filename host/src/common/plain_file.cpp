#include "common/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessaron {

Result<std::string, PlainFileFailure> read_plain_file(const std::string& path, std::uintmax_t max_bytes) {
  using Kind = PlainFileFailure::Kind;
  struct stat followed {};
  if (::stat(path.c_str(), &followed) != 0) return fail(PlainFileFailure{Kind::no_metadata, errno});
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) return fail(PlainFileFailure{Kind::inspect, errno});
  if (!S_ISREG(followed.st_mode) || S_ISLNK(own.st_mode) || static_cast<std::uintmax_t>(followed.st_size) > max_bytes) {
    return fail(PlainFileFailure{Kind::not_plain});
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return fail(PlainFileFailure{Kind::not_plain});  // replaced by a link meanwhile
    return fail(PlainFileFailure{Kind::read, errno});
  }
  std::string bytes(max_bytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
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

}  // namespace tessaron
