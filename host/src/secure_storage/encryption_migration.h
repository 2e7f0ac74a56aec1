// Turning a plaintext workspace database into one encrypted with the workspace key, in steps that each
// leave a recoverable set of files behind, and finishing or undoing such an encryption at the next open.
// Nothing is kept in memory: which files lie beside the database decides what the next open does.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/storage_error.h"
#include "common/workspace_files.h"
#include "db/sqlite.h"

namespace tessaron {

// The four words of the journal.
inline constexpr std::string_view kJournalExporting = "exporting";
inline constexpr std::string_view kJournalEncryptedVerified = "encrypted_verified";
inline constexpr std::string_view kJournalPlaintextPreserved = "plaintext_preserved";
inline constexpr std::string_view kJournalEncryptedActivated = "encrypted_activated";

// Writes the word to the journal draft, flushes it and renames it over the journal.
Status<std::string> write_migration_journal(const std::filesystem::path& journal, std::string_view word);

// With the database missing: takes over a complete encrypted copy, or else puts the plaintext backup back.
Status<std::string> resume_encryption_migration(const std::filesystem::path& database, std::string_view key);

// Called with the number of each step once it has completed (2 to 15); tests use it to stop the process
// or disturb the files between steps.
using EncryptionStepHook = std::function<void(int completed_step)>;

// Encrypts the plaintext database in place. On success the database is encrypted with the key and the
// plaintext backup and the journal ("encrypted_activated") remain for finish_encryption_migration. A
// plaintext backup of an earlier attempt stops it at step 10, recovery required.
Status<StorageError> encrypt_plaintext_database(const std::filesystem::path& database, std::string_view key,
                                                const EncryptionStepHook& after_step = {});

// Whether the plaintext rollback copy or the journal of an encryption lies beside the database.
bool has_encryption_leftovers(const std::filesystem::path& database);

// The end of an encryption, at the open that migrated the just-encrypted database: when its rollback copy or
// journal lies beside it, the database on the connection (keyed, migrated) passes the post-migration
// validation (db/migrations/post_migration_validation.h), then the rollback copy goes with its companions
// and the journal goes. Without either there is nothing to check.
Status<std::string> finish_encryption_migration(const std::filesystem::path& database, db::Connection& connection);

}  // namespace tessaron
