/*
 * Spawns the extractor executable with the document as its input and a pipe for its output, then
 * feeds what the pipe delivers to an ExtractionAnswerReader. SpawnSetup holds the spawn settings,
 * Child owns the process until it is reaped, and extract_in_child runs the poll loop that joins
 * them. One deadline covers both the reading and the wait for the exit. The end of the pipe only
 * ends the reading: an answer is returned after the child is reaped, when its exit status is 0 and
 * the reader has seen the end frame.
 */
#include "document_foundation/extraction_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>
#include <vector>

#include "common/os_error.h"
#include "common/unique_fd.h"

namespace tessaron {
namespace {

using Clock = std::chrono::steady_clock;

// The block bounds one read, so the output cap is checked at least once per 64 KiB received.
constexpr std::size_t kReadBlock = 65536;
constexpr std::chrono::milliseconds kReapInterval{5};

// Owns both posix_spawn objects, so every return path destroys them once; a copy would destroy
// them twice.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The document as standard input, the pipe as standard output, nothing behind the standard error; every
  // signal at its default and none blocked, whatever the application set for its own threads.
  bool prepare(int document_fd, int answer_fd) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The duplicates at descriptors 0 and 1 survive the exec, while the pipe's own ends are
    // close-on-exec and vanish. The flags come with the settings: without them posix_spawn ignores
    // the signal mask and the default set.
    return posix_spawn_file_actions_adddup2(&actions_, document_fd, STDIN_FILENO) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, answer_fd, STDOUT_FILENO) == 0 &&
           posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
           posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
           posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// A started child, killed and reaped when it goes unless it was reaped before.
class Child {
 public:
  // The process's descriptor, where the system offers one, wakes the wait for its end as soon as it ends.
  explicit Child(pid_t pid) : pid_(pid), ended_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U))) {}
  ~Child() {
    if (pid_ > 0) kill_and_reap();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Call this only while the child is unreaped: afterwards pid_ is -1, and kill with -1 addresses
  // every process the application may signal.
  void kill_and_reap() {
    ::kill(pid_, SIGKILL);
    reap(0);
  }
  // Waits for the end until the deadline; false when it has not ended by then. The answer's end comes as
  // the child closes its descriptors on the way out, a moment before it has ended.
  bool reap_by(Clock::time_point deadline) {
    for (;;) {
      if (reap(WNOHANG)) return true;
      const auto now = Clock::now();
      if (now >= deadline) return false;
      // Without a process descriptor there is nothing to poll, so the end is looked for every 5
      // ms.
      if (!ended_.valid()) {
        std::this_thread::sleep_for(kReapInterval);
        continue;
      }
      // The cast drops fractions, so 0.4 ms left would become a zero timeout and spin; adding one
      // makes it 1 ms, and 2.7 ms becomes 3.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      struct pollfd wait_for {ended_.get(), POLLIN, 0};
      (void)::poll(&wait_for, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    }
  }
  int status() const { return status_; }
  std::int64_t peak_memory_kib() const { return peak_kib_; }

 private:
  // Returns false only when WNOHANG finds the child still running. A wait error other than EINTR
  // also counts as gone, which keeps reap_by from looping on it.
  bool reap(int options) {
    struct rusage usage {};
    for (;;) {
      const pid_t done = ::wait4(pid_, &status_, options, &usage);
      if (done < 0 && errno == EINTR) continue;
      if (done == 0) return false;
      // Once reaped, the number may be given to another process, so the destructor must no longer
      // signal it.
      pid_ = -1;
      if (done > 0) peak_kib_ = usage.ru_maxrss;
      return true;
    }
  }
  pid_t pid_;
  UniqueFd ended_;
  int status_ = 0;
  std::int64_t peak_kib_ = 0;
};

// Names the configured allowance in whole seconds, without the time a sink added to it.
std::string deadline_text(const ExtractorLaunch& launch) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(launch.deadline).count();
  return "The extraction took longer than " + std::to_string(seconds) + " seconds";
}

std::string cap_text(const ExtractorLaunch& launch) {
  return "The extractor's answer is larger than " + std::to_string(launch.output_cap / kMiB) + " MiB";
}

}  // namespace

// readlink writes no terminator, so the returned length delimits the path. With /opt/app/host the
// result is /opt/app/tessaron-extractor; if the link cannot be read, it is ./tessaron-extractor.
std::string default_extractor_executable() {
  std::vector<char> path(PATH_MAX + 1, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), PATH_MAX);
  std::string self = n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : std::string();
  const std::size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/tessaron-extractor";
}

