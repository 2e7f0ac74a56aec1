/*
 * Writes encrypted copies of the workspace database and keeps the schedule that says when the next
 * one is due. A backup goes from write_encrypted_backup, which settles approval, through
 * with_locked_connection, which holds the connection's lock, into copy_and_verify, where the draft
 * is made, checked and renamed. run_due_backup takes that lock three separate times, for the due
 * test, the backup and the record of its outcome, because the backup takes the lock itself. The
 * schedule is kept in the database, and its times are computed by SQL in UTC, not by the host's
 * clock code.
 */
#include "commands/db/database_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <future>

#include "commands/db/database_maintenance.h"
#include "common/atomic_file.h"
#include "common/file_copy.h"
#include "common/file_flush.h"
#include "common/os_error.h"
#include "common/rfc3339.h"
#include "common/strict_json.h"
#include "common/json_values.h"
#include "common/unique_fd.h"
#include "common/workspace_files.h"
#include "secure_storage/database_files.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/key_vault.h"
#include "secure_storage/secret_wipe.h"
#include "secure_storage/workspace_connection.h"
#include "workspace_access/beneath.h"
#include "workspace_access/workspace_paths.h"
#include "workspace_security.h"

namespace tessaron {

namespace fs = std::filesystem;

namespace {

// Used for both tests of the backup's name, the early look and the final rename, so the caller
// gets the same text whichever finds the name taken.
constexpr const char* kTaken = "Refusing to overwrite an existing encrypted backup";
constexpr const char* kCheckpointFailed = "Failed to checkpoint database before backup: ";
// A checkpoint that another connection keeps from finishing is tried again this often before the backup
// gives up; each try waits for the busy time-out.
constexpr int kCheckpointTries = 3;

std::int64_t now_unix_milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An absent text becomes JSON null, so the member is present in the reply either way.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Keeps SQL NULL apart from an empty string, which comes back as a text of length zero.
std::optional<std::string> column_optional_text(db::Statement& statement, int column) {
  if (statement.column_is_null(column)) return std::nullopt;
  return statement.column_text(column);
}

// Zero stands for an empty file and also for one that stat cannot reach. checkpoint_and_hold
// relies on this: a write-ahead log that does not exist holds no frames, just like an empty one.
std::uintmax_t file_size_or_zero(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::uintmax_t>(info.st_size);
}

// A truncating checkpoint that completed, followed by a read transaction that began on the empty log: the
// engine lets no checkpoint write into the file while a reader of the file alone is active, so the file
// stays this snapshot until the transaction ends.
Result<db::Transaction, std::string> checkpoint_and_hold(db::Connection& connection, const fs::path& database) {
  // A try can fall short in two ways: the checkpoint is kept from finishing, or frames reach the
  // log before the read begins. For example, try 1 finds another connection busy, try 2 completes
  // but sees a log that is no longer empty, and try 3 is the last: if it falls short too, the
  // function fails. An SQL error ends the loop at once, without another try.
  for (int attempt = 1;; ++attempt) {
    // Declared outside the inner block so that the checkpoint's statement is destroyed at the end
    // of that block, before the read transaction begins on the same connection.
    bool completed = false;
    {
      // Its row: whether another connection kept it from finishing (1) or not (0), then the log's frames.
      auto checkpoint = connection.prepare("PRAGMA wal_checkpoint(TRUNCATE);");
      if (!checkpoint) return fail(kCheckpointFailed + checkpoint.error());
      auto row = checkpoint.value().step();
      if (!row) return fail(kCheckpointFailed + row.error());
      // A step that yields no row counts as not completed and leads to another try.
      completed = row.value() && checkpoint.value().column_int64(0) == 0;
    }
    if (completed) {
      auto reading = db::Transaction::begin(connection);
      if (!reading) return fail(kCheckpointFailed + reading.error());
      // In SQLite a plain BEGIN takes no snapshot until the first read, so this query is what
      // starts the read; its count is not used.
      if (auto read = db::query_int64(connection, "SELECT COUNT(*) FROM sqlite_master"); !read) {
        return fail(kCheckpointFailed + read.error());
      }
      // The log is measured only after the snapshot exists. Another connection may write between
      // the checkpoint and the read, and those frames would be in the log but not in the database
      // file, so a copy of the file alone would lack them. Only a log that is still empty lets the
      // transaction go out to the caller; otherwise it goes out of scope here.
      if (file_size_or_zero(companion_path(database, "-wal")) == 0) return std::move(reading).value();
    }
    if (attempt == kCheckpointTries) {
      return fail(std::string(kCheckpointFailed) + "other connections kept the checkpoint from completing");
    }
  }
}

// Failures are ignored because some of these names may never have been created, and the caller is
// already on its way to report another error.
void remove_backup_draft(int folder_fd, const std::string& draft) {
  (void)::unlinkat(folder_fd, draft.c_str(), 0);
  for (auto suffix : kCompanionSuffixes) (void)::unlinkat(folder_fd, (draft + std::string(suffix)).c_str(), 0);
}

// Steps 5 to 10 with the connection held: the copy into a draft, its check, its flush and the rename.
Result<BackupResult, std::string> copy_and_verify(CredentialStore& store, db::Connection& connection,
                                                  const std::string& folder, const BackupStepHook& step) {
  const fs::path database = fs::path(folder) / kWorkspaceDatabaseName;
  // This must stay alive until the copy is done: it owns the read transaction, and once that ends
  // a checkpoint may write into the file while it is being read.
  auto held = checkpoint_and_hold(connection, database);
  if (!held) return fail(std::move(held).error());
  // checkpoint_and_hold does the first two steps in one call, so the hook is told of both here,
  // after the transaction has begun.
  step(1);
  step(2);

  // The source, the draft, the early look and the rename all go through this one descriptor, so
  // they act on the same folder even if its path comes to name another one meanwhile.
  auto folder_fd = open_folder(folder);
  if (!folder_fd) return fail("Failed to copy database backup: " + folder_fd.error());
  const int dir = folder_fd.value().get();
  // O_NOFOLLOW refuses a symbolic link in the database's place, and O_NONBLOCK keeps the open from
  // waiting if the name is a pipe.
  UniqueFd source(::openat(dir, kWorkspaceDatabaseName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!source.valid()) {
    if (errno == ENOENT) return fail(std::string("Workspace database file does not exist after initialization"));
    return fail("Failed to copy database backup: " + os_error_text(errno));
  }
  const std::string name = backup_file_name(now_unix_milliseconds());
  struct stat existing {};
  // An early look that spares a copy whose name is already taken. Without following links, even a
  // dangling link counts as taken. It does not replace the test in the rename, since the name can
  // still appear during the copy.
  if (::fstatat(dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return fail(std::string(kTaken));

  // Old drafts are cleared before this run's draft exists, so the sweep cannot take the file this
  // run is about to write.
  for (const DraftKind& kind : kBackupDraftKinds) remove_stale_drafts(dir, kind);
  const std::string draft = draft_name(kBackupDraftKinds[0]);
  // O_EXCL makes the open fail on an existing name instead of writing into it, and mode 0600 gives
  // the draft to its owner alone.
  UniqueFd target(::openat(dir, draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!target.valid()) return fail("Failed to copy database backup: " + os_error_text(errno));
  std::future<int> flushed;  // the flush of the copy, 0 or its error number
  // The common way out after the draft exists. The order matters: the flush works on the target's
  // descriptor, so its end is awaited before the descriptor is closed, and the files are removed
  // last. The future is not valid before the flush has begun or once get has been called, and then
  // there is nothing to wait for.
  const auto abandon = [&](std::string message) {
    if (flushed.valid()) flushed.wait();
    target.reset();
    remove_backup_draft(dir, draft);
    return fail(std::move(message));
  };
  step(3);
  auto copied = copy_file_contents(source.get(), target.get());
  if (!copied) return abandon("Failed to copy database backup: " + os_error_text(copied.error()));
  step(4);
  // The copy is flushed to the disk on a thread of its own while the check reads it back from memory; it
  // takes its name only once both have ended.
  flushed = flush_beside(target.get());
  step(5);

  // Two different failures follow: the store could not be asked, or it answered that there is no
  // key for this folder.
  auto key = load_workspace_key(store, folder);
  if (!key) return abandon("Encrypted backup verification failed: " + key.error());
  if (!key.value()) return abandon(std::string("Encrypted backup verification failed: ") + kNoWorkspaceKeyText);
  std::string secret = std::move(*key.value());
  auto verified = verify_encrypted_database(fs::path(folder) / draft, secret);
  // Wiped before the outcome is looked at, so the key is gone from this string on the failing path
  // as well as on the good one.
  wipe_secret(secret);
  if (!verified) return abandon("Encrypted backup verification failed: " + verified.error());
  step(6);

  // get waits for the flush to end, which also has to happen before the descriptor is closed
  // below.
  if (const int error = flushed.get(); error != 0) {
    return abandon("Failed to copy database backup: " + os_error_text(error));
  }
  // Closing can still report a write error, so it is checked while the file is only a draft.
  if (target.close() != 0) return abandon("Failed to copy database backup: " + os_error_text(errno));
  // The last step that can fail, so a failed backup leaves nothing under the final name. EEXIST
  // means that the name was taken after the early look.
  if (const int error = rename_no_replace(dir, draft, dir, name); error != 0) {
    return abandon(error == EEXIST ? std::string(kTaken) : "Failed to copy database backup: " + os_error_text(error));
  }
  (void)::fsync(dir);
  step(7);

  // created_at stays empty here; write_encrypted_backup fills it in.
  BackupResult backup;
  backup.backup_path = path_text((fs::path(folder) / name).native());
  backup.source_path = path_text(database.native());
  backup.bytes_written = copied.value();
  return backup;
}

// The schedule's readers and writers use as_they_are, since they run no checkpoint of their own;
// only the backup asks for settled.
enum class Checkpoints { as_they_are, settled };

// With Checkpoints::settled the connection's own checkpointer has finished its copy before the work: a
// checkpoint that holds the log makes a truncating checkpoint fail at once, without waiting.
template <class Work>
auto with_locked_connection(NativeState& state, CredentialStore& store, const std::string& window_label,
                            const std::string& workspace_path, Work work,
                            Checkpoints checkpoints = Checkpoints::as_they_are)
    -> decltype(work(std::declval<db::Connection&>())) {
  // The handle and the lock are locals, so both last until work has returned; work must not hand
  // out anything that needs the lock later. Failures to open or lock are returned as text, so the
  // result type of work has to accept a string failure.
  auto handle = open_workspace_connection(state, store, window_label, workspace_path);
  if (!handle) return fail(storage_error_text(handle.error()));
  auto lock = handle.value()->lock();
  if (!lock) return fail("Database lock error: " + lock.error());
  if (checkpoints == Checkpoints::settled) handle.value()->settle_checkpoints();
  return work(lock.value().connection());
}

// The times are compared as text, which gives time order because both sides are zero-padded in the
// same layout: '09:59:59' sorts before '10:00:00'. The test for NULL makes an enabled schedule
// without a due time give 0 instead of NULL.
Result<bool, std::string> schedule_is_due(db::Connection& connection) {
  auto due = db::query_int64(connection,
                             "SELECT (enabled=1 AND next_due_at IS NOT NULL AND next_due_at<=datetime('now')) "
                             "FROM backup_schedule WHERE id=1");
  if (!due) return fail(std::move(due).error());
  return due.value() != 0;
}

// After a success the next due time counts from now, not from the time that was due: with 24
// hours, a backup due at 08:00 and recorded at 10:30 is next due at 10:30 the day after. After a
// failure next_due_at and last_completed_at are left alone, so the schedule stays due and the next
// request tries again.
Status<std::string> record_due_run(db::Connection& connection, const Result<BackupResult, std::string>& outcome) {
  if (outcome) {
    auto recorded = connection.execute_batch(
        "UPDATE backup_schedule SET last_started_at = datetime('now'), last_completed_at = datetime('now'), "
        "last_status = 'completed', last_error = NULL, "
        "next_due_at = datetime('now', '+' || interval_hours || ' hours'), updated_at = datetime('now') "
        "WHERE id = 1");
    return recorded;
  }
  auto update = connection.prepare(
      "UPDATE backup_schedule SET last_started_at = datetime('now'), last_status = 'failed', last_error = ?1, "
      "updated_at = datetime('now') WHERE id = 1");
  if (!update) return fail(std::move(update).error());
  // Bound as a parameter because the message is free text and may contain quotes.
  if (auto bound = update.value().bind(1, outcome.error()); !bound) return bound;
  return update.value().run();
}

}  // namespace

Json to_json(const BackupResult& backup) {
  return {{"backupPath", backup.backup_path},
          {"sourcePath", backup.source_path},
          {"bytesWritten", backup.bytes_written},
          {"createdAt", backup.created_at}};
}

Json to_json(const BackupSchedule& schedule) {
  return {{"enabled", schedule.enabled},
          {"intervalHours", schedule.interval_hours},
          {"lastStartedAt", optional_text(schedule.last_started_at)},
          {"lastCompletedAt", optional_text(schedule.last_completed_at)},
          {"lastStatus", optional_text(schedule.last_status)},
          {"lastError", optional_text(schedule.last_error)},
          {"nextDueAt", optional_text(schedule.next_due_at)},
          {"due", schedule.due}};
}

// The members come back in the order of the name list, so the indexes 0, 1 and 2 below depend on
// it. The first member that cannot be read decides the error. The hours are only checked to be an
// integer here; their range is checked in set_backup_schedule.
Result<BackupScheduleInput, std::string> read_backup_schedule_input(const Json& value) {
  auto members = record_members(value, "struct BackupScheduleInput", {"workspacePath", "enabled", "intervalHours"},
                                UnknownMembers::skip);
  if (!members) return fail(std::move(members).error());
  auto path = json_string(*members.value()[0]);
  if (!path) return fail(std::move(path).error());
  auto enabled = json_bool(*members.value()[1]);
  if (!enabled) return fail(std::move(enabled).error());
  auto hours = json_i64(*members.value()[2]);
  if (!hours) return fail(std::move(hours).error());
  return BackupScheduleInput{std::move(path).value(), enabled.value(), hours.value()};
}

// Splits the time into whole seconds and a remainder padded to three digits: 61005 gives 61
// seconds and 5, so the name ends in "-000101-005.db". Zero padding makes the names sort by time.
// Two backups in the same millisecond get the same name, and the second is refused.
std::string backup_file_name(std::int64_t unix_milliseconds) {
  const std::time_t seconds = static_cast<std::time_t>(unix_milliseconds / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  char milliseconds[8];
  std::snprintf(milliseconds, sizeof milliseconds, "%03d", static_cast<int>(unix_milliseconds % 1000));
  return std::string("tessaron-matter-backup-") + stamp + "-" + milliseconds + ".db";
}

Result<BackupResult, std::string> write_encrypted_backup(NativeState& state, CredentialStore& store,
                                                         const std::string& window_label,
                                                         const std::string& workspace_path,
                                                         const BackupStepHook& after_step) {
  // An empty hook is replaced by one that does nothing, so the steps can call it without a test.
  const BackupStepHook step = after_step ? after_step : [](int) {};
  // Approval comes first: an unapproved path gets the approval's text whether or not it exists, and only
  // the window's own folder, gone since it was approved, is reported missing.
  if (!is_existing_directory(workspace_path)) {
    // The stored approval is compared as plain text, so another spelling of the same missing
    // folder is answered as not approved. A failure to get at the approvals ends in that answer
    // too.
    auto approved = state.authorizations->with([&](auto& map) {
      const auto entry = map.find(window_label);
      return entry != map.end() && entry->second == workspace_path;
    });
    if (approved && approved.value()) return fail("Workspace directory does not exist: " + workspace_path);
    return fail(std::string(kWorkspaceNotApproved));
  }
  auto folder = authorize_workspace_path(*state.authorizations, window_label, workspace_path);
  if (!folder) return fail(std::move(folder).error());
  auto backup = with_locked_connection(
      state, store, window_label, workspace_path,
      [&](db::Connection& connection) { return copy_and_verify(store, connection, folder.value(), step); },
      Checkpoints::settled);
  if (!backup) return backup;
  // Read after the lock has been released, so it is later than the time in the file's name, which
  // was taken before the copy.
  backup.value().created_at = rfc3339_utc(std::chrono::system_clock::now(), Rfc3339Form::offset_exact_fraction);
  return backup;
}

// A missing row is a failure, not a schedule of default values. The column numbers follow the
// SELECT list, and the due expression is the same as in schedule_is_due; the two have to change
// together.
Result<BackupSchedule, std::string> read_backup_schedule(db::Connection& connection) {
  auto query = connection.prepare(
      "SELECT enabled,interval_hours,last_started_at,last_completed_at,last_status,last_error,next_due_at,"
      "(enabled=1 AND next_due_at IS NOT NULL AND next_due_at<=datetime('now')) FROM backup_schedule WHERE id=1");
  if (!query) return fail(std::move(query).error());
  db::Statement& row = query.value();
  auto found = row.step();
  if (!found) return fail(std::move(found).error());
  if (!found.value()) return fail(std::string(db::kNoRowsText));
  BackupSchedule schedule;
  schedule.enabled = row.column_int64(0) != 0;
  schedule.interval_hours = row.column_int64(1);
  schedule.last_started_at = column_optional_text(row, 2);
  schedule.last_completed_at = column_optional_text(row, 3);
  schedule.last_status = column_optional_text(row, 4);
  schedule.last_error = column_optional_text(row, 5);
  schedule.next_due_at = column_optional_text(row, 6);
  schedule.due = row.column_int64(7) != 0;
  return schedule;
}

Result<Json, std::string> run_due_backup(NativeState& state, CredentialStore& store, const std::string& window_label,
                                         const std::string& workspace_path) {
  auto due = with_locked_connection(state, store, window_label, workspace_path, schedule_is_due);
  if (!due) return fail(std::move(due).error());
  if (!due.value()) return Json{{"ran", false}, {"status", "not_due"}};

  // A failed backup does not return here: its outcome is recorded first, and only then is its
  // error answered.
  auto backup = write_encrypted_backup(state, store, window_label, workspace_path);
  auto recorded = with_locked_connection(state, store, window_label, workspace_path,
                                         [&](db::Connection& connection) { return record_due_run(connection, backup); });
  // Tested before the backup's own outcome, so if both failed the caller gets the error of the
  // recording.
  if (!recorded) return fail(std::move(recorded).error());
  if (!backup) return fail(std::move(backup).error());
  return Json{{"ran", true}, {"status", "completed"}, {"backup", to_json(backup.value())}};
}

Result<BackupSchedule, std::string> get_backup_schedule(NativeState& state, CredentialStore& store,
                                                        const std::string& window_label,
                                                        const std::string& workspace_path) {
  return with_locked_connection(state, store, window_label, workspace_path, read_backup_schedule);
}

Result<BackupSchedule, std::string> set_backup_schedule(NativeState& state, CredentialStore& store,
                                                        const std::string& window_label,
                                                        const BackupScheduleInput& input) {
  // The message spells out the limits itself, so it has to change along with the two constants.
  if (input.interval_hours < kLeastBackupIntervalHours || input.interval_hours > kMostBackupIntervalHours) {
    return fail(std::string("Backup interval must be between 1 and 8760 hours"));
  }
  return with_locked_connection(
      state, store, window_label, input.workspace_path, [&](db::Connection& connection) -> Result<BackupSchedule, std::string> {
        // Each call restarts the wait from now, even if the interval is unchanged: 24 makes the
        // modifier '+24 hours'. Disabling sets next_due_at to NULL.
        auto update = connection.prepare(
            "UPDATE backup_schedule SET enabled = ?1, interval_hours = ?2, "
            "next_due_at = CASE WHEN ?1 = 1 THEN datetime('now', '+' || ?2 || ' hours') ELSE NULL END, "
            "updated_at = datetime('now') WHERE id = 1");
        if (!update) return fail(std::move(update).error());
        if (auto bound = update.value().bind_all(input.enabled ? 1 : 0, input.interval_hours); !bound) {
          return fail(std::move(bound).error());
        }
        if (auto ran = update.value().run(); !ran) return fail(std::move(ran).error());
        // Read back on the same locked connection, so the answer is the row as stored, with the
        // new due time. If row 1 is missing, the update matches nothing and this read reports it.
        return read_backup_schedule(connection);
      });
}

}  // namespace tessaron
