#include "secure_storage/restore_activation.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "common/plain_file.h"
#include "db/sqlite.h"
#include "secure_storage/database_files.h"
#include "secure_storage/database_unlock.h"

namespace tessaron {

namespace fs = std::filesystem;

namespace {

// The journal holds a number of at most 19 digits.
constexpr std::uintmax_t kJournalLimitBytes = 32;

std::int64_t now_unix_milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Brings the old database's write-ahead log into the file and closes it, so the pre-restore copy stands on
// its own. A database that this key cannot open keeps its companions; they move with it.
void checkpoint_and_close(const fs::path& database, std::string_view key) {
  auto connection = db::Connection::open(database, db::OpenMode::MustExist);
  if (!connection) return;
  if (!unlock_database(connection.value(), key)) return;
  (void)connection.value().execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
}

// The pre-restore copy that the journal names; none when the journal holds anything but the number it is
// written with.
std::optional<fs::path> journaled_pre_restore(const fs::path& database, const fs::path& journal) {
  auto text = read_plain_file(journal.native(), kJournalLimitBytes);
  if (!text) return std::nullopt;
  const std::string& digits = text.value();
  std::int64_t milliseconds = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), milliseconds);
  if (error != std::errc() || end != digits.data() + digits.size() || milliseconds < 0) return std::nullopt;
  return pre_restore_path(database, milliseconds);
}

// The old database and whichever of its companions moved with it go back under the database's name.
// Companions that stayed behind already carry it.
Status<std::string> put_back(const fs::path& pre_restore, const fs::path& database) {
  if (!database_path_exists(pre_restore)) return ok_unit();
  if (::rename(pre_restore.c_str(), database.c_str()) != 0) return fail(os_error_text(errno));
  for (auto suffix : kCompanionSuffixes) {
    const fs::path companion = companion_path(pre_restore, suffix);
    if (database_path_exists(companion) && ::rename(companion.c_str(), companion_path(database, suffix).c_str()) != 0) {
      return fail(os_error_text(errno));
    }
  }
  return ok_unit();
}

Status<std::string> remove_journal(const fs::path& journal) {
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  flush_folder(journal.parent_path());
  return ok_unit();
}

class TakeOver {
 public:
  TakeOver(const fs::path& database, std::string_view key, const RestoreStepHook& after_step)
      : database_(database), paths_(scheduled_restore_paths(database)), key_(key), after_step_(after_step) {}

  Status<StorageError> run() {
    if (database_path_exists(paths_.journal)) {
      auto resumed = resume();
      if (!resumed) return fail(std::move(resumed).error());
      if (resumed.value()) return ok_unit();
    }
    if (!database_path_exists(paths_.marker)) return ok_unit();
    if (!database_path_exists(paths_.restore_copy)) {
      return fail(recovery_required("A scheduled restore is missing its verified database"));
    }
    if (auto verified = verify_encrypted_database(paths_.restore_copy, key_); !verified) {
      return storage_result(std::move(verified));
    }
    reached(RestoreStep::verified);

    const std::int64_t milliseconds = now_unix_milliseconds();
    pre_restore_ = pre_restore_path(database_, milliseconds);
    const bool had_database = database_path_exists(database_);
    if (had_database) checkpoint_and_close(database_, key_);
    if (auto journaled = write_file_atomically(paths_.journal.native(), std::to_string(milliseconds)); !journaled) {
      return fail("Unable to preserve current database before restore: " + journaled.error());
    }
    reached(RestoreStep::journaled);
    if (had_database) {
      if (auto preserved = move_database_files(database_, *pre_restore_); !preserved) {
        (void)remove_journal(paths_.journal);
        return fail("Unable to preserve current database before restore: " + preserved.error());
      }
      flush_folder(folder());
    }
    reached(RestoreStep::preserved);

    if (auto activated = move_database_files(paths_.restore_copy, database_); !activated) {
      if (put_back(*pre_restore_, database_)) (void)remove_journal(paths_.journal);
      flush_folder(folder());
      return fail("Unable to activate scheduled restore: " + activated.error());
    }
    flush_folder(folder());
    reached(RestoreStep::activated);
    return check_and_clear();
  }

 private:
  fs::path folder() const { return database_.parent_path(); }

  void reached(RestoreStep step) const {
    if (after_step_) after_step_(step);
  }

  // An earlier take-over stopped on the way. Answers true when nothing is left to do, false when the
  // take-over starts (again) from the marker.
  Result<bool, StorageError> resume() {
    if (!database_path_exists(paths_.marker)) {
      (void)remove_journal(paths_.journal);  // a finished take-over; the next open tries again
      return true;
    }
    pre_restore_ = journaled_pre_restore(database_, paths_.journal);
    if (database_path_exists(paths_.restore_copy) || !database_path_exists(database_)) {
      // The restore copy never took the database's place (or is gone with it): the old database goes back.
      if (!database_path_exists(database_) && pre_restore_) {
        if (auto back = put_back(*pre_restore_, database_); !back) {
          return fail("Unable to roll back an interrupted restore: " + back.error());
        }
        flush_folder(folder());
      }
      if (auto removed = remove_journal(paths_.journal); !removed) {
        return fail("Unable to roll back an interrupted restore: " + removed.error());
      }
      return false;
    }
    auto finished = check_and_clear();
    if (!finished) return fail(std::move(finished).error());
    return true;
  }

  // The restored database under its name: checked, then the marker and the journal go. A failed check
  // moves it back to the restore copy's name and the old database back, so the restore stays scheduled.
  Status<StorageError> check_and_clear() {
    if (auto verified = verify_encrypted_database(database_, key_); !verified) {
      if (move_database_files(database_, paths_.restore_copy)) {
        const bool back = !pre_restore_ || put_back(*pre_restore_, database_).ok();
        flush_folder(folder());
        if (back) (void)remove_journal(paths_.journal);
      }
      return storage_result(std::move(verified));
    }
    reached(RestoreStep::checked);
    if (::unlink(paths_.marker.c_str()) != 0) {
      const int error = errno;
      // A marker that cannot go stops every open, journal or not: without one that open says what is wrong.
      (void)remove_journal(paths_.journal);
      return fail("Restore succeeded but its marker could not be cleared: " + os_error_text(error));
    }
    flush_folder(folder());
    reached(RestoreStep::cleared);
    (void)remove_journal(paths_.journal);
    reached(RestoreStep::settled);
    return ok_unit();
  }

  const fs::path& database_;
  const ScheduledRestorePaths paths_;
  std::string_view key_;
  const RestoreStepHook& after_step_;
  std::optional<fs::path> pre_restore_;
};

}  // namespace

Status<StorageError> activate_scheduled_restore(const fs::path& database, std::string_view key,
                                                const RestoreStepHook& after_step) {
  return TakeOver(database, key, after_step).run();
}

Status<std::string> roll_back_interrupted_restore(const fs::path& database) {
  const auto paths = scheduled_restore_paths(database);
  if (!database_path_exists(paths.journal) || database_path_exists(database)) return ok_unit();
  const auto pre_restore = journaled_pre_restore(database, paths.journal);
  if (!pre_restore || !database_path_exists(paths.restore_copy)) return ok_unit();
  if (auto back = put_back(*pre_restore, database); !back) {
    return fail("Unable to roll back an interrupted restore: " + back.error());
  }
  flush_folder(database.parent_path());
  if (auto removed = remove_journal(paths.journal); !removed) {
    return fail("Unable to roll back an interrupted restore: " + removed.error());
  }
  return ok_unit();
}

}  // namespace tessaron
