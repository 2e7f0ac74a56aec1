/*
 * Treats a database file and its companions as one unit. A move checks the target, renames the
 * database, then its companions, and undoes its renames on a failure. Removing and restricting
 * stop at the first failure and leave what they have already done. Nothing here flushes the folder
 * by itself; that is a separate call.
 */
#include "secure_storage/database_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/os_error.h"
#include "common/unique_fd.h"
#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace fs = std::filesystem;

bool database_path_exists(const fs::path& path) { return path_exists(path.native()); }

Status<std::string> move_database_files(const fs::path& from, const fs::path& to) {
  for (auto suffix : kCompanionSuffixes) {
    const fs::path target = companion_path(to, suffix);
    // A companion on both sides is no obstacle, because the rename below replaces the target's
    // one. With "-wal" only at the target, nothing would replace it.
    if (database_path_exists(target) && !database_path_exists(companion_path(from, suffix))) {
      return fail("a stale " + target.filename().native() + " lies beside the target");
    }
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  std::vector<std::string_view> moved;
  for (auto suffix : kCompanionSuffixes) {
    const fs::path source = companion_path(from, suffix);
    if (!database_path_exists(source)) continue;
    if (::rename(source.c_str(), companion_path(to, suffix).c_str()) != 0) {
      // Read before the renames of the undo can change errno.
      const std::string description = os_error_text(errno);
      for (auto back : moved) (void)::rename(companion_path(to, back).c_str(), companion_path(from, back).c_str());
      (void)::rename(to.c_str(), from.c_str());
      return fail(description);
    }
    // Recorded only after its rename succeeded, so the undo touches no companion that stayed
    // behind.
    moved.push_back(suffix);
  }
  return ok_unit();
}

Status<std::string> remove_database_files(const fs::path& database) {
  if (::unlink(database.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  for (auto suffix : kCompanionSuffixes) {
    if (::unlink(companion_path(database, suffix).c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  }
  return ok_unit();
}

namespace {

// Opens what lies at the name without following a link or waiting for a FIFO's writer, refuses anything but a
// regular file and limits it to its owner. Nothing at the name is no failure.
Status<std::string> restrict_one(const fs::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return ok_unit();
    if (errno == ELOOP) return fail(path.filename().native() + " is a symbolic link");
    return fail(os_error_text(errno));
  }
  struct stat info {};
  // From here on the open descriptor is used, not the name: the file that is checked is the file
  // whose mode changes, even if the name is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(path.filename().native() + " is not a regular file");
  if ((info.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) return fail(os_error_text(errno));
  return ok_unit();
}

}  // namespace

Status<std::string> restrict_database_files(const fs::path& database) {
  if (auto restricted = restrict_one(database); !restricted) return restricted;
  for (auto suffix : kCompanionSuffixes) {
    if (auto restricted = restrict_one(companion_path(database, suffix)); !restricted) return restricted;
  }
  return ok_unit();
}

void flush_folder(const fs::path& folder) {
  // A bare file name has an empty parent path, which stands for the current folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace tessaron
