/*
 * Runs the commands that open a workspace database, check its integrity and report its encryption
 * status, and pins their results, error texts and JSON. The fixture approves a temporary folder
 * for the window "main" and pairs it with a fake credential store, so a test decides beforehand
 * which manifest, key entry and database file the command will meet. Opening and checking share
 * one connection cached in the native state, which lets a test prepare rows or break the lock on
 * the very connection that the check will use. The status query must answer from the files and the
 * store alone, without caching a connection or creating a file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/db/database_maintenance.h"
#include "support/database_fixture.h"
#include "db/migrations/runner.h"
#include "support/fake_credential_store.h"
#include "native_state.h"
#include "secure_storage/key_vault.h"
#include "secure_storage/workspace_connection.h"
#include "secure_storage/workspace_manifest.h"
#include "support/temp_folder.h"
#include "workspace_security.h"

namespace tessaron {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A fresh workspace folder with neither a manifest nor a key nor a database in it. The member
// order matters: `folder` is made inside `temp` and `database` is built from `folder`, and members
// are initialised in the order of their declaration.
struct Workspace {
  NativeState state{make_authorization_registry()};
  TempFolder temp;
  std::string folder = temp.make_folder("matter");
  fs::path database = fs::path(folder) / "ombra_matter.db";
  testing::FakeCredentialStore store;

  // The commands refuse a folder that is not approved for the window, so approval comes before
  // anything else. EXPECT is used because a fatal ASSERT returns from its function, which a
  // constructor does not allow.
  Workspace() { EXPECT_TRUE(approve_workspace_for_window(state, "main", folder).ok()); }

  Result<DatabaseIntegrityReport, std::string> check() {
    return check_database_integrity(state, store, "main", folder);
  }
  Result<WorkspaceEncryptionStatus, NativeError> status() {
    return get_workspace_encryption_status(state, store, "main", folder);
  }
  // Runs statements on the window's cached connection.
  void on_connection(const char* sql) {
    // The first call creates and caches the connection, and later commands for the same window and
    // folder reuse it. An ASSERT that fails here leaves only this helper; the calling test goes
    // on.
    auto handle = open_workspace_connection(state, store, "main", folder);
    ASSERT_TRUE(handle.ok()) << handle.error().message;
    // The lock is released when the helper returns, so the following check() can take it.
    auto lock = handle.value()->lock();
    ASSERT_TRUE(lock.ok());
    ASSERT_TRUE(lock.value().connection().execute_batch(sql).ok()) << sql;
  }
  // A manifest, and the key stored under its UUID when given.
  void identity(const std::optional<std::string>& key) {
    // Each call makes a new UUID, and the key entry is named after it. With nullopt the manifest
    // exists but its key entry does not, which is the state of a workspace whose key was lost.
    const std::string uuid = generate_workspace_uuid();
    ASSERT_TRUE(write_workspace_manifest(folder, uuid).ok());
    if (key) store.entries[workspace_key_entry_name(uuid)] = *key;
  }
};

TEST(InitializeDatabase, OpensOnceAndAnswersTheFixedText) {
  Workspace w;
  auto first = initialize_database(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), "Database initialized successfully");
  EXPECT_TRUE(fs::exists(w.database));
  EXPECT_TRUE(fs::exists(fs::path(w.folder) / kWorkspaceManifestName));
  // An unchanged write count after the second call shows that no key was generated or stored
  // again.
  const int writes = w.store.writes;
  // From here on a read of the store answers with this error, so the second call can succeed only
  // by using the connection that the first call left in the state.
  w.store.read_error = "the cached connection needs no key";
  auto second = initialize_database(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(w.store.writes, writes);
}

TEST(DatabaseMaintenance, AnUnapprovedPathIsRefusedByEveryCommand) {
  Workspace w;
  TempFolder elsewhere;
  EXPECT_EQ(initialize_database(w.state, w.store, "main", elsewhere.path()).error(), kWorkspaceNotApproved);
  EXPECT_EQ(check_database_integrity(w.state, w.store, "main", elsewhere.path()).error(), kWorkspaceNotApproved);
  // The first two commands answer with a plain string, this one with a structured error. The same
  // refusal text therefore has to be looked for under details.message.
  auto status = get_workspace_encryption_status(w.state, w.store, "main", elsewhere.path());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(native_error_to_json(status.error()),
            Json::parse(R"({"version":1,"code":"NATIVE_COMMAND_FAILED","details":{"message":")" +
                        std::string(kWorkspaceNotApproved) + "\"}}"));
}

TEST(CheckDatabaseIntegrity, ASoundDatabaseIsHealthy) {
  Workspace w;
  auto report = w.check();
  ASSERT_TRUE(report.ok()) << report.error();
  // The latest migration and the number of migrations are both compared with this one value, which
  // holds as long as migrations are numbered from 1 without gaps.
  const auto version = db::migrations::current_schema_version();
  EXPECT_TRUE(report.value().healthy);
  EXPECT_EQ(report.value().quick_check, "ok");
  EXPECT_TRUE(report.value().foreign_key_violations.empty());
  EXPECT_EQ(report.value().latest_migration, version);
  EXPECT_EQ(report.value().migration_count, version);
  // Every ordinary table, the full-text index and its own tables included.
  auto connection = open_test_database(w.database, w.store.entries.begin()->second);
  // The expected count is taken over a second connection, opened with the key that the first open
  // stored, so the report is not compared with itself. The lower bound of 20 below keeps the
  // comparison from passing on a nearly empty schema.
  const auto tables = db::query_int64(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
  ASSERT_TRUE(tables.ok()) << tables.error();
  EXPECT_GT(tables.value(), 20);
  EXPECT_EQ(report.value().table_count, tables.value());
  EXPECT_EQ(to_json(report.value()),
            Json::parse(R"({"healthy":true,"quickCheck":"ok","foreignKeyViolations":[],"migrationCount":)" +
                        std::to_string(version) + R"(,"latestMigration":)" + std::to_string(version) +
                        R"(,"tableCount":)" + std::to_string(tables.value()) + "}"));
}

TEST(CheckDatabaseIntegrity, AnOrphanedRowIsReported) {
  Workspace w;
  // Enforcement is switched off so that SQLite accepts a child row whose parent 42 does not exist.
  // Switching it on again does not examine rows already stored, so the orphan stays for the check
  // to find.
  w.on_connection(
      "PRAGMA foreign_keys = OFF;"
      "CREATE TABLE test_parent(id INTEGER PRIMARY KEY);"
      "CREATE TABLE test_child(id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES test_parent(id));"
      "INSERT INTO test_child(id, parent_id) VALUES (7, 42);"
      "PRAGMA foreign_keys = ON;");
  auto report = w.check();
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_FALSE(report.value().healthy);
  // The quick check looks at the structure of the file and not at foreign keys, so it still says
  // "ok" while `healthy` is false. In the JSON below, rowid is 7 because an INTEGER PRIMARY KEY is
  // the rowid, and fkid 0 is the first foreign key of test_child.
  EXPECT_EQ(report.value().quick_check, "ok");
  EXPECT_EQ(to_json(report.value())["foreignKeyViolations"],
            Json::parse(R"([{"table":"test_child","rowid":7,"parent":"test_parent","fkid":0}])"));
}

TEST(CheckDatabaseIntegrity, AViolationWithoutARowIdFailsTheWholeCheck) {
  Workspace w;
  // The same orphan as in the test before, but in a WITHOUT ROWID table, for which SQLite's
  // foreign key check gives NULL in place of a rowid. The command then fails as a whole instead of
  // answering with a shortened list of violations.
  w.on_connection(
      "PRAGMA foreign_keys = OFF;"
      "CREATE TABLE test_parent(id INTEGER PRIMARY KEY);"
      "CREATE TABLE test_child(id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES test_parent(id)) WITHOUT ROWID;"
      "INSERT INTO test_child(id, parent_id) VALUES (7, 42);"
      "PRAGMA foreign_keys = ON;");
  auto report = w.check();
  ASSERT_FALSE(report.ok());
  // A position of 0 from rfind with start 0 means that the text begins with this prefix. What
  // follows the prefix is left open.
  EXPECT_EQ(report.error().rfind("Foreign key check row failed: ", 0), 0u) << report.error();
}

TEST(CheckDatabaseIntegrity, ABrokenConnectionLockIsReported) {
  Workspace w;
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle.ok()) << handle.error().message;
  // The check takes the lock of this same cached connection, so breaking it here makes the check
  // meet a poisoned lock. The failure must come back as an error text, not as an unhealthy report.
  handle.value()->break_lock_for_test();
  auto report = w.check();
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "Database lock error: poisoned lock: another task failed inside");
}

TEST(CheckDatabaseIntegrity, AFailedOpenIsAnsweredWithItsText) {
  Workspace w;
  // A manifest without a key entry beside a database encrypted with kKey: the open cannot get a
  // key and must not generate a new one, since that could not read the existing data.
  w.identity(std::nullopt);
  make_database(w.database, kKey, {"row"});
  auto report = w.check();
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "RECOVERY_REQUIRED: The workspace is encrypted but its OS-protected key is unavailable");
}

// The web user interface tells a workspace that only its recovery key opens by this prefix alone.
TEST(DatabaseMaintenance, OnlyARecoveryFailureIsAnsweredWithTheRecoveryPrefix) {
  struct Case {
    StorageError error;
    const char* text;
  };
  // The second error is built without the prefix, so the expected text shows that
  // storage_error_text adds it for the recovery kind. An ordinary failure passes through word for
  // word.
  const Case cases[] = {
      {StorageError("Unable to open workspace database: disk I/O error"),
       "Unable to open workspace database: disk I/O error"},
      {recovery_required("The workspace key cannot decrypt this database"),
       "RECOVERY_REQUIRED: The workspace key cannot decrypt this database"},
  };
  for (const Case& c : cases) EXPECT_EQ(storage_error_text(c.error), c.text);
}

TEST(WorkspaceEncryptionStatus, Matrix) {
  // Short stands for a file of five bytes, fewer than the 16 that SQLite's plaintext header string
  // takes, so it cannot be recognised as plaintext and counts as encrypted.
  enum class File { Missing, Plain, Encrypted, Short };
  // The identity is what the manifest and the store hold together. LegacyOnly has a key under the
  // name derived from the folder and no manifest.
  enum class Identity { None, ManifestOnly, RightKey, WrongKey, LegacyOnly };
  struct Case {
    const char* name;
    File file;
    Identity identity;
    WorkspaceEncryptionStatus expected;  // encrypted, keyAvailable, unlockable, recoveryRequired
  };
  // The rows follow a few rules. A key counts as available when one is stored under the manifest's
  // UUID, whatever the database looks like; the database is unlockable only if it is encrypted and
  // that key opens it; recovery is required exactly when it is encrypted and not unlockable. With
  // another key the encrypted file thus gives true, true, false, true, while a plaintext file with
  // that key gives false, true, false, false.
  const std::vector<Case> cases = {
      {"no database, no identity", File::Missing, Identity::None, {false, false, false, false}},
      {"no database, key stored", File::Missing, Identity::RightKey, {false, true, false, false}},
      {"plaintext, no identity", File::Plain, Identity::None, {false, false, false, false}},
      {"plaintext, another key", File::Plain, Identity::WrongKey, {false, true, false, false}},
      {"encrypted, no manifest", File::Encrypted, Identity::None, {true, false, false, true}},
      {"encrypted, entry removed", File::Encrypted, Identity::ManifestOnly, {true, false, false, true}},
      {"encrypted, legacy entry only", File::Encrypted, Identity::LegacyOnly, {true, false, false, true}},
      {"encrypted, key that does not open it", File::Encrypted, Identity::WrongKey, {true, true, false, true}},
      {"encrypted, its key", File::Encrypted, Identity::RightKey, {true, true, true, false}},
      {"shorter than a header, key stored", File::Short, Identity::RightKey, {true, true, false, true}},
      {"shorter than a header, no key", File::Short, Identity::None, {true, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    if (c.identity == Identity::ManifestOnly) w.identity(std::nullopt);
    if (c.identity == Identity::RightKey) w.identity(kKey);
    if (c.identity == Identity::WrongKey) w.identity(kOtherKey);
    // This entry holds the right key, yet the expected answer is that no key is available: the
    // status does not count a legacy entry or move it to a new name.
    if (c.identity == Identity::LegacyOnly) w.store.entries[legacy_key_entry_name(w.folder)] = kKey;
    if (c.file == File::Plain) make_database(w.database, std::nullopt, {"row"});
    if (c.file == File::Encrypted) make_database(w.database, kKey, {"row"});
    // The stream is a temporary and is closed at the end of this statement, so the five bytes are
    // in the file before the status reads it.
    if (c.file == File::Short) std::ofstream(w.database, std::ios::binary) << "short";
    const auto files_before = file_names(w.folder);

    auto status = w.status();
    ASSERT_TRUE(status.ok()) << native_error_to_json(status.error()).dump();
    EXPECT_EQ(to_json(status.value()), to_json(c.expected));
    EXPECT_EQ(file_names(w.folder), files_before) << "nothing is created or migrated";
    // An empty connection map shows that testing the key did not leave an open connection behind
    // in the state.
    EXPECT_EQ(w.state.connections.with([](auto& map) { return map.size(); }).value(), 0u);
  }
}

TEST(WorkspaceEncryptionStatus, AnUnreadableManifestIsAFailureNotAMissingKey) {
  Workspace w;
  make_database(w.database, kKey, {"row"});
  // A manifest that exists but cannot be parsed gives an error. A manifest whose key entry is
  // missing is different: it gives a normal status with recoveryRequired set.
  std::ofstream(fs::path(w.folder) / kWorkspaceManifestName) << "{not json";
  auto status = w.status();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "NATIVE_COMMAND_FAILED");
  // The expected message comes from reading the same broken manifest directly, so the test
  // requires the reader's text to be passed on unchanged without fixing its wording here.
  EXPECT_EQ(status.error().details["message"], read_workspace_manifest(w.folder).error());
}

TEST(WorkspaceEncryptionStatus, MembersAreNamedForTheWebUserInterface) {
  // The dumped text is compared rather than parsed JSON, which pins the spelling of the names and
  // their order.
  EXPECT_EQ(to_json(WorkspaceEncryptionStatus{true, true, false, true}).dump(),
            R"({"encrypted":true,"keyAvailable":true,"unlockable":false,"recoveryRequired":true})");
}

}  // namespace
}  // namespace tessaron
