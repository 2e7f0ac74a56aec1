/*
 * Replaces a file in one step, so that readers see either the old contents or the new ones. The
 * contents go to a draft in the same folder, are flushed and then renamed over the target; a
 * failure before that removes the draft and leaves the target as it was. The helpers for complete
 * writes and for renames that must not overwrite can also be used alone.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/draft_files.h"
#include "common/os_error.h"

namespace tessaron {

namespace {

std::string system_error(const std::string& step, int error_number) {
  return step + ": " + os_error_text(error_number);
}

// "name" gives "." and "/name" gives "/", so the result can be opened as a folder in both cases.
std::string parent_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

Status<std::string> write_file_atomically(const std::string& path, std::string_view contents, unsigned mode) {
  // Drafts are "<name>.tmp-<pid>-<random>" beside the file; those of killed writers go first.
  const std::size_t slash = path.rfind('/');
  const std::string draft_prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp-";
  const DraftKind drafts{draft_prefix, ""};
  remove_stale_drafts(parent_folder(path), drafts);
  const std::string temp = path.substr(0, slash == std::string::npos ? 0 : slash + 1) + draft_name(drafts);
  // O_EXCL refuses a name that already exists, a link included. Mode 0600 keeps others out until
  // the wanted mode is set.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(system_error("create temporary file", errno));
  auto abandon = [&](const std::string& step) {
    // Saved first, because close and unlink may overwrite errno.
    const int error_number = errno;
    close(fd);
    unlink(temp.c_str());
    return fail(system_error(step, error_number));
  };
  // Unlike the mode given to open, this one is not reduced by the umask.
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) return abandon("set file mode");
  if (const int error_number = write_all(fd, contents); error_number != 0) {
    errno = error_number;
    return abandon("write temporary file");
  }
  // Must come before the rename; otherwise a crash could leave the final name on a file whose
  // contents never reached the disk.
  if (fsync(fd) != 0) return abandon("flush temporary file");
  // abandon is not used from here on, since it would close the descriptor a second time.
  if (close(fd) != 0) {
    const int error_number = errno;
    unlink(temp.c_str());
    return fail(system_error("close temporary file", error_number));
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    unlink(temp.c_str());
    return fail(system_error("rename into place", error_number));
  }
  // Make the rename itself durable; a folder that cannot be flushed leaves the new file in place anyway.
  const int folder = open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return ok_unit();
}

// write may take only part of the text, so the loop goes on with the rest. Answers 0 or the errno
// value.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int rename_no_replace(int from_folder, const std::string& from, int to_folder, const std::string& to) {
  if (renameat2(from_folder, from.c_str(), to_folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // Used where the flag or the call is not supported. linkat fails with EEXIST if the target
  // exists, which keeps the promise not to replace; for a moment the file has both names.
  if (linkat(from_folder, from.c_str(), to_folder, to.c_str(), 0) != 0) return errno;
  unlinkat(from_folder, from.c_str(), 0);
  return 0;
}

int rename_no_replace(const std::string& from, const std::string& to) {
  return rename_no_replace(AT_FDCWD, from, AT_FDCWD, to);
}

}  // namespace tessaron
