/*
 * Checks encrypted backups and their schedule on real workspaces in temporary folders. A backup is
 * built under a hidden draft name, checked with the key from the key store, and only then given
 * its final name; the step hook lets a test damage the draft, kill the process or observe a
 * checkpoint at a chosen point on that path. The schedule tests then run due backups and read back
 * the recorded outcome. Most failure tests end with the same two questions: is there a file under
 * a final name, and is a draft left behind.
 */
#include "commands/db/database_backup.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <string>

#include "common/rfc3339.h"
#include "support/cipher_pages.h"
#include "support/opened_workspace.h"

namespace tessaron {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Backs up the fixture's folder for the window "main", which holds its approval. The hook receives
// the number of the step just reached.
Result<BackupResult, std::string> backup(OpenedWorkspace& w, const BackupStepHook& hook = {}) {
  return write_encrypted_backup(w.state, w.store, "main", w.folder, hook);
}

// Counts finished backups only: a draft starts with ".tessaron-backup-" and so does not match this
// prefix.
std::vector<std::string> backups_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : file_names(folder)) {
    if (name.starts_with("tessaron-matter-backup-")) names.push_back(name);
  }
  return names;
}

Result<BackupSchedule, std::string> set(OpenedWorkspace& w, bool enabled, std::int64_t hours) {
  return set_backup_schedule(w.state, w.store, "main", {w.folder, enabled, hours});
}

// The engine's UTC time text, hours from now.
std::string utc_text_in_hours(int hours) {
  // The text has the form of SQLite's datetime(), with fixed-width fields from year to second, so
  // comparing two such texts as strings compares the times.
  const std::time_t at = std::time(nullptr) + hours * 3600;
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

TEST(DatabaseBackup, IsAnEncryptedCopyUnderTheNamePatternThatOpensWithTheKeyAndNeverOverwrites) {
  OpenedWorkspace w;
  // This row may so far have reached only the write-ahead log, so a copy of the main database file
  // alone could miss it. It is looked for in the backup below.
  w.sql("INSERT INTO items(label) VALUES ('in the log');");
  auto made = backup(w);
  ASSERT_TRUE(made.ok()) << made.error();
  const BackupResult& b = made.value();
  const std::string name = fs::path(b.backup_path).filename();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(tessaron-matter-backup-\d{8}-\d{6}-\d{3}\.db)"))) << name;
  EXPECT_EQ(fs::path(b.backup_path).parent_path(), fs::path(w.folder));
  EXPECT_EQ(b.source_path, (fs::path(w.folder) / "ombra_matter.db").native());
  EXPECT_EQ(b.bytes_written, fs::file_size(b.backup_path));
  EXPECT_FALSE(rfc3339_problem(b.created_at).has_value()) << b.created_at;
  EXPECT_TRUE(b.created_at.ends_with("+00:00")) << b.created_at;
  EXPECT_FALSE(is_plaintext_file(b.backup_path));
  // Read and write for the owner, nothing for group and others.
  EXPECT_EQ(permission_bits(b.backup_path), 0600u);
  EXPECT_EQ(read_labels(b.backup_path, w.key()), (std::vector<std::string>{"matter", "in the log"}));
  // Nothing else is left beside it: no draft, no companion.
  auto names = file_names(w.folder);
  for (const std::string& n : names) EXPECT_FALSE(n.starts_with(".tessaron-backup-")) << n;

  // The last three digits, 123, are the milliseconds; the 1765800000 seconds before them are 348.5
  // days after the start of 2025, which is noon UTC on 15 December.
  EXPECT_EQ(backup_file_name(1765800000123), "tessaron-matter-backup-20251215-120000-123.db");
}

TEST(DatabaseBackup, ANameThatIsTakenIsNeverReplaced) {
  OpenedWorkspace w;
  // Every name that the clock gives in the next five seconds is taken.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // The name comes from the clock in milliseconds, so 5000 files block each name the backup could
  // choose in that time, and the test need not guess the exact moment.
  for (std::int64_t ms = now; ms < now + 5000; ++ms) w.temp.make_file("matter/" + backup_file_name(ms), "mine");
  auto made = backup(w);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "Refusing to overwrite an existing encrypted backup");
  EXPECT_EQ(read_file(fs::path(w.folder) / backup_file_name(now + 10)), "mine");
  for (const std::string& n : file_names(w.folder)) EXPECT_FALSE(n.starts_with(".tessaron-backup-")) << n;
}

