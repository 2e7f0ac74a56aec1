// A real small file system for tests of a full disk: a forked child gets a mount namespace of its own (and,
// when it is not privileged, a user namespace that maps it onto itself) with a tmpfs of a few mebibytes
// mounted on a folder of the test's, and runs the body there. The test's own process never sees the mount.
// fill_disk() then takes every byte that is left, as another program filling the disk would.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tessaron::testing_support {

// The exit code of a child that could not have the mount: the test skips.
inline constexpr int kSmallDiskUnavailable = 126;

namespace small_disk_detail {

inline bool write_text(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// A mount namespace of the child's own, through a user namespace when the plain one is refused.
inline bool own_mount_namespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return write_text("/proc/self/setgroups", "deny") &&
         write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace small_disk_detail

// Runs body in a child on whose view `folder` (an existing, empty folder) is a tmpfs of `bytes`. Answers the
// body's exit code, kSmallDiskUnavailable when the mount could not be made, or 125 when the child did not exit
// by itself.
inline int run_on_small_disk(const std::string& folder, std::size_t bytes, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return kSmallDiskUnavailable;
  if (child == 0) {
    if (!small_disk_detail::own_mount_namespace()) _exit(kSmallDiskUnavailable);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(kSmallDiskUnavailable);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      _exit(kSmallDiskUnavailable);
    }
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return 125;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}

// Fills the file system that holds the folder with one file of that name until not one byte more fits;
// answers whether the file system took everything it had.
inline bool fill_disk(const std::string& filler) {
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> block(64 * 1024, 'f');
  bool full = false;
  for (std::size_t size = block.size(); size > 0 && !full;) {
    const ssize_t written = ::write(fd, block.data(), size);
    if (written < 0 && errno == ENOSPC) {
      size /= 2;  // then smaller writes take the last pages
      full = size == 0;
    } else if (written <= 0) {
      break;
    }
  }
  ::close(fd);
  return full;
}

}  // namespace tessaron::testing_support
