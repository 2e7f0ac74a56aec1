/*
 * Reads item metadata, and keeps one process-wide set of detached threads that help with it.
 * Owners offer a work and call wake() as it grows; each helper copies the list of works, drains
 * them in turn, and sleeps once posted_ stops changing.
 */
#include "commands/files/parallel_metadata.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaron {

namespace {

constexpr unsigned kMostHelpers = 7;
constexpr int kSpinRounds = 2000;

class Helpers final : public MetadataHelpers {
 public:
  explicit Helpers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) std::thread([this] { serve(); }).detach();
  }

  void offer(std::shared_ptr<SharedWork> work) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      works_.push_back(std::move(work));
    }
    wake();
  }

  // Only takes the work off the list. A helper with an earlier copy may still call work_once(), so
  // Walk stops its queue first; the shared pointer keeps the queue alive meanwhile.
  void withdraw(const SharedWork* work) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(works_, [&](const std::shared_ptr<SharedWork>& offered) { return offered.get() == work; });
  }

  void wake() override {
    // Counted before sleeping_ is read, while a helper raises sleeping_ before it checks posted_.
    // Whichever comes second sees the other, so no wake-up is lost.
    posted_.fetch_add(1);
    if (sleeping_.load() > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_cv_.notify_all();
    }
  }

 private:
  void serve() {
    std::vector<std::shared_ptr<SharedWork>> works;
    for (;;) {
      std::uint64_t seen = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        works = works_;
        // Read together with the list: a work offered after this copy changes posted_, and the
        // helper looks again instead of sleeping.
        seen = posted_.load();
      }
      bool worked = false;
      for (const auto& work : works) {
        while (work->work_once()) worked = true;
      }
      // Releases the works, so that a sleeping helper does not keep a finished walk in memory.
      works.clear();
      if (worked) continue;
      // The walk usually adds the next pieces within microseconds: look again for a short while before
      // sleeping.
      for (int spin = 0; spin < kSpinRounds && posted_.load() == seen; ++spin) std::this_thread::yield();
      std::unique_lock<std::mutex> lock(mutex_);
      sleeping_.fetch_add(1);
      posted_cv_.wait(lock, [&] { return posted_.load() != seen; });
      sleeping_.fetch_sub(1);
    }
  }

  std::mutex mutex_;
  std::condition_variable posted_cv_;
  std::atomic<std::uint64_t> posted_{0};
  std::atomic<int> sleeping_{0};
  std::vector<std::shared_ptr<SharedWork>> works_;
};

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  // May be 0 when unknown, which leads to no helpers.
  return std::thread::hardware_concurrency();
}

}  // namespace

MetadataHelpers* metadata_helpers() {
  // Never destroyed: the detached helpers wait on it until the process ends.
  static MetadataHelpers* const instance = [] () -> MetadataHelpers* {
    const unsigned cores = usable_cores();
    return cores > 1 ? new Helpers(std::min(cores - 1, kMostHelpers)) : nullptr;
  }();
  return instance;
}

void read_item_metadata(int folder_fd, const char* name, WalkItem& item) {
  struct stat info;
  const int flags = AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
  if (fstatat(folder_fd, name, &info, flags) != 0) {
    item.error = true;
    return;
  }
  item.metadata_read = true;
  item.is_link = S_ISLNK(info.st_mode);
  item.is_dir = S_ISDIR(info.st_mode);
  // Other kinds count as 0, so a folder's own size never enters a total.
  item.size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  item.modified = info.st_mtim;
}

}  // namespace tessaron