TEST(DatabaseBackup, AFailedCheckLeavesNoFileAndAnUnapprovedPathGetsTheApprovalText) {
  OpenedWorkspace w;
  w.store.entries[w.entry()] = generate_hex_key();  // the cached connection goes on; the check fails
  auto made = backup(w);
  ASSERT_FALSE(made.ok());
  // The texts nest: the backup's prefix, then that of the database check, then SQLite's own
  // message, which is what a wrong key produces because the decrypted header makes no sense.
  EXPECT_EQ(made.error(), "Encrypted backup verification failed: Encrypted database verification failed: file is not a database");
  EXPECT_TRUE(backups_in(w.folder).empty());
  for (const std::string& n : file_names(w.folder)) EXPECT_FALSE(n.starts_with(".tessaron-backup-")) << n;

  // A folder that does not exist and one that exists without approval get the same text, so the
  // answer does not tell them apart.
  for (const std::string& path : {w.temp / "missing", w.temp.make_folder("elsewhere")}) {
    auto refused = write_encrypted_backup(w.state, w.store, "main", path);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Workspace access has not been approved for this application session") << path;
  }
  // The window's own folder, gone since its approval.
  w.close();
  fs::rename(w.folder, w.temp / "moved");
  // The approval still stands here, so the answer is about the missing folder and not about the
  // approval.
  auto gone = write_encrypted_backup(w.state, w.store, "main", w.folder);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "Workspace directory does not exist: " + w.folder);
}

// A page of the copy damaged before its check: the check fails, no backup and no draft remain, and the
// workspace goes on as it was (the next backup of it passes).
TEST(DatabaseBackup, ACopyDamagedBeforeItsCheckIsNotKeptAndTheWorkspaceGoesOn) {
  OpenedWorkspace w;
  auto made = backup(w, [&](int reached) {
    // At step 5 the draft is on disk but has not been checked yet. Damage done here has to be
    // found by the check itself.
    if (reached != 5) return;
    for (const std::string& n : file_names(w.folder)) {
      if (!n.starts_with(".tessaron-backup-")) continue;
      const fs::path draft = fs::path(w.folder) / n;
      // Counting back from the end reaches into the pages whatever size the draft has, and stays
      // clear of the start of the file.
      flip_byte(draft, static_cast<std::streamoff>(fs::file_size(draft)) - 2000);
    }
  });
  ASSERT_FALSE(made.ok());
  // The damaged page may belong to the schema, which the check reads before its integrity check.
  EXPECT_TRUE(made.error().starts_with("Encrypted backup verification failed: Encrypted database ")) << made.error();
  EXPECT_TRUE(backups_in(w.folder).empty());
  for (const std::string& n : file_names(w.folder)) EXPECT_FALSE(n.starts_with(".tessaron-backup-")) << n;
  EXPECT_EQ(w.rows("SELECT label FROM items ORDER BY id"), std::vector<std::string>{"matter"});
  auto next = backup(w);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(backups_in(w.folder).size(), 1u);
}

