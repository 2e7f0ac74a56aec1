// Encrypted backups of the workspace database and their schedule. A backup is a copy of the encrypted
// database file beside it, "tessaron-matter-backup-<UTC %Y%m%d-%H%M%S-%3f>.db", still under the workspace
// key. It is whole and current or absent: the copy is taken after a truncating checkpoint that completed,
// under a read transaction that keeps every checkpoint out of the file until the copy is done, into a
// hidden draft that is flushed, opened and checked with the key, and only then renamed to its name, which
// is never taken from an existing file. The schedule is row 1 of `backup_schedule`; the host has no timer
// of its own and writes a due backup only when the web user interface asks (`run_due_backup`).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/draft_files.h"
#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

inline constexpr std::int64_t kLeastBackupIntervalHours = 1;
inline constexpr std::int64_t kMostBackupIntervalHours = 8760;

// The hidden drafts of a backup in the workspace folder, and their companions' names.
inline constexpr DraftKind kBackupDraftKinds[] = {
    {".tessaron-backup-", ".db"},
    {".tessaron-backup-", ".db-wal"},
    {".tessaron-backup-", ".db-shm"},
    {".tessaron-backup-", ".db-journal"},
};

struct BackupResult {
  std::string backup_path;  // built from the canonical approved folder
  std::string source_path;
  std::uint64_t bytes_written = 0;
  std::string created_at;  // RFC 3339 with +00:00, read after the check
};
Json to_json(const BackupResult& backup);

struct BackupSchedule {
  bool enabled = false;
  std::int64_t interval_hours = 24;
  std::optional<std::string> last_started_at;
  std::optional<std::string> last_completed_at;
  std::optional<std::string> last_status;
  std::optional<std::string> last_error;
  std::optional<std::string> next_due_at;  // "YYYY-MM-DD HH:MM:SS" in UTC
  bool due = false;
};
Json to_json(const BackupSchedule& schedule);

struct BackupScheduleInput {
  std::string workspace_path;
  bool enabled = false;
  std::int64_t interval_hours = 0;
};
// The members workspacePath, enabled and intervalHours (others ignored), or the three in that order as an
// array. The failure is the decoding message.
Result<BackupScheduleInput, std::string> read_backup_schedule_input(const Json& value);

// "tessaron-matter-backup-" + the UTC time as %Y%m%d-%H%M%S-%3f + ".db".
std::string backup_file_name(std::int64_t unix_milliseconds);

// For tests: called after each step of a backup with its number (1 the checkpoint, 2 the read transaction,
// 3 the draft created, 4 the copy, 5 the copy's flush begun beside the check, 6 the check, 7 the flush's end
// and the rename), so that a test can stop the process there.
using BackupStepHook = std::function<void(int step)>;

// Approves the path for the window, takes the workspace connection and holds its lock through the copy and
// the check. The caller must not hold that lock.
Result<BackupResult, std::string> write_encrypted_backup(NativeState& state, CredentialStore& store,
                                                         const std::string& window_label,
                                                         const std::string& workspace_path,
                                                         const BackupStepHook& after_step = {});

// Row 1 of the schedule with the due test, on the caller's locked connection.
Result<BackupSchedule, std::string> read_backup_schedule(db::Connection& connection);

// {"ran": false, "status": "not_due"} or {"ran": true, "status": "completed", "backup": ...}; a failed due
// backup is recorded as "failed" and answered with its message.
Result<Json, std::string> run_due_backup(NativeState& state, CredentialStore& store, const std::string& window_label,
                                         const std::string& workspace_path);
Result<BackupSchedule, std::string> get_backup_schedule(NativeState& state, CredentialStore& store,
                                                        const std::string& window_label,
                                                        const std::string& workspace_path);
// The interval is checked before the workspace is approved or opened.
Result<BackupSchedule, std::string> set_backup_schedule(NativeState& state, CredentialStore& store,
                                                        const std::string& window_label,
                                                        const BackupScheduleInput& input);

}  // namespace tessaron
