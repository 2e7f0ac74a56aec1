#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/workspace_files.h"

namespace tessaron {
namespace {

namespace fs = std::filesystem;

// The workspace's own files are told from case files by their place below the workspace folder.
TEST(WorkspaceFiles, OwnFilesAreToldFromCaseFiles) {
  const struct {
    const char* below;
    bool own;
  } cases[] = {
      {"ombra_matter.db", true},
      {"ombra_matter.db-wal", true},
      {"ombra_matter.db-shm", true},
      {"ombra_matter.db-journal", true},
      {"ombra_matter.encrypted-migration.db", true},
      {"ombra_matter.pre-restore-1734256156123.db-wal", true},
      {"ombra-matter-pre-v13-4f6c2a1e-9b3d-4e5f-8a7b-0c1d2e3f4a5b.db.tmp", true},
      {".ombra-workspace.json", true},
      {".tessaron-db-restore", true},
      {".tessaron/documents/.staging/document-import-00.part", true},
      {".tessaron", true},
      {"/ombra_matter.db", true},
      {"Pleadings/ombra_matter.db", false},
      {"ombra_matter.db.pdf", false},
      {"ombra_matter notes.docx", false},
      {"Plaint.pdf", false},
      {"matter.json", false},
      {"Evidence/.tessaron/x.pdf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_workspace_own_file(c.below), c.own) << c.below;
}

// A custody file is the one own file that an import may take: moving a document to another matter imports it.
TEST(WorkspaceFiles, CustodyFilesAreTheOwnFilesAnImportMayTake) {
  const struct {
    const char* below;
    bool custody;
  } cases[] = {
      {".tessaron/documents/0123456789abcdef/ab/ab12.pdf", true},
      {"/.tessaron/documents/0123456789abcdef/ab/ab12.pdf", true},
      {".tessaron/documents/.staging/document-import-00.part", false},
      {".tessaron/documents/0123456789abcdef/ab", false},
      {".tessaron/documents/0123456789abcdef/ab/cd/ab12.pdf", false},
      {".tessaron/trash/0123456789abcdef/ab/ab12.pdf", false},
      {"ombra_matter.db", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_custody_file(c.below), c.custody) << c.below;
}

// Every name that a workspace folder holds, as it lies on disk: an earlier build's files must keep being found.
TEST(WorkspaceFiles, EveryNameOfAWorkspaceFolder) {
  const fs::path folder = "/w";
  const fs::path database = folder / kWorkspaceDatabaseName;
  const auto encryption = encryption_migration_paths(database);
  const auto restore = scheduled_restore_paths(database);
  const fs::path archive = migration_archive_path(folder, "4f6c2a1e-9b3d-4e5f-8a7b-0c1d2e3f4a5b");
  struct Case {
    fs::path actual;
    const char* expected;
  };
  const Case cases[] = {
      {database, "/w/ombra_matter.db"},
      {companion_path(database, kCompanionSuffixes[0]), "/w/ombra_matter.db-wal"},
      {companion_path(database, kCompanionSuffixes[1]), "/w/ombra_matter.db-shm"},
      {companion_path(database, kCompanionSuffixes[2]), "/w/ombra_matter.db-journal"},
      {folder / kWorkspaceManifestName, "/w/.ombra-workspace.json"},
      {encryption.encrypted_copy, "/w/ombra_matter.encrypted-migration.db"},
      {encryption.plaintext_backup, "/w/ombra_matter.plaintext-backup.db"},
      {encryption.migration_journal, "/w/.tessaron-db-migration"},
      {restore.marker, "/w/.tessaron-db-restore"},
      {restore.restore_copy, "/w/ombra_matter.restore-ready.db"},
      {pre_restore_path(database, 1734256156123), "/w/ombra_matter.pre-restore-1734256156123.db"},
      {archive, "/w/ombra-matter-pre-v13-4f6c2a1e-9b3d-4e5f-8a7b-0c1d2e3f4a5b.db"},
      {migration_archive_draft_path(archive), "/w/ombra-matter-pre-v13-4f6c2a1e-9b3d-4e5f-8a7b-0c1d2e3f4a5b.db.tmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, fs::path(c.expected));
  // The drafts carry their writer's process id, so that the next writer can tell a killed run's from a live one.
  EXPECT_EQ(draft_writer(".ombra-workspace.4711-0c1d2e3f40516273.tmp", kWorkspaceManifestDraft), 4711);
  EXPECT_EQ(draft_writer(".tessaron-db-migration.4711-0c1d2e3f40516273.tmp", kMigrationJournalDraft), 4711);
  EXPECT_EQ(draft_writer(".tessaron-db-migration.tmp", kMigrationJournalDraft), std::nullopt);
}

}  // namespace
}  // namespace tessaron
