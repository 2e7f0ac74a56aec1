/*
 * Takes a workspace database through encryption, interruption and recovery, and compares the
 * files, rows and journal text left after each stage. Most encryption tests call
 * encrypt_plaintext_database directly, some with a callback that receives the number of each
 * completed step and can crash the process or disturb a file there. They then call
 * open_like_the_workspace, which resumes, restores, encrypts and verifies in that order, and
 * expect a single encrypted database. The remaining tests cover resuming from a given set of
 * files, how the journal is written, and how database files are named and moved.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "commands/db/database_maintenance.h"
#include "support/database_fixture.h"
#include "secure_storage/database_files.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/encryption_migration.h"
#include "secure_storage/restore_activation.h"
#include "support/child_process.h"
#include "support/cipher_pages.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using namespace testing_support;
using testing_support::ended_process_id;
namespace fs = std::filesystem;

const std::vector<std::string> kBaseRows = {"first", "second"};
const std::vector<std::string> kWalRows = {"only in the log"};
// Must stay kBaseRows followed by kWalRows, because rows are compared in order.
const std::vector<std::string> kAllRows = {"first", "second", "only in the log"};

struct Workspace {
  TempFolder folder;
  fs::path database = folder / "ombra_matter.db";
  // Depends on database, which depends on folder, so the declaration order has to stay as it is.
  EncryptionMigrationPaths paths = encryption_migration_paths(database);

  // A missing journal reads as "-", which keeps it distinct from an empty one and lets tests
  // compare the state as plain text.
  std::string journal() const { return fs::exists(paths.migration_journal) ? read_file(paths.migration_journal) : "-"; }
};

// What the workspace open does with these files: finish or undo an encryption, take over a restore,
// encrypt a plaintext database, then (as the post-migration validation does once the database checks out)
// drop the plaintext backup and the journal.
Status<StorageError> open_like_the_workspace(const Workspace& w) {
  // Resuming comes first because a crash can leave no file under the database name. The later
  // steps need that name filled again, by the encrypted copy or by the backup.
  if (auto resumed = resume_encryption_migration(w.database, kKey); !resumed) {
    return storage_result(std::move(resumed));
  }
  if (auto restored = activate_scheduled_restore(w.database, kKey); !restored) return restored;
  auto header = inspect_database_header(w.database);
  if (!header) return fail(header.error());
  // A database that is already encrypted, for instance one that resuming has just put in place,
  // skips this and goes straight to verification.
  if (header.value()) {
    if (auto encrypted = encrypt_plaintext_database(w.database, kKey); !encrypted) return encrypted;
  }
  // Verification must precede the removals below: until the encrypted file has been read with the
  // key, the plaintext backup may be the one good copy of the rows.
  if (auto verified = verify_encrypted_database(w.database, kKey); !verified) {
    return storage_result(std::move(verified));
  }
  // Removing a file that does not exist is not an error for fs::remove, so this also works when no
  // migration took place.
  fs::remove(w.paths.plaintext_backup);
  fs::remove(w.paths.migration_journal);
  return ok_unit();
}

// The next open succeeds and leaves one encrypted database holding the rows, and nothing else.
void expect_next_open_ends_encrypted(const Workspace& w, const std::vector<std::string>& rows) {
  auto opened = open_like_the_workspace(w);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_FALSE(is_plaintext_file(w.database));
  EXPECT_EQ(read_labels(w.database, kKey), rows);
  // An exact set, so a forgotten copy, backup, journal, draft or "-wal" makes it fail.
  EXPECT_EQ(file_names(w.folder.path()), std::set<std::string>{"ombra_matter.db"});
}

TEST(EncryptionMigration, APlaintextDatabaseIsEncryptedAndItsBackupKeptForTheOwnerOnly) {
  Workspace w;
  make_database(w.database, std::nullopt, kBaseRows);
  ASSERT_TRUE(encrypt_plaintext_database(w.database, kKey).ok());
  EXPECT_FALSE(is_plaintext_file(w.database));
  EXPECT_EQ(read_labels(w.database, kKey), kBaseRows);
  EXPECT_EQ(read_labels(w.paths.plaintext_backup, std::nullopt), kBaseRows);
  // 0600 is read and write for the owner and nothing for group or others, which matters because
  // this file still holds the rows in plaintext.
  EXPECT_EQ(permission_bits(w.paths.plaintext_backup), 0600u);
  EXPECT_EQ(w.journal(), "encrypted_activated");
  EXPECT_EQ(file_names(w.folder.path()),
            (std::set<std::string>{"ombra_matter.db", "ombra_matter.plaintext-backup.db", ".tessaron-db-migration"}));
}

TEST(EncryptionMigration, WorksInAFolderWhoseNameNeedsQuoting) {
  TempFolder top;
  // An apostrophe ends an SQL string literal unless it is doubled, and a backslash is an ordinary
  // file name character on POSIX. Both have to reach SQLite and the file system unchanged.
  const fs::path folder = top.make_folder("client's files\\2024");
  const fs::path database = folder / "ombra_matter.db";
  make_database(database, std::nullopt, kBaseRows);
  ASSERT_TRUE(encrypt_plaintext_database(database, kKey).ok());
  EXPECT_EQ(read_labels(database, kKey), kBaseRows);
}

TEST(EncryptionMigration, AMalformedKeyStopsItBeforeAnyFileIsTouched) {
  Workspace w;
  make_database(w.database, std::nullopt, kBaseRows);
  // Dropping one digit and adding an apostrophe keeps the length at 64, so a length check alone
  // would let this key through. The digits themselves have to be examined.
  EXPECT_EQ(storage_error_text(encrypt_plaintext_database(w.database, kKey.substr(1) + "'").error()),
            "Unable to encrypt the existing workspace database: the key is not 64 hexadecimal digits");
  // Not even a journal was written, so the next open has nothing to resume.
  EXPECT_EQ(file_names(w.folder.path()), std::set<std::string>{"ombra_matter.db"});
}

// Runs the encryption in a child process that stops dead (no clean-up, no close) right after the step.
void crash_after_step(const Workspace& w, int step) {
  // The child gets a copy of the parent's memory, including the Workspace, but works on the same
  // files on disk.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)encrypt_plaintext_database(w.database, kKey, [step](int completed) {
      // _exit skips destructors and exit handlers. With a normal exit SQLite could tidy up its
      // files, which a real crash would not do.
      if (completed == step) _exit(0);
    });
    // Reached only if the encryption returned before the requested step. The distinct code 3 makes
    // the parent report that instead of taking it for a crash.
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Both parts are needed: a child killed by a signal has no meaningful exit status.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not reach step " << step;
}

TEST(EncryptionMigration, ACrashAfterAnyStepEndsWithOneEncryptedDatabaseAtTheNextOpen) {
  struct Case {
    int step;
    bool plaintext_database;  // false: the database is encrypted, or missing when the backup exists
    bool copy;
    bool backup;
    const char* journal;
  };
  // The files can be ahead of the journal. After step 11 the plaintext already bears the backup
  // name while the journal still says "encrypted_verified"; after step 13 the copy has become the
  // database while it still says "plaintext_preserved". Recovery therefore cannot rely on the
  // journal text alone.
  const Case cases[] = {
      {2, true, false, false, "exporting"},
      {3, true, false, false, "exporting"},
      {4, true, false, false, "exporting"},
      {5, true, false, false, "exporting"},
      {6, true, true, false, "exporting"},
      {7, true, true, false, "exporting"},
      {8, true, true, false, "exporting"},
      {9, true, true, false, "encrypted_verified"},
      {10, true, true, false, "encrypted_verified"},
      {11, false, true, true, "encrypted_verified"},
      {12, false, true, true, "plaintext_preserved"},
      {13, false, false, true, "plaintext_preserved"},
      {14, false, false, true, "encrypted_activated"},
      {15, false, false, true, "encrypted_activated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("crash after step " + std::to_string(c.step));
    Workspace w;
    // The original database still has committed rows in its write-ahead log.
    make_wal_crash_image(w.database, std::nullopt, kBaseRows, kWalRows);
    crash_after_step(w, c.step);

    // Existence is tested first because after steps 11 and 12 nothing bears the database name.
    EXPECT_EQ(fs::exists(w.database) && is_plaintext_file(w.database), c.plaintext_database);
    EXPECT_EQ(fs::exists(w.paths.encrypted_copy), c.copy);
    EXPECT_EQ(fs::exists(w.paths.plaintext_backup), c.backup);
    EXPECT_EQ(w.journal(), c.journal);
    // The backup must include the rows that were only in the log, otherwise going back to it would
    // lose committed data.
    if (c.backup) {
      EXPECT_EQ(read_labels(w.paths.plaintext_backup, std::nullopt), kAllRows);
    }

    expect_next_open_ends_encrypted(w, kAllRows);
  }
}

TEST(EncryptionMigration, AnIncompleteCopyAndItsJournalAreClearedAndRebuilt) {
  Workspace w;
  make_database(w.database, std::nullopt, kBaseRows);
  std::ofstream(w.paths.encrypted_copy, std::ios::binary) << "half a database";
  // SQLite looks for a rollback journal under this name beside a database. One left from the old
  // copy must not remain next to the rebuilt one.
  std::ofstream(w.paths.encrypted_copy.native() + "-journal", std::ios::binary) << std::string(512, '\x01');
  // The draft name carries a process id. This one belongs to a process that has ended, so the
  // draft counts as abandoned.
  const std::string killed_draft = ".tessaron-db-migration." + std::to_string(ended_process_id()) + "-00ff.tmp";
  w.folder.make_file(killed_draft, "garbage from a crash");
  expect_next_open_ends_encrypted(w, kBaseRows);
}

TEST(EncryptionMigration, AFailedActivationPutsThePlaintextBackAndTheNextOpenFinishes) {
  Workspace w;
  make_database(w.database, std::nullopt, kBaseRows);
  // Something takes the database's name while it is moved aside, so neither move can land there.
  auto result = encrypt_plaintext_database(w.database, kKey, [&](int step) {
    // After step 12 the plaintext has been moved aside and the journal says so, but the copy has
    // not yet taken its place. A file cannot be renamed over a directory, so both the activation
    // and the attempt to put the plaintext back fail.
    if (step == 12) {
      fs::create_directory(w.database);
      std::ofstream(w.database / "occupied") << "x";
    }
  });
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message.starts_with("Unable to activate the encrypted workspace database: "))
      << result.error().message;
  // With both moves blocked, the rows stay under the backup name and the journal keeps the last
  // state reached, which is what the next open starts from.
  EXPECT_EQ(read_labels(w.paths.plaintext_backup, std::nullopt), kBaseRows);
  EXPECT_EQ(w.journal(), "plaintext_preserved");

  fs::remove_all(w.database);
  expect_next_open_ends_encrypted(w, kBaseRows);
}

// The encrypted copy damaged between its export and its check: the check fails, the plaintext database is
// left as it was, and the next open encrypts it again.
TEST(EncryptionMigration, ACopyDamagedBeforeItsCheckLeavesThePlaintextDatabaseAsItWas) {
  Workspace w;
  // 400 rows of 100 characters are 40,000 bytes of text, so counting back 2000 bytes from the end
  // of the copy stays well inside the file.
  const std::vector<std::string> rows(400, std::string(100, 'x'));
  make_database(w.database, std::nullopt, rows);
  const std::string original = read_file(w.database);
  auto result = encrypt_plaintext_database(w.database, kKey, [&](int step) {
    // In the crash table above, the copy exists from step 6 and the journal says
    // "encrypted_verified" from step 9, so damage at step 7 falls between export and check.
    if (step != 7) return;
    flip_byte(w.paths.encrypted_copy, static_cast<std::streamoff>(fs::file_size(w.paths.encrypted_copy)) - 2000);
  });
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message.starts_with("Encrypted database integrity check failed: "))
      << result.error().message;
  // Compared byte for byte: equal rows would not reveal that the original file had been rewritten.
  EXPECT_EQ(read_file(w.database), original);
  EXPECT_FALSE(fs::exists(w.paths.plaintext_backup));
  expect_next_open_ends_encrypted(w, rows);
}

TEST(EncryptionMigration, AnOldPlaintextBackupStopsTheEncryption) {
  Workspace w;
  make_database(w.database, std::nullopt, kBaseRows);
  make_database(w.paths.plaintext_backup, std::nullopt, {"older"});
  EXPECT_EQ(storage_error_text(encrypt_plaintext_database(w.database, kKey).error()),
            "RECOVERY_REQUIRED: A previous plaintext migration backup already exists");
  EXPECT_TRUE(is_plaintext_file(w.database));
  EXPECT_EQ(read_labels(w.paths.plaintext_backup, std::nullopt), std::vector<std::string>{"older"});
  // The refusal comes late: the copy has already been made and verified when the old backup is
  // found in the way of moving the plaintext aside.
  EXPECT_EQ(w.journal(), "encrypted_verified");
}

TEST(EncryptionResume, WhatLiesBesideAMissingDatabaseDecides) {
  struct Case {
    const char* name;
    // Which of the three files exist before resuming. Their rows differ, and the copy's key can be
    // set separately.
    bool database, copy, backup;
    std::string copy_key;
    const char* expected_error;  // nullptr: success
    std::set<std::string> files_after;
  };
  // An existing database wins over a copy. Without one, a copy that opens with the key takes its
  // name, and otherwise a backup goes back. A copy under another key is an error and stays where
  // it is. The journal disappears only when the backup goes back, since the plaintext database is
  // then as it was before the migration.
  const Case cases[] = {
      {"copy becomes the database", false, true, false, kKey, nullptr,
       {"ombra_matter.db", ".tessaron-db-migration"}},
      {"copy under another key stays", false, true, false, kOtherKey,
       "Encrypted database verification failed: file is not a database",
       {"ombra_matter.encrypted-migration.db", ".tessaron-db-migration"}},
      {"backup goes back", false, false, true, kKey, nullptr, {"ombra_matter.db"}},
      {"a database is never replaced", true, true, false, kKey, nullptr,
       {"ombra_matter.db", "ombra_matter.encrypted-migration.db", ".tessaron-db-migration"}},
      {"nothing at all", false, false, false, kKey, nullptr, {".tessaron-db-migration"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    // The same text in every case, so the differing outcomes can only come from the files.
    std::ofstream(w.paths.migration_journal) << "exporting";
    if (c.database) make_database(w.database, std::nullopt, {"current"});
    if (c.copy) make_database(w.paths.encrypted_copy, c.copy_key, {"copy"});
    if (c.backup) make_database(w.paths.plaintext_backup, std::nullopt, {"backup"});
    auto resumed = resume_encryption_migration(w.database, kKey);
    if (c.expected_error) {
      EXPECT_EQ(resumed.error(), c.expected_error);
    } else {
      EXPECT_TRUE(resumed.ok()) << resumed.error();
    }
    EXPECT_EQ(file_names(w.folder.path()), c.files_after);
  }
}

TEST(EncryptionResume, TheCopyTakenOverIsAnnouncedInTheJournal) {
  Workspace w;
  make_database(w.paths.encrypted_copy, kKey, {"copy"});
  // No journal exists beforehand, so the one read below was written by the resume itself.
  ASSERT_TRUE(resume_encryption_migration(w.database, kKey).ok());
  EXPECT_EQ(read_labels(w.database, kKey), std::vector<std::string>{"copy"});
  EXPECT_EQ(w.journal(), "encrypted_activated");
}

TEST(MigrationJournal, APlantedLinkIsNotFollowedAndOnlyTheDraftsOfGoneWritersAreRemoved) {
  Workspace w;
  // A synced or unpacked folder can bring a link under the draft name that earlier versions used.
  const std::string victim = w.folder.make_file("victim.txt", "keep me");
  fs::create_symlink(victim, w.folder / ".tessaron-db-migration.tmp");
  const std::string dead = ".tessaron-db-migration." + std::to_string(ended_process_id()) + "-00ff.tmp";
  // A running process, so the draft carrying its id may still be in use and has to survive.
  LiveChild live;
  const std::string alive = ".tessaron-db-migration." + std::to_string(live.pid()) + "-00ff.tmp";
  w.folder.make_file(dead, "a much longer leftover draft");
  w.folder.make_file(alive, "being written");

  // One call both writes the journal and removes abandoned drafts, so the checks below cover the
  // two effects together.
  ASSERT_TRUE(write_migration_journal(w.paths.migration_journal, "exporting").ok());
  EXPECT_EQ(read_file(w.paths.migration_journal), "exporting");
  EXPECT_EQ(permission_bits(w.paths.migration_journal), 0600u);
  EXPECT_EQ(read_file(victim), "keep me");
  // Only the dead writer's draft is gone. The link stays as well, neither followed nor removed,
  // because its name carries no process id.
  EXPECT_EQ(file_names(w.folder.path()), (std::set<std::string>{".tessaron-db-migration", ".tessaron-db-migration.tmp",
                                                                 alive, "victim.txt"}));
}

TEST(DatabaseFiles, NamesComeFromTheDatabasePath) {
  EXPECT_EQ(with_replaced_extension("/w/ombra_matter.db", "plaintext-backup.db"), "/w/ombra_matter.plaintext-backup.db");
  // Only the part after the last dot is replaced, and a leading dot does not start an extension,
  // so ".hidden" gains one instead of losing its name.
  EXPECT_EQ(with_replaced_extension("/w/a.b.c", "x"), "/w/a.b.x");
  EXPECT_EQ(with_replaced_extension("/w/.hidden", "x"), "/w/.hidden.x");
  EXPECT_EQ(with_replaced_extension("/w/plain", "x"), "/w/plain.x");
  EXPECT_EQ(with_replaced_extension("/w/.tessaron-db-migration", "tmp"), "/w/.tessaron-db-migration.tmp");
  EXPECT_EQ(with_replaced_file_name("/w/ombra_matter.db", ".tessaron-db-restore"), "/w/.tessaron-db-restore");
}

TEST(DatabaseFiles, CompanionsMoveWithTheDatabaseAndAStaleOneBlocksTheMove) {
  TempFolder folder;
  const fs::path a = folder / "a.db", b = folder / "b.db";
  folder.make_file("a.db");
  folder.make_file("a.db-wal", "log of a");
  ASSERT_TRUE(move_database_files(a, b).ok());
  EXPECT_EQ(file_names(folder.path()), (std::set<std::string>{"b.db", "b.db-wal"}));
  EXPECT_EQ(read_file(folder / "b.db-wal"), "log of a");

  folder.make_file("c.db");
  folder.make_file("b.db-shm");
  // Leftovers of b.db do not matter here, because the target is d.db and nothing bearing that name
  // is in the way.
  EXPECT_EQ(move_database_files(folder / "c.db", b.parent_path() / "d.db").ok(), true);
  EXPECT_EQ(move_database_files(folder / "d.db", b).error(), "a stale b.db-wal lies beside the target");
  // The refused move changed nothing: d.db keeps its name and b.db keeps its log. Had d.db landed
  // beside that log, SQLite could have taken another database's log for its own.
  EXPECT_EQ(file_names(folder.path()), (std::set<std::string>{"b.db", "b.db-wal", "b.db-shm", "d.db"}));
}

}  // namespace
}  // namespace tessaron
