/*
 * Keeps two holders from working on the same operation at once, through an flock on a file named
 * after the operation's key. The lock is the flock, not the file's existence, so a file left
 * behind by a dead process blocks no one. Releasing removes the file, which is why try_take must
 * check that the name still leads to the file it locked.
 */
#include "workspace_access/operation_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "common/os_error.h"
#include "common/workspace_files.h"
#include "workspace_access/beneath.h"

namespace tessaron {

namespace {

constexpr std::string_view kLockSuffix = ".lock";
// A name removed and made again between each open and lock is given up after this many tries.
constexpr int kAttempts = 8;

}  // namespace

// Makes the id usable as a file name part: "doc:7" becomes "doc-7".
std::string operation_key(std::string_view operation_id) {
  std::string key(operation_id);
  for (char& c : key) {
    if (c == ':') c = '-';
  }
  return key;
}

// Three outcomes: a lock, an empty optional when another holder has it, or a failure.
Result<std::optional<OperationLock>, std::string> OperationLock::try_take(int workspace_fd, std::string_view key) {
  // The key must be a single name, since a slash would lead into another folder.
  if (key.empty() || key.find('/') != std::string_view::npos || key == "." || key == "..") {
    return fail("Invalid document operation key: " + std::string(key));
  }
  auto folder = make_folders_beneath(workspace_fd, kOperationLocksFolder, 0700);
  if (!folder) return fail(std::move(folder).error());
  const std::string name = std::string(key) + std::string(kLockSuffix);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // No O_EXCL: an existing file is opened and competed for like a new one.
    UniqueFd file(::openat(folder.value().get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return fail(os_error_text(errno));
    // An flock belongs to the open file, so a second open conflicts even within the same process.
    // LOCK_NB answers at once instead of waiting.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return std::optional<OperationLock>();
      return fail(os_error_text(errno));
    }
    // The holder before may have removed the name between the open and the lock: then this lock is on a
    // file no one else can find, and the name is opened again.
    struct stat held {};
    struct stat named {};
    if (::fstat(file.get(), &held) != 0) return fail(os_error_text(errno));
    // Device and inode together identify the file. If the file locked is inode 5 but the name is
    // gone or now leads to inode 6, the lock protects nothing, and closing the file at the end of
    // this pass drops it.
    if (::fstatat(folder.value().get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev) {
      return std::optional<OperationLock>(OperationLock(std::move(folder).value(), name, std::move(file)));
    }
  }
  return fail(std::string("the lock file keeps changing"));
}

// Tries first and looks at the time afterwards, so even zero patience gets one attempt. When time
// runs out the last answer, an empty optional, is returned; a failure ends the wait at once.
Result<std::optional<OperationLock>, std::string> OperationLock::take_waiting(int workspace_fd, std::string_view key,
                                                                           std::chrono::milliseconds patience,
                                                                           const std::function<void()>& waiting) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (bool first = true;; first = false) {
    auto taken = try_take(workspace_fd, key);
    if (!taken || taken.value() || std::chrono::steady_clock::now() >= deadline) return taken;
    // Told once, and only when there really is a wait.
    if (first && waiting) waiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

OperationLock& OperationLock::operator=(OperationLock&& other) noexcept {
  if (this != &other) {
    // The lock held until now is given up first, while its folder and name are still known.
    release();
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    file_ = std::move(other.file_);
  }
  return *this;
}

OperationLock::~OperationLock() { release(); }

// The name is removed while the lock is still held. Unlocking first would let another holder take
// the file and then lose its name to this unlink. Closing the file drops the flock.
void OperationLock::release() {
  if (!file_.valid()) return;
  (void)::unlinkat(folder_.get(), name_.c_str(), 0);
  file_.reset();
  folder_.reset();
}

// Does not wait: a lock held elsewhere becomes a failure with the system's text for EWOULDBLOCK.
Result<OperationLock, std::string> take_operation_lock(int workspace_fd, std::string_view operation_id) {
  auto taken = OperationLock::try_take(workspace_fd, operation_key(operation_id));
  if (!taken) return fail("Unable to lock document operation: " + taken.error());
  if (!taken.value()) return fail("Unable to lock document operation: " + os_error_text(EWOULDBLOCK));
  return std::move(*taken.value());
}

// Clears lock files that nobody holds by taking and dropping each lock; those still held are
// skipped and not counted.
std::size_t remove_released_operation_locks(int workspace_fd) {
  auto folder = open_folder_beneath(workspace_fd, kOperationLocksFolder);
  if (!folder) return 0;
  std::vector<std::string> keys;
  {
    // The keys are gathered and the listing closed before any file is removed, so the removals
    // cannot disturb the reading.
    UniqueFd listing_fd(::openat(folder.value().get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = listing_fd.valid() ? ::fdopendir(listing_fd.get()) : nullptr;
    if (listing == nullptr) return 0;
    (void)listing_fd.release();
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      // The name must be longer than the suffix, so a bare ".lock" yields no empty key.
      if (name.size() > kLockSuffix.size() && name.ends_with(kLockSuffix)) {
        keys.emplace_back(name.substr(0, name.size() - kLockSuffix.size()));
      }
    }
    ::closedir(listing);
  }
  std::size_t removed = 0;
  for (const std::string& key : keys) {
    auto taken = OperationLock::try_take(workspace_fd, key);
    if (taken && taken.value()) ++removed;  // released at once, which removes the file
  }
  return removed;
}

}  // namespace tessaron
