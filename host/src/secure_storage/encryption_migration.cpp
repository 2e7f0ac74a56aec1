#include "secure_storage/encryption_migration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <future>

#include "common/atomic_file.h"
#include "common/draft_files.h"
#include "common/file_flush.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "db/migrations/post_migration_validation.h"
#include "db/pages_encrypted_behind.h"
#include "db/sqlite.h"
#include "secure_storage/database_files.h"
#include "secure_storage/database_unlock.h"

namespace tessaron {

namespace fs = std::filesystem;

namespace {

// Creates the file, which must not exist (a link planted under its name included), and writes it whole.
Status<std::string> write_new_file(const fs::path& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  int error = write_all(fd, content);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return fail(os_error_text(error));
  return ok_unit();
}

}  // namespace

Status<std::string> write_migration_journal(const fs::path& journal, std::string_view word) {
  // Each write has a draft of its own; the drafts that killed writers left go first, a live writer's stays.
  const fs::path folder = journal.parent_path().empty() ? fs::path(".") : journal.parent_path();
  remove_stale_drafts(folder.native(), kMigrationJournalDraft);
  const fs::path draft = folder / draft_name(kMigrationJournalDraft);
  if (auto written = write_new_file(draft, word); !written) {
    (void)::unlink(draft.c_str());
    return fail("Unable to write migration journal: " + written.error());
  }
  if (::rename(draft.c_str(), journal.c_str()) != 0) {
    const int error = errno;
    (void)::unlink(draft.c_str());
    return fail("Unable to activate migration journal: " + os_error_text(error));
  }
  flush_folder(journal.parent_path());
  return ok_unit();
}

Status<std::string> resume_encryption_migration(const fs::path& database, std::string_view key) {
  if (database_path_exists(database)) return ok_unit();
  const auto paths = encryption_migration_paths(database);
  if (database_path_exists(paths.encrypted_copy)) {
    if (auto verified = verify_encrypted_database(paths.encrypted_copy, key); !verified) return verified;
    if (auto moved = move_database_files(paths.encrypted_copy, database); !moved) {
      return fail("Unable to resume interrupted encrypted database activation: " + moved.error());
    }
    flush_folder(database.parent_path());
    return write_migration_journal(paths.migration_journal, kJournalEncryptedActivated);
  }
  if (database_path_exists(paths.plaintext_backup)) {
    if (auto moved = move_database_files(paths.plaintext_backup, database); !moved) {
      return fail("Unable to roll back interrupted database encryption: " + moved.error());
    }
    flush_folder(database.parent_path());
    (void)::unlink(paths.migration_journal.c_str());
  }
  return ok_unit();
}

Status<StorageError> encrypt_plaintext_database(const fs::path& database, std::string_view key,
                                                const EncryptionStepHook& after_step) {
  const auto completed = [&](int step) {
    if (after_step) after_step(step);
  };
  const auto paths = encryption_migration_paths(database);
  const fs::path folder = database.parent_path();

  // The statement is built (and the key checked) before any file is touched. The copy is written without
  // the engine's flushes: it is flushed whole below, beside its verification, and nothing relies on it
  // before that flush has ended.
  auto attach = attach_encrypted_statement(paths.encrypted_copy, "encrypted", key);
  if (!attach) return fail("Unable to encrypt the existing workspace database: " + attach.error());
  const SecretText attach_batch =
      SecretText::concat({attach.value().str(), "\n         PRAGMA encrypted.synchronous = OFF;"});
  attach.value().wipe();

  if (auto journal = write_migration_journal(paths.migration_journal, kJournalExporting); !journal) {
    return storage_result(std::move(journal));
  }
  completed(2);

  // An interrupted attempt's copy is incomplete; its companions go with it.
  if (auto cleared = remove_database_files(paths.encrypted_copy); !cleared) {
    return fail("Unable to clear an incomplete encrypted migration: " + cleared.error());
  }
  completed(3);

  {
    // The plaintext file must be there: an open that created it would encrypt an empty database. The
    // connection itself may create files, or the ATTACH below could not create the encrypted copy.
    if (!database_path_exists(database)) {
      return fail(std::string("Unable to open the existing workspace database: unable to open database file"));
    }
    auto plain = db::Connection::open(database, db::OpenMode::CreateIfMissing);
    if (!plain) return fail("Unable to open the existing workspace database: " + plain.error());
    completed(4);
    if (auto checkpoint = plain.value().execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"); !checkpoint) {
      return fail("Unable to checkpoint the existing workspace database: " + checkpoint.error());
    }
    completed(5);
    if (auto attached = plain.value().execute_batch(attach_batch.str()); !attached) {
      return fail("Unable to encrypt the existing workspace database: " + attached.error());
    }
    // The copy's pages are encrypted and written on worker threads while the export fills it.
    const db::PagesEncryptedBehind behind(plain.value(), "encrypted");
    if (auto exported = plain.value().execute_batch("SELECT sqlcipher_export('encrypted');"
                                                    "\n         DETACH DATABASE encrypted;");
        !exported) {
      return fail("Unable to encrypt the existing workspace database: " + exported.error());
    }
    completed(6);
  }
  completed(7);

  {
    // The copy goes to the disk on a thread of its own while the verification reads it back from memory;
    // the journal says it is verified only once both have ended.
    UniqueFd copy(::open(paths.encrypted_copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!copy.valid()) return fail("Unable to flush the encrypted database: " + os_error_text(errno));
    std::future<int> flushed = flush_beside(copy.get());
    auto verified = verify_encrypted_database(paths.encrypted_copy, key);
    const int flush_error = flushed.get();
    if (!verified) return storage_result(std::move(verified));
    if (flush_error != 0) return fail("Unable to flush the encrypted database: " + os_error_text(flush_error));
  }
  completed(8);
  if (auto journal = write_migration_journal(paths.migration_journal, kJournalEncryptedVerified); !journal) {
    return storage_result(std::move(journal));
  }
  completed(9);

  if (database_path_exists(paths.plaintext_backup)) {
    return fail(recovery_required("A previous plaintext migration backup already exists"));
  }
  completed(10);

  // The plaintext copy stays readable by its owner only while it waits beside the database.
  if (auto restricted = restrict_database_files(database); !restricted) {
    return fail("Unable to preserve the original database during migration: " + restricted.error());
  }
  if (auto moved = move_database_files(database, paths.plaintext_backup); !moved) {
    return fail("Unable to preserve the original database during migration: " + moved.error());
  }
  flush_folder(folder);
  completed(11);
  if (auto journal = write_migration_journal(paths.migration_journal, kJournalPlaintextPreserved); !journal) {
    return storage_result(std::move(journal));
  }
  completed(12);

  if (auto activated = move_database_files(paths.encrypted_copy, database); !activated) {
    (void)move_database_files(paths.plaintext_backup, database);
    flush_folder(folder);
    return fail("Unable to activate the encrypted workspace database: " + activated.error());
  }
  flush_folder(folder);
  completed(13);
  if (auto journal = write_migration_journal(paths.migration_journal, kJournalEncryptedActivated); !journal) {
    return storage_result(std::move(journal));
  }
  completed(14);

  if (auto verified = verify_encrypted_database(database, key); !verified) {
    return storage_result(std::move(verified));
  }
  completed(15);
  return ok_unit();
}

bool has_encryption_leftovers(const fs::path& database) {
  const auto paths = encryption_migration_paths(database);
  return database_path_exists(paths.plaintext_backup) || database_path_exists(paths.migration_journal);
}

Status<std::string> finish_encryption_migration(const fs::path& database, db::Connection& connection) {
  const auto paths = encryption_migration_paths(database);
  const bool has_rollback_copy = database_path_exists(paths.plaintext_backup);
  const bool has_journal = database_path_exists(paths.migration_journal);
  if (!has_rollback_copy && !has_journal) return ok_unit();

  if (auto validated = db::migrations::validate_after_migrations(connection); !validated) return validated;

  // The rollback copy goes with its own companions: a "-wal" of the plaintext copy holds plaintext pages.
  if (has_rollback_copy) {
    if (auto removed = remove_database_files(paths.plaintext_backup); !removed) {
      return fail("Migration is verified but its plaintext rollback copy could not be removed: " + removed.error());
    }
  }

  // The "-wal" and "-shm" of the workspace database itself stay: this connection (and perhaps another
  // process's) holds them, and on Linux removing them would orphan pages that are committed only there.

  if (has_journal && ::unlink(paths.migration_journal.c_str()) != 0 && errno != ENOENT) {
    const int error = errno;
    return fail("Unable to clear migration journal: " + os_error_text(error));
  }
  return ok_unit();
}

}  // namespace tessaron
