/*
 * Tests restoring a workspace from an encrypted backup, which happens in two phases. Scheduling
 * checks the backup against a recovery-key file, stages a copy that opens under the workspace's
 * own key and leaves a marker; the live database stays in use until its connection is closed. The
 * next first open then takes the staged copy over and keeps the old database beside it. Many tests
 * therefore schedule, call close() and read rows, because that read is what triggers the
 * take-over. Others kill or disturb either phase at chosen points and require that the workspace
 * still opens with one complete set of rows.
 */
#include "commands/db/database_restore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "commands/db/database_backup.h"
#include "commands/db/recovery_key_commands.h"
#include "common/sha256.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/restore_activation.h"
#include "support/child_process.h"
#include "support/fault_injection.h"
#include "support/opened_workspace.h"

namespace tessaron {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A workspace with a backup and a recovery-key file of its own, both picked for the window.
struct Backed : OpenedWorkspace {
  std::string backup;
  std::string recovery;

  // The order matters: the backup is taken while the workspace holds just its initial rows, so
  // rows that a test adds later tell the live database from the restored one. The recovery path
  // goes through picked() because the export refuses a path that the picker did not approve.
  explicit Backed(const std::string& name) : OpenedWorkspace(name) {
    auto made = write_encrypted_backup(state, store, "main", folder);
    EXPECT_TRUE(made.ok()) << made.error();
    backup = made.value().backup_path;
    recovery = picked(temp / (name + ".tessaron-recovery"));
    EXPECT_TRUE(export_workspace_recovery_key(state, store, "main", folder, recovery, kPassphrase).ok());
  }
  // Both paths are picked here on behalf of the test, so a refusal comes from the content of the
  // files, the passphrase or the workspace, and not from the picker check.
  Status<std::string> schedule(const std::string& backup_path, const std::string& recovery_path,
                               const std::string& passphrase = kPassphrase) {
    return schedule_database_restore(state, store, "main", folder, picked(backup_path), picked(recovery_path),
                                     passphrase);
  }
};

std::string digest_of(const std::string& path) { return sha256_hex(read_file(path)); }

TEST(ScheduleRestore, StagesTheBackupAndLeavesTheBackupAndTheLiveDatabaseAsTheyWere) {
  Backed w("matter");
  // This row exists only in the live database: seeing it means the old database is in use, and its
  // absence means the backup has been taken over.
  w.sql("INSERT INTO items(label) VALUES ('after the backup');");
  const std::string backup_digest = digest_of(w.backup);
  const auto backup_folder_before = file_names(w.folder);
  ASSERT_TRUE(w.schedule(w.backup, w.recovery).ok());
  EXPECT_EQ(digest_of(w.backup), backup_digest);
  EXPECT_EQ(read_file(fs::path(w.folder) / ".tessaron-db-restore"), "ready");
  auto names = file_names(w.folder);
  // Taking away the names that were there before leaves the files that scheduling added. A
  // forgotten draft would show up here as a third name.
  for (const std::string& before : backup_folder_before) names.erase(before);
  EXPECT_EQ(names, (std::set<std::string>{".tessaron-db-restore", "ombra_matter.restore-ready.db"}));
  EXPECT_EQ(permission_bits(fs::path(w.folder) / "ombra_matter.restore-ready.db"), 0600u);
  // The open that holds the connection goes on with the live database; the next first open takes over.
  EXPECT_EQ(w.rows("SELECT label FROM items ORDER BY id"), (std::vector<std::string>{"matter", "after the backup"}));
  // Closing drops the cached connection. Without it the next read would go on with the live
  // database and the staged copy would not be taken over.
  w.close();
  EXPECT_EQ(w.rows("SELECT label FROM items ORDER BY id"), std::vector<std::string>{"matter"});
  bool kept = false;
  // The name of the kept database continues after this prefix, so it is searched for by its
  // beginning.
  for (const std::string& name : file_names(w.folder)) kept = kept || name.starts_with("ombra_matter.pre-restore-");
  EXPECT_TRUE(kept) << "the replaced database is kept";
  EXPECT_FALSE(fs::exists(fs::path(w.folder) / ".tessaron-db-restore"));
}

TEST(ScheduleRestore, RefusesWhatIsNoBackupOrTooLargeBeforeReadingIt) {
  Backed w("matter");
  const std::string folder = w.temp.make_folder("a-folder");
  const std::string missing = w.temp / "missing.db";
  const std::string fifo = w.temp / "fifo.db";
  // Opening a FIFO for reading blocks until a writer appears, and this one has none. The kind of
  // file therefore has to be checked before the file is opened, or the test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string too_large = w.temp / "too-large.db";
  const std::string at_limit = w.temp / "at-limit.db";
  // Resizing an empty file sets its length without writing the content, so on a file system with
  // sparse files these two take hardly any space. They lie on either side of the limit: one byte
  // above it is refused by size, exactly at it is still accepted by size.
  fs::resize_file(w.temp.make_file("too-large.db", ""), kRestoreLimitBytes + 1);
  fs::resize_file(w.temp.make_file("at-limit.db", ""), kRestoreLimitBytes);
  struct Case {
    std::string backup;
    std::string expected;
  };
  const Case cases[] = {
      {missing, kInvalidBackup},
      {folder, kInvalidBackup},
      {fifo, kInvalidBackup},
      {too_large, kInvalidBackup},
      // At the limit the size passes; twenty GiB of zeros are no database of this key.
      {at_limit, "Recovery key cannot decrypt the selected backup"},
  };
  for (const Case& c : cases) {
    auto scheduled = w.schedule(c.backup, w.recovery);
    ASSERT_FALSE(scheduled.ok()) << c.backup;
    EXPECT_EQ(scheduled.error(), c.expected) << c.backup;
  }
  // No refused attempt may leave a marker or a staged copy, since the next open would act on them.
  EXPECT_FALSE(fs::exists(fs::path(w.folder) / ".tessaron-db-restore"));
  EXPECT_FALSE(fs::exists(fs::path(w.folder) / "ombra_matter.restore-ready.db"));
}

TEST(ScheduleRestore, AWrongRecoveryFileOrPassphraseLeavesAnEarlierScheduleIntact) {
  Backed w("matter");
  Backed other("other");
  ASSERT_TRUE(w.schedule(w.backup, w.recovery).ok());
  // The digest of the copy staged by the valid schedule. Comparing it after the failed attempts
  // shows that none of them touched the file, not even to write the same rows again.
  const std::string staged = digest_of(fs::path(w.folder) / "ombra_matter.restore-ready.db");
  struct Case {
    std::string backup;
    std::string recovery;
    std::string passphrase;
    std::string expected;
  };
  // The first case opens the recovery file but gets the key of another workspace, the second fails
  // at the recovery file itself, and the third offers a file that begins like a plaintext
  // database. The first and third end in the same message, as in both the recovered key does not
  // open the backup.
  const Case cases[] = {
      {w.backup, other.recovery, kPassphrase, "Recovery key cannot decrypt the selected backup"},
      {w.backup, w.recovery, "a wrong passphrase", "Recovery passphrase is incorrect or the file was modified"},
      {other.temp.make_file("plain.db", "SQLite format 3"), w.recovery, kPassphrase,
       "Recovery key cannot decrypt the selected backup"},
  };
  for (const Case& c : cases) {
    auto scheduled = w.schedule(c.backup, c.recovery, c.passphrase);
    ASSERT_FALSE(scheduled.ok()) << c.expected;
    EXPECT_EQ(scheduled.error(), c.expected);
  }
  EXPECT_EQ(digest_of(fs::path(w.folder) / "ombra_matter.restore-ready.db"), staged);
  EXPECT_EQ(read_file(fs::path(w.folder) / ".tessaron-db-restore"), "ready");
  // Files with this prefix are the drafts that a staging writes before its copy gets the final
  // name. A failed attempt has to remove its own.
  for (const std::string& name : file_names(w.folder)) EXPECT_FALSE(name.starts_with(".tessaron-restore-")) << name;
}

TEST(ScheduleRestore, AnotherWorkspacesBackupOpensUnderThisKeyWithThisWorkspacesRevisionRow) {
  Backed w("matter");
  Backed other("other");
  // The backup is opened with the other workspace's recovery key, but the staged copy must open
  // with the key of `w`, the only one its store has at the next open.
  ASSERT_TRUE(w.schedule(other.backup, other.recovery).ok());
  w.close();
  EXPECT_EQ(w.rows("SELECT label FROM items ORDER BY id"), std::vector<std::string>{"other"});
  // The UUID stored inside the database has to be that of the folder it now lives in. The restored
  // rows come from the other workspace, its identity does not, and the revision counter for this
  // UUID starts at 0.
  EXPECT_EQ(w.rows("SELECT value FROM app_settings WHERE key = '__tessaron_workspace_uuid'"),
            std::vector<std::string>{w.uuid()});
  EXPECT_EQ(w.rows("SELECT revision FROM domain_revisions WHERE scope_type = 'workspace' AND scope_id = '" + w.uuid() +
                   "'"),
            std::vector<std::string>{"0"});
}

TEST(ScheduleRestore, AWorkspaceWithoutItsKeyIsRefusedBeforeAnythingIsWritten) {
  Backed w("matter");
  // The connection is still open at this point, but it does not stand in for the key: the command
  // needs the stored one to encrypt the copy, and refuses before staging anything.
  w.store.entries.erase(w.entry());
  auto scheduled = w.schedule(w.backup, w.recovery);
  ASSERT_FALSE(scheduled.ok());
  EXPECT_EQ(scheduled.error(), "RECOVERY_REQUIRED: The current workspace key is unavailable");
  EXPECT_FALSE(fs::exists(fs::path(w.folder) / "ombra_matter.restore-ready.db"));
}

TEST(ScheduleRestore, AKilledStagingLeavesTheEarlierScheduleOrTheNewOneAndTheNextOpenTakesItOver) {
  Backed w("matter");
  Backed other("other");
  ASSERT_TRUE(w.schedule(w.backup, w.recovery).ok());
  const fs::path staged = fs::path(w.folder) / "ombra_matter.restore-ready.db";
  const std::string first = digest_of(staged);
  // Both paths are picked once, before the rounds, because the function that gets killed calls the
  // command directly and not through schedule(), which would pick them.
  const std::string other_backup = w.picked(other.backup);
  const std::string other_recovery = w.picked(other.recovery);
  bool finished = false;
  // Kills every 60 ms through the first 3 s, then at wider steps until one staging finishes before its kill: a
  // loaded machine can take longer than 3 s to stage.
  for (int delay_ms = 0; !finished && delay_ms < 180000; delay_ms += delay_ms < 3000 ? 60 : delay_ms / 2) {
    finished = run_killed_after(std::chrono::milliseconds(delay_ms), [&] {
      (void)schedule_database_restore(w.state, w.store, "main", w.folder, other_backup, other_recovery, kPassphrase);
    });
    // These two conditions hold after every kill, whichever schedule won: the marker is complete,
    // and the staged file is a whole database under this workspace's key. A copy written in place
    // would fail the second one when the kill lands in the middle.
    ASSERT_EQ(read_file(fs::path(w.folder) / ".tessaron-db-restore"), "ready") << delay_ms;
    ASSERT_TRUE(verify_encrypted_database(staged, w.key()).ok()) << delay_ms;
  }
  EXPECT_TRUE(finished);
  // The digest tells which of the two schedules is staged at the end, and the rows expected after
  // the take-over follow from it.
  const bool replaced = digest_of(staged) != first;
  w.close();
  EXPECT_EQ(w.rows("SELECT label FROM items ORDER BY id"), std::vector<std::string>{replaced ? "other" : "matter"});
}

// The draft of a staging whose process was killed goes at the next open, companions and all; one that a
// live process is writing stays.
TEST(ScheduleRestore, TheNextOpenRemovesTheDraftsOfKilledStagings) {
  OpenedWorkspace w;
  // The name of a draft carries the id of the process that writes it. One id belongs to a process
  // that has ended and the other to this test, which is how the clean-up tells an abandoned draft
  // from one in use.
  const std::string killed = ".tessaron-restore-" + std::to_string(ended_process_id()) + "-0123456789abcdef.db";
  const std::string live = ".tessaron-restore-" + std::to_string(getpid()) + "-0123456789abcdef.db";
  for (const std::string& name : {killed, killed + "-wal", killed + "-journal", live}) {
    w.temp.make_file("matter/" + name, "staged");
  }
  // The clean-up belongs to opening the workspace, so the cached connection has to go first; the
  // read below then opens it anew.
  w.close();
  EXPECT_EQ(w.rows("SELECT label FROM items"), std::vector<std::string>{"matter"});
  for (const std::string& name : {killed, killed + "-wal", killed + "-journal"}) {
    EXPECT_FALSE(fs::exists(fs::path(w.folder) / name)) << name;
  }
  EXPECT_TRUE(fs::exists(fs::path(w.folder) / live));
}

// A scheduled restore whose take-over is stopped dead at each of its steps, with the files of the scheduled
// state put back before each round: the old database holds one row more than the backup.
struct TakeOverRounds : Backed {
  // Lies outside the workspace folder, so neither the take-over nor the clearing between rounds
  // touches the saved files.
  TempFolder stash;
  const fs::path database = fs::path(folder) / "ombra_matter.db";
  const ScheduledRestorePaths paths = scheduled_restore_paths(database);
  const std::vector<std::string> old_rows{"matter", "after the backup"};
  const std::vector<std::string> restored_rows{"matter"};

