#include "secure_storage/workspace_connection.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <system_error>

#include "common/os_error.h"
#include "db/lookaside.h"
#include "db/migrations/migration_progress.h"
#include "db/migrations/runner.h"
#include "common/guarded_map.h"
#include "process/logging.h"
#include "secure_storage/database_files.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/encryption_migration.h"
#include "secure_storage/migration_archive.h"
#include "secure_storage/open_settlements.h"
#include "secure_storage/restore_activation.h"
#include "secure_storage/secret_service_store.h"
#include "secure_storage/secret_wipe.h"
#include "secure_storage/workspace_key_selection.h"
#include "secure_storage/workspace_manifest.h"
#include "workspace_access/workspace_paths.h"
#include "workspace_security.h"

namespace tessaron {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "app_lib::secure_storage::workspace_connection";

// Open workspace connections of the process per workspace folder. Its lock is only ever the innermost one.
struct LiveConnections {
  std::mutex mutex;
  std::map<std::string, int> count;
};

LiveConnections& live_connections() {
  static LiveConnections* live = new LiveConnections();  // outlives every connection, even at exit
  return *live;
}

// The connection's lookaside: with memory security on, every allocation the engine takes from the
// allocator is locked into memory and unlocked again, while lookaside slots come from one buffer allocated
// (and locked) once. The default 123 slots are taken by a warm statement cache; this room holds the
// working set of a search or a listing beside it.
constexpr int kLookasideSlotSize = 1200;
constexpr int kLookasideSlots = 2000;

// A further connection to the same database, keyed and configured alike: the checkpointer, which copies
// the log outside the connection's lock, and the upkeep connection, which merges the span index's segments
// outside it. None (the connection then does that work itself) when it cannot be opened and keyed.
db::Connection open_second_connection(const fs::path& database, std::string_view key, const std::string& role) {
  auto opened = db::Connection::open(database, db::OpenMode::MustExist);
  if (!opened) {
    log_warn(kLogTarget, "The workspace " + role + " could not be opened: " + opened.error());
    return {};
  }
  db::Connection second = std::move(opened).value();
  if (auto unlocked = unlock_database(second, key); !unlocked) {
    log_warn(kLogTarget, "The workspace " + role + " could not be keyed: " + unlocked.error());
    return {};
  }
  if (auto probed = probe_workspace_key(second); !probed) {
    log_warn(kLogTarget, "The workspace " + role + " could not read the database");
    return {};
  }
  if (auto configured = second.execute_batch(kWorkspaceConnectionPragmas); !configured) {
    log_warn(kLogTarget, "The workspace " + role + " could not be configured: " + configured.error());
    return {};
  }
  return second;
}

// Steps of the first open after the window's approval has been checked and the cache lock taken. The
// database's files are moved or cleaned up only while no other connection of this process is open on it.
Result<WorkspaceConnectionHandle, StorageError> open_uncached(CredentialStore& store, const std::string& approved,
                                                              const std::string& key_path, bool shared_elsewhere) {
  auto resolved = canonicalize_path(key_path);
  if (!resolved) return fail("Unable to resolve workspace path: " + resolved.error());
  const std::string folder = std::move(resolved).value();
  if (!is_existing_directory(folder)) return fail(std::string("Workspace path must be a directory"));
  const fs::path database = fs::path(folder) / kWorkspaceDatabaseName;
  std::error_code created;
  fs::create_directories(database.parent_path(), created);
  if (created) return fail("Failed to create DB directory: " + os_error_text(created.value()));
  // A link or a FIFO planted under the database's name is refused before any step reads or moves it.
  if (auto plain = restrict_database_files(database); !plain) {
    return fail("Unable to open workspace database: " + plain.error());
  }

  // A restore take-over that stopped with the old database moved aside puts it back first, so that the key
  // is chosen for the database the folder holds.
  if (!shared_elsewhere) {
    if (auto rolled_back = roll_back_interrupted_restore(database); !rolled_back) {
      return fail(std::move(rolled_back).error());
    }
  }
  auto selected = select_workspace_key(store, folder);
  if (!selected) return fail(std::move(selected).error());
  std::string key = std::move(selected).value();
  SecretWiper wipe_key(key);

  if (auto resumed = resume_encryption_migration(database, key); !resumed) return fail(std::move(resumed).error());
  // A staging killed on the way left its draft; the drafts of live processes stay.
  for (const DraftKind& kind : kRestoreDraftKinds) remove_stale_drafts(folder, kind);
  if (shared_elsewhere) {
    if (database_path_exists(scheduled_restore_paths(database).marker)) {
      log_info(kLogTarget, "Another window holds this workspace open; its scheduled restore waits for the release");
    }
  } else if (auto restored = activate_scheduled_restore(database, key); !restored) {
    return fail(std::move(restored).error());
  }
  auto plaintext = inspect_database_header(database);
  if (!plaintext) return fail(std::move(plaintext).error());
  if (plaintext.value()) {
    if (auto encrypted = encrypt_plaintext_database(database, key); !encrypted) {
      return fail(std::move(encrypted).error());
    }
  }

  // The files that a restore or an encryption just moved into place are the owner's only too.
  if (auto restricted = restrict_database_files(database); !restricted) {
    return fail("Unable to open workspace database: " + restricted.error());
  }
  auto opened = db::Connection::open(database, db::OpenMode::CreateIfMissing);
  if (!opened) return fail("Unable to open workspace database: " + opened.error());
  db::Connection connection = std::move(opened).value();
  if (auto room = db::set_lookaside(connection, kLookasideSlotSize, kLookasideSlots); !room) {
    return fail("Failed to configure SQLite connection: " + room.error());
  }
  if (auto unlocked = unlock_database(connection, key); !unlocked) return fail(std::move(unlocked).error());
  if (auto probed = probe_workspace_key(connection); !probed) return fail(std::move(probed).error());
  if (auto busy = connection.set_busy_timeout(db::kBusyTimeoutMs); !busy) {
    return fail("Failed to set SQLite busy timeout: " + busy.error());
  }
  if (auto configured = connection.execute_batch(kWorkspaceConnectionPragmas); !configured) {
    return fail("Failed to configure SQLite connection: " + configured.error());
  }
  if (auto cached = connection.execute_batch(kWorkspaceCachePragma); !cached) {
    return fail("Failed to configure SQLite connection: " + cached.error());
  }
  auto manifest = require_workspace_manifest(approved);
  if (!manifest) return fail(std::move(manifest).error());
  const auto take_archive = [&key](db::Connection& migrating, std::string_view workspace_uuid) {
    return take_migration_archive(migrating, workspace_uuid, key);
  };
  // A long rebuild tells its progress in the log.
  static const bool progress_logged = (db::migrations::set_migration_progress_sink([](std::string_view message) {
    log_info(kLogTarget, message);
  }), true);
  (void)progress_logged;
  if (auto migrated =
          db::migrations::run_schema_migrations(connection, manifest.value().workspace_uuid, take_archive);
      !migrated) {
    return fail(std::move(migrated).error());
  }
  if (shared_elsewhere) {
    if (has_encryption_leftovers(database)) {
      log_info(kLogTarget, "Another window holds this workspace open; the check after its encryption waits for the release");
    }
  } else if (auto finished = finish_encryption_migration(fs::path(approved) / kWorkspaceDatabaseName, connection);
             !finished) {
    return fail(std::move(finished).error());
  }
  run_open_settlements(folder, connection);
  return std::make_shared<WorkspaceConnection>(std::move(connection), key_path,
                                               open_second_connection(database, key, "checkpointer"),
                                               open_second_connection(database, key, "upkeep connection"));
}

}  // namespace

