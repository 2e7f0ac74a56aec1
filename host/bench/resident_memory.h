// The resident memory of the benchmark's own process, from /proc/self/status: for the peak that a step
// takes above what the process held before it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

// Kibibytes of the status line of this process ("VmRSS", "VmHWM").
inline long status_kib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return -1;
}

// Starts the peak resident set again from the present one.
inline void reset_peak() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::write(fd, "5", 1) != 1) throw std::runtime_error("cannot reset the peak resident set");
  ::close(fd);
}

}  // namespace bench
