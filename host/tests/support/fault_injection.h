// System call faults and traces for tests, by strace on a forked child: the body runs in the child and,
// once its preparations are done, calls the `faults_on` it is given; the child then stops itself, strace
// attaches to it (with `-e inject=<syscall>:error=<errno>`, or writing the calls it makes to a log), and the
// body goes on under the fault or the trace. Its answer is the child's exit code. The kernel's real calls
// fail as they would on a full disk; the test's own process is never traced.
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
#include <vector>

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

// Runs body in a child; from its call of faults_on, strace traces every thread of it with the options (the
// attach options come after them). Answers the body's exit code (also when it ends without calling
// faults_on), or kFaultHarnessFailed when strace could not be started or attached, or the child did not
// exit by itself.
inline int run_under_strace(const std::vector<std::string>& options, const FaultBody& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return kFaultHarnessFailed;
  if (child == 0) _exit(body([] { raise(SIGSTOP); }));
  int status = 0;
  if (waitpid(child, &status, WUNTRACED) != child) return kFaultHarnessFailed;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (!WIFSTOPPED(status)) return kFaultHarnessFailed;
  const std::string target = std::to_string(child);
  const pid_t tracer = fork();
  if (tracer < 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return kFaultHarnessFailed;
  }
  if (tracer == 0) {
    std::vector<std::string> words = {"strace", "-qq", "-f"};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"-p", target});
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp("strace", argv.data());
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

// Runs body in a child; from its call of faults_on, strace injects `inject` (for example
// "pwrite64:error=ENOSPC", or "write:error=ENOSPC:when=3+") into every thread of it.
inline int run_with_injected_fault(const std::string& inject, const FaultBody& body) {
  const std::string syscall = inject.substr(0, inject.find(':'));
  return run_under_strace({"-o", "/dev/null", "-e", "trace=" + syscall, "-e", "inject=" + inject}, body);
}

// Runs body in a child; from its call of faults_on, strace writes every call of the list (for example
// "fdatasync,renameat2") that any thread of it makes to the log file, one a line, each descriptor followed by
// its path in angle brackets.
inline int run_with_traced_calls(const std::string& calls, const std::string& log, const FaultBody& body) {
  return run_under_strace({"-y", "-o", log, "-e", "trace=" + calls}, body);
}

}  // namespace tessaron::testing_support