Result<ChildExtraction, std::string> extract_in_child(int fd, std::string_view extension,
                                                      const ExtractionProgress& progress,
                                                      const ExtractorLaunch& launch,
                                                      const ExtractionSpanSink& spans) {
  const std::string executable = launch.executable.empty() ? default_extractor_executable() : launch.executable;
  int ends[2];
  // Close-on-exec keeps other programs the application starts from inheriting the write end, which
  // would hold the pipe open after the child has gone.
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail("Unable to start the extractor: " + os_error_text(errno));
  UniqueFd answer(ends[0]);
  UniqueFd answer_end(ends[1]);
  SpawnSetup setup;
  if (!setup.prepare(fd, answer_end.get())) return fail(std::string("Unable to start the extractor: spawn set-up failed"));
  const std::string kind(extension);
  // The extension is copied first because a string_view need not end in a null, as an argument
  // must. The empty environment passes none of the application's variables on.
  char* const arguments[] = {const_cast<char*>(executable.c_str()), const_cast<char*>(kind.c_str()), nullptr};
  char* const environment[] = {nullptr};
  Clock::time_point deadline = Clock::now() + launch.deadline;
  pid_t pid = -1;
  if (const int error = ::posix_spawn(&pid, executable.c_str(), setup.actions(), setup.attributes(), arguments,
                                      environment);
      error != 0) {
    return fail("Unable to start the extractor: " + os_error_text(error));
  }
  Child child(pid);
  // The parent's write end must close after the spawn, which duplicates it, and before the
  // reading, or read would never report the end of the pipe.
  answer_end.reset();
  ::fcntl(answer.get(), F_SETFL, ::fcntl(answer.get(), F_GETFL) | O_NONBLOCK);

  ExtractionSpanSink timed_spans;
  if (spans) {
    // Holds the deadline by reference, so the loop below sees it move: a sink that takes 2 seconds
    // turns 600 seconds into 602. Without a sink timed_spans stays empty and the reader keeps the
    // spans.
    timed_spans = [&spans, &deadline](ExtractedSpan&& span) {
      const Clock::time_point start = Clock::now();
      auto taken = spans(std::move(span));
      deadline += Clock::now() - start;
      return taken;
    };
  }
  ExtractionAnswerReader reader(progress, std::move(timed_spans));
  std::uint64_t received = 0;
  std::vector<char> block(kReadBlock);
  for (;;) {
    // Recomputed on every pass, since interruptions use time up and the sink gives it back.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      child.kill_and_reap();
      return fail(deadline_text(launch));
    }
    struct pollfd wait_for {answer.get(), POLLIN, 0};
    const int ready = ::poll(&wait_for, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail("Unable to read the extractor's answer: " + os_error_text(errno));
    if (ready == 0) continue;
    const ssize_t n = ::read(answer.get(), block.data(), block.size());
    // The descriptor is non-blocking, so a wake-up without data returns to the poll and its
    // deadline instead of hanging in read.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return fail("Unable to read the extractor's answer: " + os_error_text(errno));
    if (n == 0) break;
    received += static_cast<std::uint64_t>(n);
    // Counted before feeding, so a block that crosses the cap never reaches the reader; exactly
    // the cap still passes.
    if (received > launch.output_cap) {
      child.kill_and_reap();
      return fail(cap_text(launch));
    }
    if (auto fed = reader.feed(std::string_view(block.data(), static_cast<std::size_t>(n))); !fed) {
      child.kill_and_reap();
      return fail(std::move(fed).error());
    }
  }
  // A child that closed its output but keeps running is held to the same deadline.
  if (!child.reap_by(deadline)) {
    child.kill_and_reap();
    return fail(deadline_text(launch));
  }
  const int status = child.status();
  if (WIFSIGNALED(status)) return fail("The extractor was stopped by signal " + std::to_string(WTERMSIG(status)));
  // The exit status means something only after the signal case is ruled out. A whole answer with a
  // non-zero status still fails, and by then a sink may already have received spans.
  if (!reader.finished() || WEXITSTATUS(status) != 0) {
    return fail("The extractor ended with status " + std::to_string(WEXITSTATUS(status)) + " without an answer");
  }
  return ChildExtraction{reader.take(), child.peak_memory_kib()};
}

}  // namespace tessaron
