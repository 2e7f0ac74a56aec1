// Tests that share something outside their process (a fixed port range, one credential-store entry)
// hold an exclusive lock on a named file in the temporary folder for their whole run, so that test
// processes running at the same time take turns.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tessaron::testing_support {

class ExclusiveFileLock {
 public:
  explicit ExclusiveFileLock(const std::string& name)
      : fd_(::open((std::filesystem::temp_directory_path() / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~ExclusiveFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

 private:
  int fd_;
};

}  // namespace tessaron::testing_support