WorkspaceConnection::Lock::Lock(WorkspaceConnection& owner, std::unique_lock<std::mutex> guard)
    : owner_(&owner), guard_(std::move(guard)), exceptions_at_start_(std::uncaught_exceptions()) {}

WorkspaceConnection::Lock::~Lock() {
  if (!guard_.owns_lock()) return;
  if (std::uncaught_exceptions() > exceptions_at_start_) {
    owner_->broken_.store(true);
    return;
  }
  guard_.unlock();
  owner_->checkpoint_after_release();
}

WorkspaceConnection::WorkspaceConnection(db::Connection connection, std::string folder, db::Connection checkpointer,
                                         db::Connection upkeep)
    : connection_(std::move(connection)),
      folder_(std::move(folder)),
      upkeep_(std::move(upkeep)),
      checkpointer_(std::move(checkpointer)) {
  // The hook takes the place of the engine's automatic checkpoint in the commit.
  if (checkpointer_.is_open() && connection_.is_open()) {
    sqlite3_wal_hook(connection_.handle(), on_commit, this);
    if (upkeep_.is_open()) {
      sqlite3_wal_hook(upkeep_.handle(), on_commit, this);
      sqlite3_busy_handler(connection_.handle(), on_busy, this);
    }
    checkpoint_thread_ = std::thread([this] { run_checkpointer(); });
  }
  LiveConnections& live = live_connections();
  std::lock_guard<std::mutex> guard(live.mutex);
  ++live.count[folder_];
}