// The connection's own checkpointer, woken by a large commit, holds the log while it copies it, and a
// truncating checkpoint fails at once against it: the backup lets it finish first. Here it is held at its start
// (for two seconds at the most) and notes whether the backup took its checkpoint meanwhile.
TEST(DatabaseBackup, WaitsForItsConnectionsOwnCheckpointInsteadOfFailingAgainstIt) {
  OpenedWorkspace w;
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle.ok()) << handle.error().message;
  WorkspaceConnection& c = *handle.value();
  // The two promises order the threads: started says that the connection's checkpointer is inside
  // the hook, and checkpointed says that the backup has passed its own checkpoint.
  std::promise<void> started;
  std::promise<void> checkpointed;
  std::shared_future<void> backup_checkpointed = checkpointed.get_future().share();
  std::atomic<int> probes{0};
  std::atomic<bool> taken_meanwhile{false};
  c.on_checkpoint_for_test([&] {
    // Only the first call may block and signal. A later checkpoint returns at once, since setting
    // the promise a second time would throw.
    if (probes++ != 0) return;
    started.set_value();
    // If the backup waits as it should, its signal cannot come while this hook holds the
    // checkpointer, so the two seconds run out and the result is false. A ready future means that
    // the backup did not wait.
    taken_meanwhile = backup_checkpointed.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  });
  // One and a half times the threshold: at SQLite's default page size of 4096 a 4000-byte blob
  // takes about a page, so this single commit writes clearly more than kCheckpointFrames frames
  // and wakes the checkpointer.
  constexpr int kRows = WorkspaceConnection::kCheckpointFrames * 3 / 2;
  w.sql("CREATE TABLE bulk (x BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRows) + ") INSERT INTO bulk SELECT randomblob(4000) FROM n;");
  // Without this wait the backup could be over before the checkpointer starts, and the test would
  // pass without having tested anything.
  started.get_future().wait();
  auto made = backup(w, [&](int step) {
    if (step == 1) checkpointed.set_value();
  });
  // The hook refers to local variables of this test, so it is removed before they go, and before
  // an ASSERT can return early.
  c.on_checkpoint_for_test({});
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_FALSE(taken_meanwhile) << "the backup's checkpoint ran while the connection's own was copying";
}

TEST(DatabaseBackup, AKilledBackupLeavesNothingUnderAFinalNameAndTheNextOneClearsItsDraft) {
  OpenedWorkspace w;
  // Each round dies one step later, so the kill also falls on the steps just before the final name
  // is given.
  for (int step = 1; step <= 6; ++step) {
    EXPECT_FALSE(run_killed_after(std::chrono::seconds(10), [&] {
      (void)backup(w, [step](int reached) {
        // SIGKILL cannot be caught, so no destructor or cleanup code runs and whatever the backup
        // had on disk stays there. The next backup has to clear it.
        if (reached == step) ::kill(::getpid(), SIGKILL);
      });
    })) << step;
    EXPECT_TRUE(backups_in(w.folder).empty()) << step;
  }
  auto made = backup(w);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(backups_in(w.folder).size(), 1u);
  for (const std::string& n : file_names(w.folder)) EXPECT_FALSE(n.starts_with(".tessaron-backup-")) << n;
}

TEST(BackupSchedule, ANewWorkspaceIsOffAndTheIntervalIsCheckedBeforeApproval) {
  OpenedWorkspace w;
  auto fresh = get_backup_schedule(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  // Comparing the exact text pins the key names, their order and the use of null for values that
  // are not set yet.
  EXPECT_EQ(to_json(fresh.value()).dump(),
            R"({"enabled":false,"intervalHours":24,"lastStartedAt":null,"lastCompletedAt":null,"lastStatus":null,)"
            R"("lastError":null,"nextDueAt":null,"due":false})");
  struct Case {
    std::int64_t hours;
    bool accepted;
  };
  // Both ends of the range are tried from both sides: 8760 hours (365 days) gets as far as the
  // approval text, 8761 gets the interval text. The same holds when switching off, so a bad
  // interval is refused even if it would not be used.
  for (const Case& c : {Case{0, false}, Case{-1, false}, Case{1, true}, Case{8760, true}, Case{8761, false}}) {
    for (const bool enabled : {true, false}) {
      // An unapproved window: only an interval in range gets as far as the approval.
      auto answer = set_backup_schedule(w.state, w.store, "other", {w.folder, enabled, c.hours});
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), c.accepted ? "Workspace access has not been approved for this application session"
                                           : "Backup interval must be between 1 and 8760 hours")
          << c.hours;
    }
  }
}