  // The row is added after the backup was made, which gives the two databases different contents.
  // The connection is closed before copying, because changes still in a write-ahead log would be
  // missing from a copy of the database file alone.
  TakeOverRounds() : Backed("matter") {
    sql("INSERT INTO items(label) VALUES ('after the backup');");
    EXPECT_TRUE(schedule(backup, recovery).ok());
    close();
    for (const fs::path& file : {database, paths.marker, paths.restore_copy}) {
      fs::copy_file(file, stash / file.filename());
    }
  }
  void scheduled_again() {
    close();
    for (const std::string& name : file_names(folder)) {
      // Clears the database with its companions, the staged copy, the databases kept by earlier
      // rounds, and the marker along with names that extend it. The manifest stays, so the UUID
      // and the key entry remain valid. Removal has to come before the copying below, since
      // copy_file fails when its target exists.
      if (name.starts_with("ombra_matter.") || name.starts_with(".tessaron-db-restore")) fs::remove(fs::path(folder) / name);
    }
    for (const fs::path& file : {database, paths.marker, paths.restore_copy}) {
      fs::copy_file(stash / file.filename(), file);
    }
  }
  std::vector<fs::path> pre_restore_copies() const {
    std::vector<fs::path> found;
    for (const std::string& name : file_names(folder)) {
      if (name.starts_with("ombra_matter.pre-restore-")) found.push_back(fs::path(folder) / name);
    }
    return found;
  }
  // The workspace opens with the restored rows and a sound database; the old one is kept beside it and
  // nothing of the take-over is left.
  void expect_taken_over() {
    // Closing first makes the next read a real open, which finishes a take-over that was cut
    // short. After a take-over that had already finished, the same open must change nothing.
    close();
    EXPECT_EQ(rows("SELECT label FROM items ORDER BY id"), restored_rows);
    EXPECT_EQ(rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    for (const fs::path& gone : {paths.marker, paths.journal, paths.restore_copy}) {
      EXPECT_FALSE(fs::exists(gone)) << gone;
    }
    const auto kept = pre_restore_copies();
    // Exactly one: resuming an interrupted take-over must not set the old database aside twice,
    // nor keep the restored one as if it were the old.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_labels(kept[0], key()), old_rows);
  }
};

TEST(RestoreTakeOver, AKillAfterAnyStepLeavesAWorkspaceThatOpensOnceItsKeyIsImported) {
  TakeOverRounds w;
  for (const RestoreStep step : {RestoreStep::verified, RestoreStep::journaled, RestoreStep::preserved,
                                 RestoreStep::activated, RestoreStep::checked, RestoreStep::cleared,
                                 RestoreStep::settled}) {
    // Each step is tried with the key present and with the key lost, so that importing the
    // recovery key is also tested on a folder in the middle of a take-over.
    for (const bool key_lost : {false, true}) {
      SCOPED_TRACE("killed after step " + std::to_string(static_cast<int>(step)) + (key_lost ? ", key lost" : ""));
      w.scheduled_again();
      const std::string key = w.key();
      // The take-over runs in a child process, so ending it leaves the files as a crash would
      // while this process keeps its state and goes on to inspect them.
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        (void)activate_scheduled_restore(w.database, key, [step](RestoreStep done) {
          // _exit ends the child at once, without destructors or exit handlers. An ordinary exit
          // could tidy up files or connections, and the round would no longer resemble a kill.
          if (done == step) _exit(0);
        });
        // Reached only if the take-over returned without reporting the wanted step. The different
        // status lets the parent tell this from a stop at the right place.
        _exit(3);
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not reach the step";
      if (key_lost) {
        w.store.entries.erase(w.entry());
        // Without its key the half-restored workspace must be refused with the recovery kind, not
        // with a general failure. The import that follows has to find a database to verify the key
        // against, in whatever state the step left the files.
        auto refused = open_workspace_connection(w.state, w.store, "main", w.folder);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, StorageError::Kind::recovery_required) << refused.error().message;
        auto imported = import_workspace_recovery_key(w.state, w.store, "main", w.folder, w.recovery, kPassphrase);
        ASSERT_TRUE(imported.ok()) << imported.error();
      }
      w.expect_taken_over();
    }
  }
}

// A read that fails once while the restored database is checked after the move: both databases go back
// under their names and the restore stays scheduled, so the next open takes it over.
TEST(RestoreTakeOver, AFailedCheckAfterTheMoveLeavesTheRestoreScheduled) {
  TakeOverRounds w;
  w.scheduled_again();
  const std::string key = w.key();
  // The first pread64 after the faults are switched on fails with EIO, and later ones work again.
  // The callback switches them on once the step `activated` is reported, so the failure hits the
  // check of the moved database and not the earlier work. The result is 0 for the expected disk
  // error, 1 if the take-over succeeded after all and 2 for a different error.
  const int code = run_with_injected_fault("pread64:error=EIO:when=1", [&](const std::function<void()>& faults_on) {
    auto activated = activate_scheduled_restore(w.database, key, [&](RestoreStep done) {
      if (done == RestoreStep::activated) faults_on();
    });
    if (activated) return 1;
    return activated.error().message.find("disk I/O error") == std::string::npos ? 2 : 0;
  });
  ASSERT_EQ(code, 0);
  // The marker is still there, the journal is gone and each database is back under its own name
  // with its own rows: the same state as before the attempt, from which the next open can start
  // again.
  EXPECT_EQ(read_file(w.paths.marker), "ready");
  EXPECT_FALSE(fs::exists(w.paths.journal));
  EXPECT_EQ(read_labels(w.database, key), w.old_rows);
  EXPECT_EQ(read_labels(w.paths.restore_copy, key), w.restored_rows);
  w.expect_taken_over();
}

}  // namespace
}  // namespace tessaron
