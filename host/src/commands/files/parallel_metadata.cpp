#include "commands/files/parallel_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace tessaron {

namespace {

constexpr std::size_t kItemsPerChunk = 4;
constexpr std::size_t kSmallestSharedListing = 16;  // below this, one thread is faster than waking helpers
constexpr unsigned kMostHelpers = 7;
constexpr int kSpinRounds = 2000;

struct Job {
  int folder_fd = -1;
  std::vector<WalkItem>* items = nullptr;
  std::size_t chunks = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex mutex;
  std::condition_variable finished;

  // Takes chunks until none is left. A helper that arrives late finds none and touches no item.
  void work() {
    for (std::size_t chunk; (chunk = next.fetch_add(1)) < chunks;) {
      std::vector<WalkItem>& all = *items;
      const std::size_t end = std::min(all.size(), (chunk + 1) * kItemsPerChunk);
      for (std::size_t i = chunk * kItemsPerChunk; i < end; ++i) {
        read_item_metadata(folder_fd, all[i].name.c_str(), all[i]);
      }
      if (done.fetch_add(1) + 1 == chunks) {
        { std::lock_guard<std::mutex> lock(mutex); }
        finished.notify_all();
      }
    }
  }
};

// Helper threads that join the latest posted job; the caller always works on its own job too, so a job
// finishes even when the helpers are busy with another caller's.
class Helpers {
 public:
  explicit Helpers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) std::thread([this] { serve(); }).detach();
  }

  void run(const std::shared_ptr<Job>& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      current_ = job;
      generation_.fetch_add(1);
    }
    if (sleeping_.load() > 0) posted_.notify_all();
    job->work();
    // The last chunks are usually a few microseconds from done: wait for them without a system call first.
    for (int spin = 0; spin < kSpinRounds && job->done.load() != job->chunks; ++spin) std::this_thread::yield();
    std::unique_lock<std::mutex> lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done.load() == job->chunks; });
  }

 private:
  void serve() {
    std::uint64_t seen = 0;
    for (;;) {
      // Folders come one after another during a walk, so a helper looks for the next job for a short while
      // before it sleeps.
      for (int spin = 0; spin < kSpinRounds && generation_.load() == seen; ++spin) std::this_thread::yield();
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (generation_.load() == seen) {
          sleeping_.fetch_add(1);
          posted_.wait(lock, [&] { return generation_.load() != seen; });
          sleeping_.fetch_sub(1);
        }
        seen = generation_.load();
        job = current_;
      }
      if (job) job->work();
    }
  }

  std::mutex mutex_;
  std::condition_variable posted_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> sleeping_{0};
  std::shared_ptr<Job> current_;
};

unsigned helper_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? std::min(cores - 1, kMostHelpers) : 0;
}

// Never destroyed: the detached helpers wait on it until the process ends.
Helpers* helpers() {
  static Helpers* const instance = helper_count() > 0 ? new Helpers(helper_count()) : nullptr;
  return instance;
}

}  // namespace

void read_item_metadata(int folder_fd, const char* name, WalkItem& item) {
  struct stat info;
  if (fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    item.error = true;
    return;
  }
  item.metadata_read = true;
  item.is_link = S_ISLNK(info.st_mode);
  item.is_dir = S_ISDIR(info.st_mode);
  item.size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  item.modified = info.st_mtim;
}

void read_metadata_of_items(int folder_fd, std::vector<WalkItem>& items) {
  Helpers* pool = items.size() >= kSmallestSharedListing ? helpers() : nullptr;
  if (pool == nullptr) {
    for (WalkItem& item : items) read_item_metadata(folder_fd, item.name.c_str(), item);
    return;
  }
  auto job = std::make_shared<Job>();
  job->folder_fd = folder_fd;
  job->items = &items;
  job->chunks = (items.size() + kItemsPerChunk - 1) / kItemsPerChunk;
  pool->run(job);
}

}  // namespace tessaron
