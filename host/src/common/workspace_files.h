// Every name that a workspace folder holds: the database and its companions, the identity manifest and
// the files that lie beside the database for a while. Names only: nothing here touches the file system.
//
//   ombra_matter.db                           the workspace database
//   <database>-wal, -shm, -journal            the engine's companions of any database file
//   .ombra-workspace.json                     the identity manifest
//   .ombra-workspace.<pid>-<hex>.tmp          a draft of the manifest, one per writer (common/draft_files.h)
//   ombra_matter.encrypted-migration.db       the encrypted copy while a plaintext database is encrypted
//   ombra_matter.plaintext-backup.db          the plaintext rollback copy until the encrypted database checks out
//   .tessaron-db-migration                    the encryption journal, written through a draft
//   .tessaron-db-migration.<pid>-<hex>.tmp    a draft of the journal, one per writer (common/draft_files.h)
//   .tessaron-db-restore                      the marker of a staged restore
//   .tessaron-db-restore-journal              the take-over of a staged restore under way: the milliseconds of
//                                             its pre-restore copy's name
//   ombra_matter.restore-ready.db             the staged restore copy
//   .tessaron-restore-<pid>-<hex>.db          a staged copy while it is built (and its companions)
//   ombra_matter.pre-restore-<ms>.db          the database that a restore replaced (milliseconds since the epoch)
//   ombra-matter-pre-v13-<uuid>.db            the archive taken before a legacy schema is reshaped, drafted as
//                                             ombra-matter-pre-v13-<uuid>.db.tmp
//   .tessaron/documents/<M>/<H2>/<H>.<ext>     a custody file: M the first 16 hex digits of the SHA-256 of
//                                             the matter id, H the SHA-256 of the bytes, H2 its first two digits
//   .tessaron/documents/.staging/document-import-<32 hex>.part   an import's copy before it enters custody
//   .tessaron/trash/<H>.deleted               the bytes of tombstoned versions, one file per content
//   .tessaron/locks/<operation>.lock          the lock of a live document operation, named by its journal id
//                                             with ':' as '-' (workspace_access/operation_lock.h)
//   .tessaron/locks/controlled-export.lock    the lock of the workspace's live controlled export
//   .tessaron/document-egress-policy.json     the signed document egress policy bundle the user imported
//   .tessaron/.document-egress-policy.<pid>-<hex>.tmp   a draft of it (common/draft_files.h)
//   matter.json                               the earlier edition's one matter, imported once and then removed
//   .tessaron/legacy-import/matter-<H>.json   the verified backup of a legacy matter file, H the SHA-256 of
//                                             its bytes; kept for good
//   .tessaron/legacy-import/.<H>-<pid>-<hex>.part   a backup while it is written (common/draft_files.h)
//   .tessaron/legacy-import/.damaged-matter-<H>-<16 hex>.json   a backup that no longer verified, set aside
//
// The names beside the database follow the database's own file name, so a database of another name (as
// tests and benchmarks use) keeps its files beside it under names of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/draft_files.h"

namespace tessaron {

inline constexpr const char* kWorkspaceDatabaseName = "ombra_matter.db";
inline constexpr const char* kWorkspaceManifestName = ".ombra-workspace.json";

// The custody store of document bytes and its trash, as workspace-relative paths ("/" between names).
inline constexpr std::string_view kCustodyDocumentsFolder = ".tessaron/documents";
inline constexpr std::string_view kCustodyStagingFolder = ".tessaron/documents/.staging";
inline constexpr std::string_view kCustodyTrashFolder = ".tessaron/trash";
// The lock files of live document operations and of the live controlled export, and the latter's key.
inline constexpr std::string_view kOperationLocksFolder = ".tessaron/locks";
inline constexpr std::string_view kControlledExportLockKey = "controlled-export";
// The imported document egress policy bundle: its folder, its name there and the kind of its drafts.
inline constexpr std::string_view kEgressPolicyFolder = ".tessaron";
inline constexpr std::string_view kEgressPolicyFileName = "document-egress-policy.json";
inline constexpr DraftKind kEgressPolicyDraft{".document-egress-policy.", ".tmp"};

// The legacy matter file in the workspace folder, and the folder of its backups.
inline constexpr std::string_view kLegacyMatterFileName = "matter.json";
inline constexpr std::string_view kLegacyBackupFolder = ".tessaron/legacy-import";
// "matter-<H>.json", ".damaged-matter-<H>-<16 random hexadecimal digits>.json" and the prefix ".<H>-" of a
// backup's drafts (suffix ".part"), each a name in the backup folder.
std::string legacy_backup_name(std::string_view source_hash);
std::string legacy_damaged_backup_name(std::string_view source_hash);
std::string legacy_backup_draft_prefix(std::string_view source_hash);
inline constexpr std::string_view kLegacyBackupDraftSuffix = ".part";

// The engine's companion files of a database: "-wal", "-shm" and "-journal".
inline constexpr std::string_view kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};
std::filesystem::path companion_path(const std::filesystem::path& database, std::string_view suffix);

