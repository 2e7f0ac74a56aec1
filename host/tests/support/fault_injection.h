// System call faults for tests, injected by strace into a forked child: the body runs in the child and,
// once its preparations are done, calls the `faults_on` it is given; the child then stops itself, strace
// attaches to it with `-e inject=<syscall>:error=<errno>`, and the body goes on under the fault. Its answer
// is the child's exit code. The kernel's real calls fail as they would on a full disk; the test's own
// process is never traced.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace tessaron::testing_support {

// Exit codes a body answers with; 127 and above are the harness's own.
inline constexpr int kFaultHarnessFailed = 127;

namespace fault_detail {

inline bool traced(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
  }
  return false;
}

}  // namespace fault_detail

using FaultBody = std::function<int(const std::function<void()>& faults_on)>;

// Runs body in a child; from its call of faults_on, strace injects `inject` (for example
// "pwrite64:error=ENOSPC", or "write:error=ENOSPC:when=3+") into every thread of it. Answers the body's
// exit code (also when it ends without calling faults_on), or kFaultHarnessFailed when strace could not be
// started or attached, or the child did not exit by itself.
inline int run_with_injected_fault(const std::string& inject, const FaultBody& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return kFaultHarnessFailed;
  if (child == 0) _exit(body([] { raise(SIGSTOP); }));
  int status = 0;
  if (waitpid(child, &status, WUNTRACED) != child) return kFaultHarnessFailed;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (!WIFSTOPPED(status)) return kFaultHarnessFailed;
  const std::string target = std::to_string(child);
  const std::string syscall = inject.substr(0, inject.find(':'));
  const pid_t tracer = fork();
  if (tracer < 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return kFaultHarnessFailed;
  }
  if (tracer == 0) {
    execlp("strace", "strace", "-qq", "-f", "-o", "/dev/null", "-e", ("trace=" + syscall).c_str(), "-e",
           ("inject=" + inject).c_str(), "-p", target.c_str(), static_cast<char*>(nullptr));
    _exit(kFaultHarnessFailed);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fault_detail::traced(child)) {
    int tracer_status = 0;
    if (waitpid(tracer, &tracer_status, WNOHANG) == tracer || std::chrono::steady_clock::now() > deadline) {
      kill(tracer, SIGKILL);
      kill(child, SIGKILL);
      waitpid(tracer, &tracer_status, 0);
      waitpid(child, &status, 0);
      return kFaultHarnessFailed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGCONT);
  waitpid(child, &status, 0);
  int tracer_status = 0;
  waitpid(tracer, &tracer_status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kFaultHarnessFailed;
}

}  // namespace tessaron::testing_support
