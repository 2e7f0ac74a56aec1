// Test helpers for telling a live writer from a gone one: the id of a process that has ended, and a child
// process that stays alive for one scope. The children only wait and exit, as a forked child of a process
// with threads may.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tessaron::testing_support {

// The id of a child that has exited and been reaped: no process has it until the system hands it out again.
inline pid_t ended_process_id() {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// A child that waits until the object goes (it reads a pipe that the parent closes then).
class LiveChild {
 public:
  LiveChild() {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(ends[1]);
      char byte;
      while (read(ends[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ends[0]);
    release_ = ends[1];
  }
  ~LiveChild() {
    close(release_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  LiveChild(const LiveChild&) = delete;
  LiveChild& operator=(const LiveChild&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

}  // namespace tessaron::testing_support
