// The advisory lock that marks a journaled operation of a workspace as live: a document operation (an
// import, a tombstone, an adoption) or the workspace's controlled export. The operation takes the lock of
// its key before it writes its first file or journal row and keeps it to its end; the recovery settles an
// operation only while it holds that lock itself, so a recovery run by another window or process leaves a
// live operation's files and journal rows alone. A killed process's locks go with it, so after a crash the
// recovery settles everything.
//
// The lock is flock(2) on ".tessaron/locks/<key>.lock", the key of a document operation being its id with
// every ':' written as '-' (as its staging file's name, "<key>.part"). flock belongs to the open file description,
// so two connections of one process exclude each other as two processes do. The holder removes the file
// before it lets go; a taker checks after locking that the name still leads to the file it locked.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace tessaron {

class OperationLock {
 public:
  // Takes the lock of the key without waiting: none when another holder has it. Failures: the locks
  // folder cannot be made or opened beneath the workspace, or the file cannot be opened or locked.
  static Result<std::optional<OperationLock>, std::string> try_take(int workspace_fd, std::string_view key);
  // Takes the lock of the key, waiting while another holder has it: `waiting` is called once when the
  // first try finds it held. None when it is still held after `patience`; failures as try_take's.
  static Result<std::optional<OperationLock>, std::string> take_waiting(int workspace_fd, std::string_view key,
                                                                        std::chrono::milliseconds patience,
                                                                        const std::function<void()>& waiting);

  OperationLock(OperationLock&&) noexcept = default;
  OperationLock& operator=(OperationLock&&) noexcept;
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;
  ~OperationLock();  // removes the lock file, then releases the lock

 private:
  OperationLock(UniqueFd folder, std::string name, UniqueFd file)
      : folder_(std::move(folder)), name_(std::move(name)), file_(std::move(file)) {}
  void release();

  UniqueFd folder_;
  std::string name_;
  UniqueFd file_;
};

// The key of an operation id: every ':' written as '-'.
std::string operation_key(std::string_view operation_id);

// The lock a live operation takes for itself: its key is new, so another holder is a failure
// ("Unable to lock document operation: ..." with the cause).
Result<OperationLock, std::string> take_operation_lock(int workspace_fd, std::string_view operation_id);

// Removes the lock files of the locks folder that no one holds (left by killed processes), and answers
// how many. Best effort: a folder that is missing or cannot be read removes nothing.
std::size_t remove_released_operation_locks(int workspace_fd);

}  // namespace tessaron
