/*
 * Keeps a verified copy of the encrypted workspace database for use before a destructive
 * migration. The live connection tells where the database file lies and moves its write-ahead log
 * into it. Then an existing archive is accepted, a finished draft is promoted, or a new draft is
 * copied, in that order of preference. Each route verifies the file with the key and the workspace
 * UUID before reporting success, and a file gets the archive name here only by renaming a verified
 * draft.
 */
#include "secure_storage/migration_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/file_copy.h"
#include "common/os_error.h"
#include "common/workspace_files.h"
#include "secure_storage/database_files.h"
#include "secure_storage/database_unlock.h"

namespace tessaron {

using db::Connection;
using db::OpenMode;

namespace {

namespace fs = std::filesystem;

// Sole owner of a descriptor; a copy would close the same number twice. A negative number records
// a failed open, which valid() reports.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    // Clearing the number keeps the destructor from closing it again, by which time it could
    // belong to another open file.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::string system_text(const std::error_code& error) { return os_error_text(error.value()); }

// Steps 10 to 16: a fresh draft copied from the database file, verified, activated and verified again.
Status<std::string> write_archive(const fs::path& database, const fs::path& draft, const fs::path& archive,
                                  std::string_view key, std::string_view workspace_uuid) {
  FileDescriptor source(::open(database.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) return fail("Unable to open workspace database for migration archive: " + os_error_text(errno));
  {
    // O_EXCL refuses a name already taken, even by a link, so the caller must clear an old draft
    // first. Mode 0600 limits the copy to its owner.
    FileDescriptor target(::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target.valid()) return fail("Unable to create migration archive safely: " + os_error_text(errno));
    auto copied = copy_file_contents(source.get(), target.get());
    if (!copied) return fail("Unable to write migration archive: " + os_error_text(copied.error()));
    // The content is flushed before the rename below, so that the archive name does not come to
    // stand for data still unwritten. Closing is checked too, because some file systems report
    // write errors only then.
    if (::fsync(target.get()) != 0) return fail("Unable to flush migration archive: " + os_error_text(errno));
    if (target.close() != 0) return fail("Unable to flush migration archive: " + os_error_text(errno));
  }
  if (auto verified = verify_migration_archive(draft, key, workspace_uuid); !verified) {
    std::error_code ignored;
    fs::remove(draft, ignored);
    return fail("Migration archive failed decryption or integrity verification: " + verified.error());
  }
  std::error_code renamed;
  fs::rename(draft, archive, renamed);
  if (renamed) return fail("Unable to activate migration archive: " + system_text(renamed));
  // A rename changes the folder and not the file, so the folder needs a flush of its own.
  flush_folder(archive.parent_path());
  if (auto verified = verify_migration_archive(archive, key, workspace_uuid); !verified) {
    return fail("Activated migration archive failed verification; refusing destructive migration: " +
                verified.error());
  }
  return ok_unit();
}

}  // namespace

// Opening with the right key does not show whose database it is, so the UUID stored inside is
// compared as well. The second connection must be unlocked before that query, as its pages are
// unreadable without the key.
Status<std::string> verify_migration_archive(const fs::path& archive, std::string_view key,
                                             std::string_view workspace_uuid) {
  if (auto verified = verify_encrypted_database(archive, key); !verified) return verified;
  auto connection = Connection::open(archive, OpenMode::MustExist);
  if (!connection) return fail("Unable to open migration archive for identity verification: " + connection.error());
  if (auto unlocked = unlock_database(connection.value(), key); !unlocked) return unlocked;
  auto identity = db::query_text(connection.value(),
                                 "SELECT value FROM app_settings WHERE key = '__tessaron_workspace_uuid'");
  if (!identity) return fail("Migration archive has no workspace identity: " + identity.error());
  if (identity.value() != workspace_uuid) return fail(std::string("Migration archive belongs to a different workspace"));
  return ok_unit();
}

Status<StorageError> take_migration_archive(Connection& connection, std::string_view workspace_uuid,
                                            std::optional<std::string_view> key) {
  auto file = db::query_text(connection, "SELECT file FROM pragma_database_list WHERE name = 'main'");
  if (!file) return fail("Unable to locate workspace database for migration archive: " + file.error());
  // SQLite reports an empty file name for in-memory and temporary databases, which leave nothing
  // to copy.
  if (file.value().empty()) return fail(std::string("Migration archive requires a file-backed workspace database"));

  std::error_code resolve_error;
  // Links are resolved, so the archive lies beside the real database file and not beside a link to
  // it.
  const fs::path database = fs::canonical(file.value(), resolve_error);
  if (resolve_error) {
    return fail("Unable to resolve workspace database for migration archive: " + system_text(resolve_error));
  }
  const fs::path folder = database.parent_path();
  // A root path is its own parent, hence the second test.
  if (folder.empty() || folder == database) return fail(std::string("Workspace database has no parent directory"));

  if (!key) return fail(recovery_required("No workspace encryption key is available"));

  const fs::path archive = migration_archive_path(folder, workspace_uuid);
  // Only the main file is copied, so committed pages still in the "-wal" would be missing from the
  // archive.
  if (auto checkpoint = connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"); !checkpoint) {
    return fail("Unable to checkpoint database before migration archive: " + checkpoint.error());
  }

  // An existing archive is checked but not refreshed: a retry after a partial migration must not
  // replace the earlier copy with a changed database.
  if (database_path_exists(archive)) {
    auto verified = verify_migration_archive(archive, *key, workspace_uuid);
    if (!verified) {
      return fail("Existing migration archive failed verification; refusing destructive migration: " +
                  verified.error());
    }
    return ok_unit();
  }

  const fs::path draft = migration_archive_draft_path(archive);
  if (database_path_exists(draft)) {
    // A draft that verifies lacks only its rename. One that does not, such as a copy cut short, is
    // removed because write_archive must create the file anew.
    if (verify_migration_archive(draft, *key, workspace_uuid)) {
      std::error_code renamed;
      fs::rename(draft, archive, renamed);
      if (renamed) return fail("Unable to activate verified migration archive: " + system_text(renamed));
      flush_folder(folder);
      return ok_unit();
    }
    std::error_code removed;
    fs::remove(draft, removed);
    if (removed) return fail("Unable to clear invalid migration archive draft: " + system_text(removed));
  }
  return storage_result(write_archive(database, draft, archive, *key, workspace_uuid));
}

}  // namespace tessaron
