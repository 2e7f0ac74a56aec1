/*
 * Opens workspace databases through open_workspace_connection, with real database files in
 * temporary folders and a fake credential store that counts its calls. Each test starts from an
 * Opened, which approves a folder for the window "main", and then asks for connections by window
 * label. The handles are shared with a cache in the NativeState, so pointers, use counts and the
 * cache size tell a reused connection from a new one. A connection closes when its cache entry and
 * the last handle to it are both gone, and several tests depend on dropping them in that order.
 * Tests with a second thread order the steps with promises and bound the risky waits, so that a
 * deadlock shows as a failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "commands/db/database_maintenance.h"
#include "support/database_fixture.h"
#include "db/migrations/runner.h"
#include "support/fake_credential_store.h"
#include "native_state.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/key_vault.h"
#include "secure_storage/restore_activation.h"
#include "secure_storage/workspace_connection.h"
#include "secure_storage/workspace_manifest.h"
#include "support/temp_folder.h"
#include "workspace_security.h"

namespace tessaron {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Counts every call, so that a test can tell that an open did no credential-store work.
class CountingStore final : public CredentialStore {
 public:
  // Tests plant entries, erase them or set read errors here directly, which leaves the call count
  // alone.
  testing::FakeCredentialStore inner;
  int calls = 0;

  // The comma operator counts before it forwards, so a call that fails is counted as well. The
  // other overrides do the same.
  Status<std::string> open_entry(const std::string& name) override { return ++calls, inner.open_entry(name); }
  Result<std::optional<std::string>, std::string> read(const std::string& name) override {
    return ++calls, inner.read(name);
  }
  Status<std::string> write(const std::string& name, const std::string& secret) override {
    return ++calls, inner.write(name, secret);
  }
  Status<std::string> remove(const std::string& name) override { return ++calls, inner.remove(name); }
};

// Keep the order of the members: folder is made inside temp and database is built from folder, and
// initializers run in the order of declaration.
struct Opened {
  NativeState state{make_authorization_registry()};
  TempFolder temp;
  std::string folder = temp.make_folder("matter");
  fs::path database = fs::path(folder) / "ombra_matter.db";
  CountingStore store;

  // A constructor cannot use ASSERT, which returns from the function, so a refused approval is
  // reported here and the test goes on to fail at its first open.
  Opened() { EXPECT_TRUE(approve_workspace_for_window(state, "main", folder).ok()); }

  // The label has to be approved for the folder first. The fixture does so for "main" alone; a
  // test that wants a second window approves it itself.
  Result<WorkspaceConnectionHandle, StorageError> open(const std::string& label = "main") {
    return open_workspace_connection(state, store, label, folder);
  }
  // Reads the manifest from disk on each call and dereferences it unchecked, so call it only after
  // an open or a write has left a manifest in the folder.
  std::string uuid() const { return read_workspace_manifest(folder).value()->workspace_uuid; }
  // Finds the key the way the host does, by the UUID in the manifest. A missing entry makes at()
  // throw, which fails the test.
  std::string stored_key() const { return store.inner.entries.at(workspace_key_entry_name(uuid())); }
  // Counts the entries of all windows together. The value() needs a cache lock that is not broken.
  std::size_t cached() {
    return state.connections.with([](auto& map) { return map.size(); }).value();
  }
};

// Holds the connection's lock for this one query. A failed query comes back as text, so the
// caller's comparison fails and prints the reason.
std::string pragma_text(WorkspaceConnection& connection, const char* pragma) {
  auto lock = connection.lock();
  EXPECT_TRUE(lock.ok());
  auto value = db::query_text(lock.value().connection(), pragma);
  return value ? value.value() : "failed: " + value.error();
}

// Nothing is laid out beforehand, so the manifest, the key and the database all come from the
// open. The last check ties the two halves together: the UUID stored inside the database has to
// equal the one in the manifest.
TEST(WorkspaceConnection, AnEmptyFolderGetsAnIdentityAKeyAndAnEncryptedDatabaseAtTheCurrentVersion) {
  Opened w;
  auto handle = w.open();
  ASSERT_TRUE(handle.ok()) << handle.error().message;
  EXPECT_TRUE(is_valid_workspace_uuid(w.uuid()));
  EXPECT_TRUE(is_hex_key_text(w.stored_key()));
  EXPECT_FALSE(is_plaintext_file(w.database));
  EXPECT_TRUE(verify_encrypted_database(w.database, w.stored_key()).ok());
  auto lock = handle.value()->lock();
  ASSERT_TRUE(lock.ok());
  db::Connection& connection = lock.value().connection();
  EXPECT_EQ(db::query_int64(connection, "SELECT MAX(version) FROM schema_migrations").value(),
            db::migrations::current_schema_version());
  EXPECT_EQ(db::query_text(connection, "SELECT value FROM app_settings WHERE key = '__tessaron_workspace_uuid'")
                .value(),
            w.uuid());
}

TEST(WorkspaceConnection, ConfiguresTheConnection) {
  Opened w;
  auto handle = w.open();
  ASSERT_TRUE(handle.ok()) << handle.error().message;
  WorkspaceConnection& c = *handle.value();
  EXPECT_EQ(pragma_text(c, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma_text(c, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(pragma_text(c, "PRAGMA trusted_schema"), "0");
  EXPECT_EQ(pragma_text(c, "PRAGMA synchronous"), "1");
  EXPECT_EQ(pragma_text(c, "PRAGMA temp_store"), "2");
  // The engine's busy time-out gives way to the connection's own busy handler, which waits as long (below).
  EXPECT_EQ(pragma_text(c, "PRAGMA busy_timeout"), "0");
}

// A write that finds another connection's write transaction waits for it instead of failing at once.
TEST(WorkspaceConnection, AWriteWaitsForAnotherConnectionsWriteTransaction) {
  // Two windows give two connections with separate locks, so the threads meet at SQLite's write
  // lock and not at the lock of one connection.
  Opened w;
  ASSERT_TRUE(approve_workspace_for_window(w.state, "other", w.folder).ok());
  auto main = w.open("main");
  auto other = w.open("other");
  ASSERT_TRUE(main.ok() && other.ok());
  auto held = other.value()->lock();
  ASSERT_TRUE(held.ok());
  // BEGIN IMMEDIATE takes the write lock at once and keeps it until the COMMIT below. A plain
  // BEGIN would take it only at the first write.
  ASSERT_TRUE(held.value().connection().execute_batch("BEGIN IMMEDIATE; CREATE TABLE first_write (x);").ok());
  std::promise<void> waiting;
  auto written = std::async(std::launch::async, [&] {
    auto lock = main.value()->lock();
    // Set once the lock call has returned, whether it worked or not, so the main thread is never
    // left waiting for it.
    waiting.set_value();
    return lock.ok() ? lock.value().connection().execute_batch("CREATE TABLE second_write (x);")
                     : Status<std::string>(fail(lock.error()));
  });
  waiting.get_future().wait();
  // The promise fires just before the statement, so this pause gives the write time to run into
  // the open transaction.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(held.value().connection().execute_batch("COMMIT;").ok());
  // A guard against a hang, not a measure of speed.
  ASSERT_EQ(written.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto done = written.get();
  EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error());
}

TEST(WorkspaceConnection, ACacheHitAnswersTheSameConnectionWithoutFileOrStoreWork) {
  Opened w;
  auto first = w.open();
  ASSERT_TRUE(first.ok()) << first.error().message;
  // The first open did use the store, so the test compares with this count and not with zero.
  const int calls = w.store.calls;
  // Whatever lies in the folder now is not looked at: a broken manifest, a staged restore, a missing key.
  std::ofstream(fs::path(w.folder) / kWorkspaceManifestName, std::ios::trunc) << "{broken";
  // The marker is looked for again at the end: if it is still there, the second open did not take
  // the restore up.
  std::ofstream(scheduled_restore_paths(w.database).marker) << "ready";
  w.store.inner.entries.clear();
  w.store.inner.read_error = "must not be read";

  auto second = w.open();
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(second.value().get(), first.value().get());
  EXPECT_EQ(w.store.calls, calls);
  EXPECT_TRUE(fs::exists(scheduled_restore_paths(w.database).marker));
  EXPECT_EQ(first.value().use_count(), 3) << "the cache and two callers";
}

// Both labels name the same folder, so the two cache entries show that a connection belongs to a
// window and is not shared between windows.
TEST(WorkspaceConnection, TheSecondWindowGetsAConnectionOfItsOwn) {
  Opened w;
  ASSERT_TRUE(approve_workspace_for_window(w.state, "other", w.folder).ok());
  auto main = w.open("main");
  auto other = w.open("other");
  ASSERT_TRUE(main.ok() && other.ok());
  EXPECT_NE(main.value().get(), other.value().get());
  EXPECT_EQ(w.cached(), 2u);
}

// The broken cache lock makes the order of the checks visible. The unapproved label still gets the
// approval error, so approval is checked first; the approved one gets as far as the lock and fails
// there. Neither reaches the store or creates a database.
TEST(WorkspaceConnection, AnUnapprovedRequestFailsBeforeTheCacheIsLocked) {
  Opened w;
  w.state.connections.break_lock_for_test();
  auto other = w.open("other");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(storage_error_text(other.error()), kWorkspaceNotApproved);
  auto main = w.open("main");
  ASSERT_FALSE(main.ok());
  EXPECT_EQ(storage_error_text(main.error()),
            "Failed to lock connection cache: poisoned lock: another task failed inside");
  EXPECT_EQ(w.store.calls, 0);
  EXPECT_FALSE(fs::exists(w.database));
}

TEST(WorkspaceConnection, APlaintextDatabaseIsEncryptedUnderANewIdentityAndKeepsItsRows) {
  Opened w;
  // Without a key make_database writes a plaintext file. There is no manifest either, so the open
  // has to make the identity and the key before it can encrypt.
  make_database(w.database, std::nullopt, {"kept one", "kept two"});
  auto handle = w.open();
  ASSERT_TRUE(handle.ok()) << handle.error().message;
  EXPECT_FALSE(is_plaintext_file(w.database));
  for (const char* leftover : {"ombra_matter.plaintext-backup.db", ".tessaron-db-migration",
                               "ombra_matter.encrypted-migration.db"}) {
    EXPECT_FALSE(fs::exists(fs::path(w.folder) / leftover)) << leftover << " is cleared after the check";
  }
  auto lock = handle.value()->lock();
  ASSERT_TRUE(lock.ok());
  EXPECT_EQ(db::query_int64(lock.value().connection(), "SELECT COUNT(*) FROM items").value(), 2);
}

TEST(WorkspaceConnection, AFifoOrALinkAsTheDatabaseIsRefusedWithoutBlockingAndItsTargetLeftAlone) {
  alarm(60);  // a FIFO that blocks the open would otherwise hang the test instead of failing it
  for (const bool fifo : {true, false}) {
    Opened w;
    TempFolder outside;
    const std::string target = outside.make_file("elsewhere.db", "not a database of this workspace");
    // The mode is wider than the 0600 that an open gives its database, so a chmod that followed
    // the link would show in the check below.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    if (fifo) {
      ASSERT_EQ(::mkfifo(w.database.c_str(), 0600), 0);
    } else {
      fs::create_symlink(target, w.database);
    }
    auto handle = w.open();
    ASSERT_FALSE(handle.ok());
    EXPECT_EQ(handle.error().message, fifo ? "Unable to open workspace database: ombra_matter.db is not a regular file"
                                           : "Unable to open workspace database: ombra_matter.db is a symbolic link");
    EXPECT_EQ(w.cached(), 0u);
    EXPECT_EQ(w.store.calls, 0) << "refused before any key work";
    EXPECT_EQ(permission_bits(target), 0644u);
    EXPECT_EQ(read_file(target), "not a database of this workspace");
  }
  // Cancels the alarm, which would otherwise kill a later test in the same process.
  alarm(0);
}

// The handle of the first open is a temporary, so clearing the cache closes the connection.
// Without that the second open would be a cache hit and would not look at the file's mode.
TEST(WorkspaceConnection, TheDatabaseIsTheOwnersOnly) {
  Opened w;
  ASSERT_TRUE(w.open().ok());
  (void)w.state.connections.with([](auto& map) { map.clear(); });
  ASSERT_EQ(::chmod(w.database.c_str(), 0644), 0);
  ASSERT_TRUE(w.open().ok());
  EXPECT_EQ(permission_bits(w.database), 0600u);
}

TEST(WorkspaceConnection, AWrongKeyAsksForRecoveryAndIsNotCached) {
  Opened w;
  const std::string uuid = generate_workspace_uuid();
  ASSERT_TRUE(write_workspace_manifest(w.folder, uuid).ok());
  // The manifest and its entry are both in order, but the entry holds another key than the one the
  // database is encrypted with.
  w.store.inner.entries[workspace_key_entry_name(uuid)] = kOtherKey;
  make_database(w.database, kKey, {"row"});
  // The second attempt shows that the failure left nothing behind: it gets the same error again,
  // not a connection cached half open.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto handle = w.open();
    ASSERT_FALSE(handle.ok());
    EXPECT_EQ(storage_error_text(handle.error()), "RECOVERY_REQUIRED: The workspace key cannot decrypt this database");
    EXPECT_EQ(w.cached(), 0u);
    EXPECT_FALSE(workspace_connection_is_live(w.folder));
  }
}

// There is no manifest, so the key can only come from the entry named after the folder.
// stored_key() then looks under the UUID of the manifest that the open wrote.
TEST(WorkspaceConnection, TheLegacyKeyIsMovedUnderANewIdentityAndTheOldEntryKept) {
  Opened w;
  make_database(w.database, kKey, {"row"});
  const std::string legacy = legacy_key_entry_name(w.folder);
  w.store.inner.entries[legacy] = kKey;
  auto handle = w.open();
  ASSERT_TRUE(handle.ok()) << handle.error().message;
  EXPECT_EQ(w.stored_key(), kKey);
  EXPECT_EQ(w.store.inner.entries.at(legacy), kKey);
}

TEST(WorkspaceConnection, ARestoreWaitsWhileAnotherWindowHoldsTheWorkspaceOpen) {
  Opened w;
  ASSERT_TRUE(approve_workspace_for_window(w.state, "other", w.folder).ok());
  auto main = w.open("main");
  ASSERT_TRUE(main.ok()) << main.error().message;
  const auto paths = scheduled_restore_paths(w.database);
  // The copy is encrypted with the workspace's present key, and its single row lets the last query
  // tell it from the database it replaces.
  make_database(paths.restore_copy, w.stored_key(), {"restored"});
  std::ofstream(paths.marker) << "ready";
  // A file moved over the database would bring another inode number, so comparing the inodes shows
  // a replacement even if the contents were alike.
  struct stat before {};
  ASSERT_EQ(::stat(w.database.c_str(), &before), 0);

  auto other = w.open("other");
  ASSERT_TRUE(other.ok()) << other.error().message;
  struct stat after {};
  ASSERT_EQ(::stat(w.database.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the open database file was not replaced";
  EXPECT_TRUE(fs::exists(paths.marker));

  // A handle that a command still holds counts as well, after its cache entry is gone.
  ASSERT_TRUE(clear_connection_cache(w.state.connections, "main", w.folder).ok());
  // The cache is empty now, but main and other still hold their connections, so the next open
  // finds the workspace live and must leave the restore alone.
  ASSERT_TRUE(clear_connection_cache(w.state.connections, "other", w.folder).ok());
  EXPECT_EQ(w.cached(), 0u);
  auto held = w.open("main");
  ASSERT_TRUE(held.ok()) << held.error().message;
  EXPECT_TRUE(fs::exists(paths.marker));

  // Once every connection is gone, the next open takes the restore over.
  ASSERT_TRUE(clear_connection_cache(w.state.connections, "main", w.folder).ok());
  // All three handles have to go. One left over would keep the workspace live, and the restore
  // would wait again.
  main.value().reset();
  other.value().reset();
  held.value().reset();
  EXPECT_FALSE(workspace_connection_is_live(w.folder));
  auto reopened = w.open("main");
  ASSERT_TRUE(reopened.ok()) << reopened.error().message;
  EXPECT_FALSE(fs::exists(paths.marker));
  auto lock = reopened.value()->lock();
  ASSERT_TRUE(lock.ok());
  EXPECT_EQ(db::query_text(lock.value().connection(), "SELECT label FROM items").value(), "restored");
}

TEST(WorkspaceConnection, ClearingTheCacheKeepsAHeldConnectionOpenAndTheNextRequestOpensAgain) {
  Opened w;
  auto first = w.open();
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(clear_connection_cache(w.state.connections, "main", w.folder).ok());
  // Only the caller's share is left, so the cache gave up its own without closing the connection.
  EXPECT_EQ(first.value().use_count(), 1);
  EXPECT_EQ(pragma_text(*first.value(), "PRAGMA journal_mode"), "wal");
  auto second = w.open();
  ASSERT_TRUE(second.ok()) << second.error().message;
  // The first connection is still held, so its address cannot have been used again and a different
  // pointer does mean a new connection.
  EXPECT_NE(second.value().get(), first.value().get());
}

TEST(WorkspaceConnection, ABrokenConnectionLockStaysBroken) {
  Opened w;
  auto handle = w.open();
  ASSERT_TRUE(handle.ok()) << handle.error().message;
  try {
    auto lock = handle.value()->lock();
    ASSERT_TRUE(lock.ok());
    // The exception has to pass through the guard's scope. A guard that is given back in the
    // normal way leaves the lock usable, as the other tests show by locking repeatedly.
    throw std::runtime_error("task failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  auto again = handle.value()->lock();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

// A commit that takes the log past the checkpoint's size leaves the database file as it was while the lock
// is held; once the lock is given back the log is copied into it, by the connection's checkpointer.
TEST(WorkspaceConnection, TheLogIsCopiedIntoTheDatabaseAfterTheLockIsGivenBackNotInTheCommit) {
  Opened w;
  auto handle = w.open();
  ASSERT_TRUE(handle.ok()) << handle.error().message;
  WorkspaceConnection& c = *handle.value();
  {
    auto lock = c.lock();
    ASSERT_TRUE(lock.ok());
    // The table is made in a lock scope of its own, before the file is measured, so that the size
    // below is compared across the bulk insert alone.
    ASSERT_TRUE(lock.value().connection().execute_batch("CREATE TABLE bulk (x BLOB)").ok());
  }
  const auto before = fs::file_size(w.database);
  // Half as many rows again as the checkpoint's frames. At a page size of 4096 bytes each row of
  // 4000 takes at least a page, so a limit of 1000 frames would get 1500 rows and the log would
  // pass it.
  constexpr int kRows = WorkspaceConnection::kCheckpointFrames * 3 / 2;
  {
    auto lock = c.lock();
    ASSERT_TRUE(lock.ok());
    ASSERT_TRUE(lock.value()
                    .connection()
                    .execute_batch("BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                   std::to_string(kRows) +
                                   ") INSERT INTO bulk SELECT randomblob(4000) FROM n; COMMIT;")
                    .ok());
    EXPECT_EQ(fs::file_size(w.database), before) << "the commit checkpointed while the lock was held";
  }
  // Waits for the checkpointer, which works after the lock is given back. Measuring without this
  // wait would race with the copying.
  c.settle_checkpoints();
  // The random blobs alone make up this much, so a log copied only in part does not pass.
  EXPECT_GE(fs::file_size(w.database), before + std::uintmax_t{kRows} * 4000);
}

// The checkpoint after a large commit runs on the checkpointer's own thread: the thread that gave the lock
// back goes on, and takes the lock again, while the checkpoint has not even begun (it is held at its start
// until this thread lets it go; a checkpoint on this thread is let through at once and fails the test).
TEST(WorkspaceConnection, TheThreadThatGivesTheLockBackDoesNotWaitForTheCheckpoint) {
  Opened w;
  auto handle = w.open();
  ASSERT_TRUE(handle.ok()) << handle.error().message;
  WorkspaceConnection& c = *handle.value();
  std::promise<std::thread::id> started;
  std::promise<void> go_on;
  // A shared_future can be copied into the hook, whereas a plain future would make the lambda
  // move-only.
  std::shared_future<void> going_on = go_on.get_future().share();
  const std::thread::id self = std::this_thread::get_id();
  c.on_checkpoint_for_test([&started, going_on, self] {
    started.set_value(std::this_thread::get_id());
    if (std::this_thread::get_id() != self) going_on.wait();
  });
  constexpr int kRows = WorkspaceConnection::kCheckpointFrames * 3 / 2;
  {
    auto lock = c.lock();
    ASSERT_TRUE(lock.ok());
    // The insert has no BEGIN around it, so it commits by itself as one large transaction when the
    // statement ends.
    ASSERT_TRUE(lock.value()
                    .connection()
                    .execute_batch("CREATE TABLE bulk (x BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                   "FROM n WHERE i < " +
                                   std::to_string(kRows) + ") INSERT INTO bulk SELECT randomblob(4000) FROM n;")
                    .ok());
  }
  // Blocks until a checkpoint has reached the hook. From here until go_on is set the checkpointer
  // stands still.
  const std::thread::id checkpointer = started.get_future().get();
  EXPECT_NE(checkpointer, std::this_thread::get_id());
  {
    auto again = c.lock();
    ASSERT_TRUE(again.ok());
    // Taking the lock and reading all the rows while the checkpoint is parked shows that neither
    // needs it to finish.
    EXPECT_EQ(db::query_int64(again.value().connection(), "SELECT count(*) FROM bulk").value(), kRows);
  }
  // Take the hook away before letting the checkpoint go: started can be set only once, and a later
  // checkpoint that called the hook would make set_value throw.
  c.on_checkpoint_for_test({});
  go_on.set_value();
  c.settle_checkpoints();
}

// The upkeep's work runs while the connection's lock is held elsewhere, on a connection of its own keyed for
// the same database, and what it commits the connection reads.
TEST(WorkspaceConnection, UpkeepWorkRunsOnAKeyedConnectionOfItsOwnWhileTheLockIsHeld) {
  Opened w;
  auto handle = w.open();
  ASSERT_TRUE(handle.ok()) << handle.error().message;
  WorkspaceConnection& c = *handle.value();
  auto held = c.lock();
  ASSERT_TRUE(held.ok());
  // Kept in an optional so that the test can give the lock back in the middle of the scope.
  std::optional<WorkspaceConnection::Lock> lock(std::move(held).value());
  sqlite3* const window = lock->connection().handle();
  sqlite3* used = nullptr;
  auto upkept = std::async(std::launch::async, [&] {
    return c.upkeep([&](db::Connection& upkeep) {
      // Written on the other thread and read here only after upkept.get(), which orders the two
      // accesses.
      used = upkeep.handle();
      return upkeep.execute_batch("CREATE TABLE upkept (x); INSERT INTO upkept SELECT count(*) FROM matters;");
    });
  });
  // A guard against a hang, not a measure of speed.
  const std::future_status status = upkept.wait_for(std::chrono::seconds(60));
  // Give the lock back before asserting. If the upkeep did wait for it, a failed ASSERT would
  // return with the lock held, and the destructor of the std::async future would block for good.
  lock.reset();
  ASSERT_EQ(status, std::future_status::ready);
  auto done = upkept.get();
  EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error());
  EXPECT_NE(used, window);
  auto again = c.lock();
  ASSERT_TRUE(again.ok());
  // SELECT count(*) gives exactly one row even when matters is empty, so the expected count is 1
  // whatever the database holds.
  EXPECT_EQ(db::query_int64(again.value().connection(), "SELECT count(*) FROM upkept").value(), 1);
}

// A write of the connection that finds the upkeep in a write transaction cuts the upkeep's statement off:
// the write goes through, the upkeep's work fails as interrupted and leaves nothing of its transaction.
TEST(WorkspaceConnection, AWriteOfTheConnectionCutsOffTheUpkeepsTransaction) {
  Opened w;
  auto handle = w.open();
  ASSERT_TRUE(handle.ok()) << handle.error().message;
  WorkspaceConnection& c = *handle.value();
  std::promise<void> writing;
  auto upkept = std::async(std::launch::async, [&] {
    return c.upkeep([&](db::Connection& upkeep) -> Status<std::string> {
      if (auto begun = upkeep.execute_batch("BEGIN IMMEDIATE; CREATE TABLE long_upkeep (x);"); !begun) return begun;
      // Set only after the CREATE TABLE, so the upkeep surely holds the write transaction when the
      // other thread starts its write.
      writing.set_value();
      // Far longer than the busy time-out of the write below.
      auto done = upkeep.execute_batch(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000000) "
          "INSERT INTO long_upkeep SELECT i FROM n; COMMIT;");
      // SQLite may already have rolled the transaction back when it interrupted the insert. The
      // ROLLBACK then fails, which does not matter; the error to return is that of the insert.
      if (!done) (void)upkeep.execute_batch("ROLLBACK");
      return done;
    });
  });
  writing.get_future().wait();
  {
    auto lock = c.lock();
    ASSERT_TRUE(lock.ok());
    auto written = lock.value().connection().execute_batch("CREATE TABLE window_write (x);");
    EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error());
  }
  // A guard against a hang, not a measure of speed.
  ASSERT_EQ(upkept.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  auto done = upkept.get();
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().find("interrupt"), std::string::npos) << done.error();
  auto lock = c.lock();
  ASSERT_TRUE(lock.ok());
  // The write succeeded, so a count of 1 means window_write alone. A count of 2 would mean that
  // the interrupted transaction had left its table behind.
  EXPECT_EQ(db::query_int64(lock.value().connection(),
                            "SELECT count(*) FROM sqlite_master WHERE name IN ('window_write', 'long_upkeep')")
                .value(),
            1);
}

// The handle from open() is dropped at once, which leaves the cache as the only owner. Removing
// the entry therefore closes the connection, and the workspace stops being live.
TEST(WorkspaceConnection, DestroyingTheWindowOrApprovingAnotherFolderClosesItsConnection) {
  for (const bool destroyed : {true, false}) {
    SCOPED_TRACE(destroyed ? "window destroyed" : "another folder approved");
    Opened w;
    ASSERT_TRUE(w.open().ok());
    EXPECT_TRUE(workspace_connection_is_live(w.folder));
    if (destroyed) {
      ASSERT_TRUE(revoke_window_state(w.state, "main").ok());
    } else {
      ASSERT_TRUE(approve_workspace_for_window(w.state, "main", w.temp.make_folder("next")).ok());
    }
    EXPECT_EQ(w.cached(), 0u);
    EXPECT_FALSE(workspace_connection_is_live(w.folder));
  }
}

}  // namespace
}  // namespace tessaron