// The database path with the text after the last full stop of its file name replaced (a leading full stop
// does not count), or with "." + extension appended when the name has none.
std::filesystem::path with_replaced_extension(const std::filesystem::path& database, std::string_view extension);
// The database path with its whole file name replaced.
std::filesystem::path with_replaced_file_name(const std::filesystem::path& database, std::string_view name);

// The drafts of the manifest, in the workspace folder: ".ombra-workspace.<pid>-<16 hexadecimal digits>.tmp".
inline constexpr DraftKind kWorkspaceManifestDraft{".ombra-workspace.", ".tmp"};

// The files of an encryption of a plaintext database.
struct EncryptionMigrationPaths {
  std::filesystem::path encrypted_copy;     // "ombra_matter.encrypted-migration.db"
  std::filesystem::path plaintext_backup;   // "ombra_matter.plaintext-backup.db"
  std::filesystem::path migration_journal;  // ".tessaron-db-migration"
};
EncryptionMigrationPaths encryption_migration_paths(const std::filesystem::path& database);
// The drafts through which the journal is written, beside it: ".tessaron-db-migration.<pid>-<hex>.tmp".
inline constexpr DraftKind kMigrationJournalDraft{".tessaron-db-migration.", ".tmp"};

// The files of a staged restore.
struct ScheduledRestorePaths {
  std::filesystem::path marker;        // ".tessaron-db-restore"
  std::filesystem::path restore_copy;  // "ombra_matter.restore-ready.db"
  std::filesystem::path journal;       // ".tessaron-db-restore-journal"
};
ScheduledRestorePaths scheduled_restore_paths(const std::filesystem::path& database);
// "ombra_matter.pre-restore-<milliseconds since the Unix epoch>.db"
std::filesystem::path pre_restore_path(const std::filesystem::path& database, std::int64_t unix_milliseconds);
// The hidden drafts of a staged copy in the workspace folder, and their companions' names.
inline constexpr DraftKind kRestoreDraftKinds[] = {
    {".tessaron-restore-", ".db"},
    {".tessaron-restore-", ".db-wal"},
    {".tessaron-restore-", ".db-shm"},
    {".tessaron-restore-", ".db-journal"},
};

// Whether a path below the workspace folder ("/" between names, as path_below gives it) is one of the workspace's
// own files listed above: the database, its copies, archives and companions, the manifest, the journals and
// markers, and everything under .tessaron/. Such a file is never a case document.
bool is_workspace_own_file(std::string_view below_workspace);
// Whether such a path is a custody file of a document (".tessaron/documents/<M>/<H2>/<H>.<ext>"): one of the
// workspace's own files that may still be imported, as moving a document to another matter does.
bool is_custody_file(std::string_view below_workspace);

// "ombra-matter-pre-v13-<uuid>.db" in the folder, and its draft "ombra-matter-pre-v13-<uuid>.db.tmp".
std::filesystem::path migration_archive_path(const std::filesystem::path& folder, std::string_view workspace_uuid);
std::filesystem::path migration_archive_draft_path(const std::filesystem::path& archive);

}  // namespace tessaron