int WorkspaceConnection::on_busy(void* self, int count) {
  auto* owner = static_cast<WorkspaceConnection*>(self);
  if (owner->upkeep_working_.load()) sqlite3_interrupt(owner->upkeep_.handle());
  // The engine's own waits (milliseconds) and their sums, then 100 ms each until the time-out.
  static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  static constexpr int kPrior[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
  constexpr int kLast = 11;
  int delay = kDelays[std::min(count, kLast)];
  const int prior = count <= kLast ? kPrior[count] : kPrior[kLast] + delay * (count - kLast);
  if (prior + delay > db::kBusyTimeoutMs) {
    delay = db::kBusyTimeoutMs - prior;
    if (delay <= 0) return 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  return 1;
}

int WorkspaceConnection::on_commit(void* self, sqlite3*, const char*, int frames) {
  static_cast<WorkspaceConnection*>(self)->log_frames_.store(frames);
  return SQLITE_OK;
}

void WorkspaceConnection::checkpoint_after_release() {
  if (!checkpoint_thread_.joinable()) return;
  const int frames = log_frames_.load();
  const int backfilled = backfilled_.load();
  // A log that started again from its beginning has fewer frames than the last checkpoint copied.
  if (frames - (frames < backfilled ? 0 : backfilled) < kCheckpointFrames) return;
  {
    std::lock_guard<std::mutex> guard(checkpoint_mutex_);
    checkpoint_asked_ = true;
  }
  checkpoint_wake_.notify_all();
}

void WorkspaceConnection::run_checkpointer() {
  std::unique_lock<std::mutex> held(checkpoint_mutex_);
  for (;;) {
    checkpoint_wake_.wait(held, [this] { return checkpoint_asked_ || closing_; });
    if (closing_) return;
    checkpoint_asked_ = false;
    checkpointing_ = true;
    const std::function<void()> probe = checkpoint_probe_;
    held.unlock();
    if (probe) probe();
    int in_log = 0;
    int copied = 0;
    // Passive: copies what no reader still needs, never waits for a reader or the writer.
    if (sqlite3_wal_checkpoint_v2(checkpointer_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &in_log, &copied) ==
        SQLITE_OK) {
      backfilled_.store(copied);
    }
    held.lock();
    checkpointing_ = false;
    checkpoint_wake_.notify_all();
  }
}

void WorkspaceConnection::settle_checkpoints() {
  std::unique_lock<std::mutex> held(checkpoint_mutex_);
  checkpoint_wake_.wait(held, [this] { return !checkpoint_asked_ && !checkpointing_; });
}

void WorkspaceConnection::on_checkpoint_for_test(std::function<void()> probe) {
  std::lock_guard<std::mutex> guard(checkpoint_mutex_);
  checkpoint_probe_ = std::move(probe);
}

WorkspaceConnection::~WorkspaceConnection() {
  if (checkpoint_thread_.joinable()) {
    {
      std::lock_guard<std::mutex> guard(checkpoint_mutex_);
      closing_ = true;
    }
    checkpoint_wake_.notify_all();
    checkpoint_thread_.join();
  }
  connection_.close();
  upkeep_.close();
  checkpointer_.close();
  LiveConnections& live = live_connections();
  std::lock_guard<std::mutex> guard(live.mutex);
  const auto it = live.count.find(folder_);
  if (it != live.count.end() && --it->second <= 0) live.count.erase(it);
}

Result<WorkspaceConnection::Lock, std::string> WorkspaceConnection::lock() {
  if (broken_.load()) return fail(std::string(kBrokenLockText));
  std::unique_lock<std::mutex> guard(mutex_);
  if (broken_.load()) return fail(std::string(kBrokenLockText));
  return Lock(*this, std::move(guard));
}

bool workspace_connection_is_live(const std::string& folder) {
  LiveConnections& live = live_connections();
  std::lock_guard<std::mutex> guard(live.mutex);
  return live.count.count(folder) != 0;
}

Result<WorkspaceConnectionHandle, StorageError> open_workspace_connection(NativeState& state,
                                                                          CredentialStore& store,
                                                                          const std::string& window_label,
                                                                          const std::string& workspace_path) {
  auto approved = authorize_workspace_path(*state.authorizations, window_label, workspace_path);
  if (!approved) return fail(std::move(approved).error());
  const std::pair<std::string, std::string> key{window_label, path_text(approved.value())};

  auto opened = state.connections.with([&](auto& cache) -> Result<WorkspaceConnectionHandle, StorageError> {
    if (const auto hit = cache.find(key); hit != cache.end()) return hit->second;
    // Every cached connection is counted as live, as is a handle a command still holds after its entry went.
    const bool shared_elsewhere = workspace_connection_is_live(key.second);
    auto fresh = open_uncached(store, approved.value(), key.second, shared_elsewhere);
    if (!fresh) return fresh;
    cache[key] = fresh.value();
    return fresh;
  });
  if (!opened) return fail(std::move(opened).error());
  return std::move(opened).value();
}

Result<WorkspaceConnectionHandle, StorageError> open_workspace_connection(NativeState& state,
                                                                          const std::string& window_label,
                                                                          const std::string& workspace_path) {
  return open_workspace_connection(state, system_credential_store(), window_label, workspace_path);
}

Status<std::string> WorkspaceConnection::upkeep(const std::function<Status<std::string>(db::Connection&)>& work) {
  if (!upkeep_.is_open()) {
    auto lock = this->lock();
    if (!lock) return fail("Database lock error: " + lock.error());
    return work(lock.value().connection());
  }
  Status<std::string> done = ok_unit();
  {
    std::lock_guard<std::mutex> held(upkeep_mutex_);
    upkeep_working_.store(true);
    done = work(upkeep_);
    upkeep_working_.store(false);
  }
  checkpoint_after_release();
  return done;
}

}  // namespace tessaron