TEST(BackupSchedule, SwitchingOnSetsTheNextDueTimeInUtcAndADueRunRecordsItsOutcome) {
  // The engine's 'now' must not follow the local zone.
  ScopedEnv zone("TZ", "America/New_York");
  // Makes the C library take up the changed zone at once.
  tzset();
  OpenedWorkspace w;
  auto on = set(w, true, 24);
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_TRUE(on.value().enabled);
  EXPECT_FALSE(on.value().due);
  // The first 13 characters reach down to the hour, as in "2025-12-15 12", so the seconds spent
  // between the two calls do not count. A due time in New York's local time would be four or five
  // hours behind and fail.
  EXPECT_GE(*on.value().next_due_at, utc_text_in_hours(24).substr(0, 13)) << *on.value().next_due_at;
  EXPECT_LE(on.value().next_due_at->substr(0, 13), utc_text_in_hours(24).substr(0, 13));
  auto not_due = run_due_backup(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(not_due.ok()) << not_due.error();
  EXPECT_EQ(not_due.value().dump(), R"({"ran":false,"status":"not_due"})");
  EXPECT_TRUE(backups_in(w.folder).empty());

  // Due, but the check fails: "failed" is recorded and the schedule stays due.
  w.sql("UPDATE backup_schedule SET next_due_at = datetime('now', '-1 hours') WHERE id = 1;");
  // Kept so that the right key can be put back after the failing run.
  const std::string key = w.key();
  w.store.entries[w.entry()] = generate_hex_key();
  auto failed = run_due_backup(w.state, w.store, "main", w.folder);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("Encrypted backup verification failed: ")) << failed.error();
  auto after_failure = get_backup_schedule(w.state, w.store, "main", w.folder).value();
  EXPECT_EQ(after_failure.last_status, "failed");
  EXPECT_EQ(after_failure.last_error, failed.error());
  EXPECT_FALSE(after_failure.last_completed_at.has_value());
  // A failed run leaves the due time where it was, so the next call tries again. The successful
  // run below depends on this: just the key is put back, not the due time.
  EXPECT_TRUE(after_failure.due);
  EXPECT_TRUE(backups_in(w.folder).empty());

  w.store.entries[w.entry()] = key;
  auto ran = run_due_backup(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(ran.value()["ran"], true);
  EXPECT_EQ(ran.value()["status"], "completed");
  EXPECT_EQ(backups_in(w.folder).size(), 1u);
  auto after = get_backup_schedule(w.state, w.store, "main", w.folder).value();
  EXPECT_EQ(after.last_started_at, after.last_completed_at);
  EXPECT_EQ(after.last_status, "completed");
  // Success clears the error text that the failed run had recorded.
  EXPECT_FALSE(after.last_error.has_value());
  EXPECT_FALSE(after.due);
  // The next due time counts from this run and not from the missed one: 24 hours after a due time
  // one hour ago would be only 23 hours from now.
  EXPECT_EQ(after.next_due_at->substr(0, 13), utc_text_in_hours(24).substr(0, 13));

  // A manual backup does not move the next due time; switching off clears it.
  ASSERT_TRUE(backup(w).ok());
  EXPECT_EQ(get_backup_schedule(w.state, w.store, "main", w.folder).value().next_due_at, after.next_due_at);
  // Switching off still stores the new interval of 7 and keeps the last outcome; only the due time
  // goes.
  auto off = set(w, false, 7);
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(off.value().next_due_at.has_value());
  EXPECT_EQ(off.value().interval_hours, 7);
  EXPECT_EQ(off.value().last_status, "completed");
}

TEST(BackupScheduleInput, ReadsTheObjectOrTheArrayAndRefusesFractions) {
  const auto read = [](const char* text) { return read_backup_schedule_input(Json::parse(text)); };
  // An unknown key such as "extra" is ignored.
  auto object = read(R"({"workspacePath":"/w","enabled":true,"intervalHours":7,"extra":1})");
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object.value().workspace_path, "/w");
  EXPECT_EQ(object.value().interval_hours, 7);
  // The array form takes its values by position: path, enabled, hours. The reader accepts -3
  // because the range is checked later, in set_backup_schedule.
  auto array = read(R"(["/w",false,-3])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array.value().interval_hours, -3);
  // A fraction is refused and not rounded, and a missing interval is an error and does not fall
  // back to the 24 of a new workspace.
  EXPECT_FALSE(read(R"({"workspacePath":"/w","enabled":true,"intervalHours":7.5})").ok());
  EXPECT_FALSE(read(R"({"workspacePath":"/w","enabled":true})").ok());
}

}  // namespace
}  // namespace tessaron
