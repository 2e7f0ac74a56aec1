#include "secure_storage/restore_activation.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/os_error.h"
#include "db/sqlite.h"
#include "secure_storage/database_files.h"
#include "secure_storage/database_unlock.h"

namespace tessaron {

namespace fs = std::filesystem;

namespace {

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

void put_back(const fs::path& pre_restore, const fs::path& database) {
  if (database_path_exists(pre_restore)) (void)move_database_files(pre_restore, database);
}

}  // namespace

Status<StorageError> activate_scheduled_restore(const fs::path& database, std::string_view key) {
  const auto paths = scheduled_restore_paths(database);
  if (!database_path_exists(paths.marker)) return ok_unit();
  if (!database_path_exists(paths.restore_copy)) {
    return fail(recovery_required("A scheduled restore is missing its verified database"));
  }
  if (auto verified = verify_encrypted_database(paths.restore_copy, key); !verified) {
    return storage_result(std::move(verified));
  }

  const fs::path folder = database.parent_path();
  const fs::path pre_restore = pre_restore_path(database, now_unix_milliseconds());
  if (database_path_exists(database)) {
    checkpoint_and_close(database, key);
    if (auto preserved = move_database_files(database, pre_restore); !preserved) {
      return fail("Unable to preserve current database before restore: " + preserved.error());
    }
  }

  if (auto activated = move_database_files(paths.restore_copy, database); !activated) {
    put_back(pre_restore, database);
    flush_folder(folder);
    return fail("Unable to activate scheduled restore: " + activated.error());
  }
  flush_folder(folder);

  if (auto verified = verify_encrypted_database(database, key); !verified) {
    (void)remove_database_files(database);
    put_back(pre_restore, database);
    flush_folder(folder);
    return storage_result(std::move(verified));
  }
  if (::unlink(paths.marker.c_str()) != 0) {
    return fail("Restore succeeded but its marker could not be cleared: " + os_error_text(errno));
  }
  flush_folder(folder);
  return ok_unit();
}

}  // namespace tessaron
