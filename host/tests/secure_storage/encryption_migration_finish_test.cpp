/*
 * Converts a plaintext database to an encrypted one, then runs the check that follows on a live
 * connection and looks at what is left in the folder. Each test starts from a ConvertedWorkspace,
 * opens it as a caller would, and passes both the path and that open connection to
 * finish_encryption_migration. Success removes the rollback copy and the journal. A failed check
 * returns its message and leaves them in place. Tests that need a failing database prepare it
 * through SQL after the conversion.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/database_fixture.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/encryption_migration.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A workspace folder whose plaintext database was just encrypted: the rollback copy and the journal lie
// beside it, as the conversion leaves them for this check.
struct ConvertedWorkspace {
  TempFolder folder;
  // Members are initialised in the order they are declared: the path needs the folder, and the
  // leftover names are derived from the path. Reordering them would read a member before it is
  // constructed.
  fs::path database = fs::path(folder.path()) / "ombra_matter.db";
  EncryptionMigrationPaths leftovers = encryption_migration_paths(database);

  ConvertedWorkspace() {
    make_database(database, std::nullopt, {"first", "second"});
    // These are EXPECT checks because gtest's ASSERT macros contain a plain return, which does not
    // compile in a constructor. A failed conversion is therefore recorded while the test body
    // still runs.
    EXPECT_TRUE(encrypt_plaintext_database(database, kKey).ok());
    EXPECT_TRUE(fs::exists(leftovers.plaintext_backup));
    EXPECT_TRUE(fs::exists(leftovers.migration_journal));
  }

  // The workspace connection as the open holds it: keyed, in WAL mode, with its "-wal" and "-shm" live.
  db::Connection open() const {
    auto connection = db::Connection::open(database, db::OpenMode::MustExist);
    EXPECT_TRUE(connection.ok()) << connection.error();
    EXPECT_TRUE(unlock_database(connection.value(), kKey).ok());
    // With automatic checkpoints off, commits stay in the "-wal" and are not copied into the main
    // file while the connection is in use. That is what lets a test hold rows that exist in the
    // log alone.
    EXPECT_TRUE(connection.value().execute_batch("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;").ok());
    return std::move(connection).value();
  }
};

// A row whose parent is missing, written with enforcement off as an older build could have left it.
void add_orphan_row(db::Connection& connection) {
  // Without enforcement SQLite accepts the insert, yet the REFERENCES clause stays in the schema,
  // so a later foreign-key check still reports the row. The ASSERT leaves this helper only; the
  // calling test carries on after a failure here.
  ASSERT_TRUE(connection
                  .execute_batch("PRAGMA foreign_keys = OFF;"
                                 "CREATE TABLE parents(id TEXT PRIMARY KEY);"
                                 "CREATE TABLE children(parent_id TEXT REFERENCES parents(id));"
                                 "INSERT INTO children VALUES ('missing');")
                  .ok());
}

TEST(PostMigrationValidation, AVerifiedConversionLosesItsLeftoversButNotTheLiveDatabaseFiles) {
  ConvertedWorkspace workspace;
  // The rollback copy's own companion would hold plaintext pages too.
  const std::string copy_wal = workspace.leftovers.plaintext_backup.string() + "-wal";
  workspace.folder.make_file(fs::path(copy_wal).filename(), "plaintext pages");
  {
    auto connection = workspace.open();
    insert_labels(connection, {"third"});  // committed to the "-wal" only
    ASSERT_TRUE(fs::exists(workspace.database.string() + "-wal"));
    ASSERT_TRUE(fs::exists(workspace.database.string() + "-shm"));

    auto validated = finish_encryption_migration(workspace.database, connection);
    ASSERT_TRUE(validated.ok()) << validated.error();

    // The set is compared whole, so it proves two things at once: the copy, its "-wal" and the
    // journal are gone, and the live "-wal" and "-shm", which differ from the copy's companion
    // only in their stem, were not swept up with them.
    EXPECT_EQ(file_names(workspace.folder.path()),
              (std::set<std::string>{"ombra_matter.db", "ombra_matter.db-wal", "ombra_matter.db-shm"}));
    // Writing through the same connection shows that the check left it usable.
    insert_labels(connection, {"fourth"});
  }
  // Read after the scope has closed the connection. "third" was only in the log during the check,
  // so its presence here shows that the log was not discarded.
  EXPECT_EQ(read_labels(workspace.database, kKey), (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

TEST(PostMigrationValidation, WithoutCopyOrJournalNothingIsChecked) {
  ConvertedWorkspace workspace;
  fs::remove(workspace.leftovers.plaintext_backup);
  fs::remove(workspace.leftovers.migration_journal);
  auto connection = workspace.open();
  add_orphan_row(connection);  // a check would find it

  EXPECT_TRUE(finish_encryption_migration(workspace.database, connection).ok());
}

TEST(PostMigrationValidation, ForeignKeyViolationsFailAndKeepTheLeftoversForTheNextOpen) {
  struct Case {
    bool keep_copy;
    bool keep_journal;
  };
  // One leftover of either kind is enough to trigger the check. The fourth combination, with
  // neither, is the test above, where the same orphan row goes unnoticed.
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(std::to_string(c.keep_copy) + std::to_string(c.keep_journal));
    ConvertedWorkspace workspace;
    if (!c.keep_copy) fs::remove(workspace.leftovers.plaintext_backup);
    if (!c.keep_journal) fs::remove(workspace.leftovers.migration_journal);
    auto connection = workspace.open();
    add_orphan_row(connection);

    auto validated = finish_encryption_migration(workspace.database, connection);
    ASSERT_FALSE(validated.ok());
    EXPECT_EQ(validated.error(), "Post-migration foreign-key validation found violations");
    // Compared with the starting state rather than with true: a failure must neither remove a
    // leftover nor create one that was absent.
    EXPECT_EQ(fs::exists(workspace.leftovers.plaintext_backup), c.keep_copy);
    EXPECT_EQ(fs::exists(workspace.leftovers.migration_journal), c.keep_journal);
  }
}

TEST(PostMigrationValidation, AnIntegrityProblemFailsWithItsText) {
  ConvertedWorkspace workspace;
  {
    // An index whose recorded definition no longer matches its entries.
    auto connection = workspace.open();
    // The index entries were built from column a, so they hold 1 and 2. The rewritten definition
    // claims column b, whose values are 20 and 10, so no entry matches its row.
    ASSERT_TRUE(connection
                    .execute_batch("CREATE TABLE pairs(a INTEGER, b INTEGER);"
                                   "CREATE INDEX pairs_a ON pairs(a);"
                                   "INSERT INTO pairs VALUES (1, 20), (2, 10);"
                                   "PRAGMA writable_schema = ON;"
                                   "UPDATE sqlite_master SET sql = 'CREATE INDEX pairs_a ON pairs(b)' "
                                   "WHERE name = 'pairs_a';")
                    .ok());
  }
  // A new connection parses the altered schema from the file. The one that made the change still
  // had the old definition in memory.
  auto connection = workspace.open();
  // The expected message is built from SQLite's own answer, so the test does not depend on the
  // wording of the problem.
  auto problem = db::query_text(connection, "PRAGMA integrity_check");
  ASSERT_TRUE(problem.ok()) << problem.error();
  // Guards the setup: if the altered index went unnoticed, the failure expected below would have
  // no cause.
  ASSERT_NE(problem.value(), "ok");

  auto validated = finish_encryption_migration(workspace.database, connection);
  ASSERT_FALSE(validated.ok());
  EXPECT_EQ(validated.error(), "Post-migration integrity check failed: " + problem.value());
  EXPECT_TRUE(fs::exists(workspace.leftovers.plaintext_backup));
  EXPECT_TRUE(fs::exists(workspace.leftovers.migration_journal));
}

}  // namespace
}  // namespace tessaron
