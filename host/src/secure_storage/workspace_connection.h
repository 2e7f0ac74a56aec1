// The one shared, unlocked and configured database connection of a (window, workspace) pair, and the
// operation that every command working on a workspace database takes it from. The first open of a pair
// selects the key, finishes an interrupted encryption, takes over a staged restore, encrypts a plaintext
// database, unlocks, configures, migrates and validates, all under the connection-cache lock; later opens
// of the pair answer the cached connection and touch neither files nor the credential store.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/result.h"
#include "common/storage_error.h"
#include "common/workspace_files.h"
#include "db/sqlite.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

// The five statements that configure a workspace connection, sent as one batch.
inline constexpr const char* kWorkspaceConnectionPragmas =
    "PRAGMA foreign_keys = ON;\n"
    "         PRAGMA journal_mode = WAL;\n"
    "         PRAGMA synchronous = NORMAL;\n"
    "         PRAGMA temp_store = MEMORY;\n"
    "         PRAGMA trusted_schema = OFF;";

// The page cache of the window's connection, in KiB (the engine's default is about 2 MiB): room for every
// page that a list of 100,000 matters reads, so that a list read again is not read and decrypted again.
inline constexpr const char* kWorkspaceCachePragma = "PRAGMA cache_size = -32768;";

struct WorkspaceConnection {
  // Exclusive use of the connection for one caller's database work. A task that fails by throwing while
  // it holds the lock leaves the lock broken, and every later lock fails.
  class Lock {
   public:
    Lock(Lock&& other) noexcept = default;
    Lock& operator=(Lock&&) = delete;
    ~Lock();
    db::Connection& connection() { return owner_->connection_; }

   private:
    friend struct WorkspaceConnection;
    Lock(WorkspaceConnection& owner, std::unique_lock<std::mutex> guard);
    WorkspaceConnection* owner_;
    std::unique_lock<std::mutex> guard_;
    int exceptions_at_start_;
  };

  // The connection of the database in the workspace folder (canonical path text). The checkpointer, when
  // open, is a second connection to the same database, keyed alike, worked by a thread of its own: the
  // write-ahead log is copied into the database by it after a lock has been given back, never inside a
  // commit while the lock is held and never on the thread that gave the lock back (which only wakes it).
  // Without it the connection checkpoints in its commits as the engine does by default.
  // The upkeep connection, when open, is a third one keyed alike, for the work of upkeep() alone.
  WorkspaceConnection(db::Connection connection, std::string folder, db::Connection checkpointer = {},
                      db::Connection upkeep = {});
  ~WorkspaceConnection();
  WorkspaceConnection(const WorkspaceConnection&) = delete;
  WorkspaceConnection& operator=(const WorkspaceConnection&) = delete;

  // Fails with the broken lock's description.
  Result<Lock, std::string> lock();
  // Work on the upkeep connection, under a lock of its own and never the connection's: the span index's
  // merges run there, so that no command of the window waits for the connection while one runs. A write of
  // the connection that finds the database's write lock taken cuts the upkeep's statement off (it fails as
  // interrupted and its transaction rolls back whole), so the work is work that may be dropped and done
  // again later. Without the upkeep connection the work runs on the connection under its lock, whose broken
  // lock fails with "Database lock error: " and its cause.
  Status<std::string> upkeep(const std::function<Status<std::string>(db::Connection&)>& work);
  const std::string& folder() const { return folder_; }

  // Test seam: leaves the lock broken as a failed task would.
  void break_lock_for_test() { broken_.store(true); }
  // Returns once the checkpointer has nothing asked of it and is not copying. A caller that holds the lock
  // keeps it so: only a lock given back wakes it.
  void settle_checkpoints();
  // Test seam: called on the checkpointer's thread before each checkpoint.
  void on_checkpoint_for_test(std::function<void()> probe);

  // The log's frames from which a checkpoint follows the release of a lock (the engine's own default).
  static constexpr int kCheckpointFrames = 1000;

 private:
  static int on_commit(void* self, sqlite3* handle, const char* database, int frames);
  // The connection's busy handler: cuts off the upkeep's work in progress, then waits as the engine's own
  // busy time-out (db::kBusyTimeoutMs) does.
  static int on_busy(void* self, int count);
  // After a lock was given back: wakes the checkpointer's thread once the log has grown by
  // kCheckpointFrames since the last checkpoint; never waits for it.
  void checkpoint_after_release();
  // The checkpointer's thread: a passive checkpoint each time it is woken, until the connection closes.
  void run_checkpointer();

  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  db::Connection connection_;
  std::string folder_;
  std::mutex upkeep_mutex_;  // guards upkeep_
  db::Connection upkeep_;
  std::atomic<bool> upkeep_working_{false};
  std::atomic<int> log_frames_{0};  // in the log after the connection's last commit
  std::atomic<int> backfilled_{0};  // of those frames, copied by the last checkpoint
  db::Connection checkpointer_;     // used on the checkpointer's thread alone
  std::mutex checkpoint_mutex_;     // guards the four below
  std::condition_variable checkpoint_wake_;
  bool checkpoint_asked_ = false;
  bool checkpointing_ = false;
  bool closing_ = false;
  std::function<void()> checkpoint_probe_;
  std::thread checkpoint_thread_;
};

using WorkspaceConnectionHandle = std::shared_ptr<WorkspaceConnection>;

// Whether any workspace connection of this process is open on the database of the folder (canonical
// path text), held by a cache entry or by a caller that still has its handle.
bool workspace_connection_is_live(const std::string& folder);

// The window's connection to the workspace, opened on first request. A failure of kind recovery_required
// means the workspace opens again only with its recovery key.
Result<WorkspaceConnectionHandle, StorageError> open_workspace_connection(NativeState& state,
                                                                          CredentialStore& store,
                                                                          const std::string& window_label,
                                                                          const std::string& workspace_path);
// The same with the system's credential store.
Result<WorkspaceConnectionHandle, StorageError> open_workspace_connection(NativeState& state,
                                                                          const std::string& window_label,
                                                                          const std::string& workspace_path);

}  // namespace tessaron
