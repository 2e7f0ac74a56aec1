/*
 * Checks how a scheduled restore is taken over when a workspace is opened. A restore is staged as
 * a database copy beside the live one plus a marker file; activation looks for the marker,
 * verifies the copy under the workspace key, moves the old database aside under a dated name, puts
 * the copy in its place and clears the marker. The tests build such folders with real database
 * files and compare the rows and the file names left afterwards, so leftovers count as failures
 * too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "commands/db/database_maintenance.h"
#include "support/database_fixture.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/restore_activation.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const std::vector<std::string> kOldRows = {"old"};
const std::vector<std::string> kRestoredRows = {"restored one", "restored two"};

// The members depend on each other in this order: the database path needs the folder, and the
// restore paths are derived from the database path.
struct Workspace {
  TempFolder folder;
  fs::path database = folder / "ombra_matter.db";
  ScheduledRestorePaths paths = scheduled_restore_paths(database);

  void stage(const std::string& copy_key, const std::string& marker = "ready") const {
    make_database(paths.restore_copy, copy_key, kRestoredRows);
    // The temporary stream is closed at the end of the statement, so the marker is complete before
    // activation looks for it.
    std::ofstream(paths.marker, std::ios::binary) << marker;
  }
  // The pre-restore copies in the folder.
  std::vector<fs::path> pre_restore_copies() const {
    // Matches the whole file name, so a "-wal" or "-shm" file beside a kept copy is not counted as
    // a copy.
    static const std::regex name(R"(ombra_matter\.pre-restore-\d{13}\.db)");
    std::vector<fs::path> found;
    for (const auto& n : file_names(folder.path())) {
      if (std::regex_match(n, name)) found.push_back(folder / n);
    }
    return found;
  }
};

TEST(RestoreActivation, AValidStagedCopyIsTakenOverAndTheOldDatabaseKept) {
  // The marker counts by being there; an empty one starts the restore just the same.
  for (const std::string marker : {"ready", ""}) {
    SCOPED_TRACE("marker '" + marker + "'");
    Workspace w;
    make_database(w.database, kKey, kOldRows);
    w.stage(kKey, marker);
    ASSERT_TRUE(activate_scheduled_restore(w.database, kKey).ok());
    EXPECT_EQ(read_labels(w.database, kKey), kRestoredRows);
    const auto kept = w.pre_restore_copies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_labels(kept[0], kKey), kOldRows);
    // The exact set of names shows that the marker and the staged copy are gone and that no log
    // files remain.
    EXPECT_EQ(file_names(w.folder.path()),
              (std::set<std::string>{"ombra_matter.db", kept[0].filename().native()}));
  }
}

TEST(RestoreActivation, WithoutAMarkerNothingHappens) {
  Workspace w;
  make_database(w.database, kKey, kOldRows);
  // The copy is good and under the right key, so the missing marker is the sole reason it is left
  // where it is.
  make_database(w.paths.restore_copy, kKey, kRestoredRows);
  ASSERT_TRUE(activate_scheduled_restore(w.database, kKey).ok());
  EXPECT_EQ(read_labels(w.database, kKey), kOldRows);
  EXPECT_EQ(file_names(w.folder.path()), (std::set<std::string>{"ombra_matter.db", "ombra_matter.restore-ready.db"}));
}

TEST(RestoreActivation, AMissingOrFailingCopyMovesNothingAndTheMarkerStays) {
  struct Case {
    const char* name;
    // No value means no copy is made, an empty string means a plaintext copy, and anything else is
    // the key of the copy.
    std::optional<std::string> copy_key;
    const char* expected;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "RECOVERY_REQUIRED: A scheduled restore is missing its verified database"},
      {"another key", kOtherKey, "Encrypted database verification failed: file is not a database"},
      {"plaintext", std::string(), "Encrypted database verification failed: file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    make_database(w.database, kKey, kOldRows);
    std::ofstream(w.paths.marker) << "ready";
    if (c.copy_key) {
      make_database(w.paths.restore_copy, c.copy_key->empty() ? std::nullopt : c.copy_key, kRestoredRows);
    }
    // Taken after the marker is written, so the comparison below also proves that the marker is
    // still there and the next open will try again.
    const auto before = file_names(w.folder.path());
    EXPECT_EQ(storage_error_text(activate_scheduled_restore(w.database, kKey).error()), c.expected);
    EXPECT_EQ(file_names(w.folder.path()), before);
    EXPECT_EQ(read_labels(w.database, kKey), kOldRows);
  }
}

TEST(RestoreActivation, AStaleLogOfTheOldDatabaseNeverReachesTheRestoredOne) {
  // The old database was left with committed rows only in its "-wal"; replayed into the restored file,
  // those pages would overwrite it. The log is brought into the old file, which is kept.
  const std::pair<const char*, std::optional<std::string>> old_keys[] = {
      {"old database under the workspace key", kKey},
      {"old database under another key", kOtherKey},
      {"old database still plaintext", std::nullopt}};
  for (const auto& [name, old_key] : old_keys) {
    SCOPED_TRACE(name);
    Workspace w;
    // The last list holds the rows that are committed in the log but not yet in the database file.
    make_wal_crash_image(w.database, old_key, kOldRows, {"old, only in the log"});
    w.stage(kKey);
    ASSERT_TRUE(activate_scheduled_restore(w.database, kKey).ok());

    EXPECT_EQ(read_labels(w.database, kKey), kRestoredRows);
    EXPECT_TRUE(verify_encrypted_database(w.database, kKey).ok());
    const auto kept = w.pre_restore_copies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(file_names(w.folder.path()), (std::set<std::string>{"ombra_matter.db", kept[0].filename().native()}));
    // The kept file opens under its own old key, or none, and has both rows: the log was merged
    // into it without encrypting it anew.
    EXPECT_EQ(read_labels(kept[0], old_key), (std::vector<std::string>{"old", "old, only in the log"}));
  }
}

TEST(RestoreActivation, AMarkerThatCannotBeClearedFailsThisOpenAndTheNext) {
  Workspace w;
  make_database(w.database, kKey, kOldRows);
  make_database(w.paths.restore_copy, kKey, kRestoredRows);
  // A folder in the marker's place is found as a marker but cannot be removed like a file.
  fs::create_directory(w.paths.marker);
  EXPECT_EQ(storage_error_text(activate_scheduled_restore(w.database, kKey).error()),
            "Restore succeeded but its marker could not be cleared: Is a directory (os error 21)");
  // The exchange was finished before the marker failed, so the restored rows are already in place
  // although the call reports an error.
  EXPECT_EQ(read_labels(w.database, kKey), kRestoredRows);
  // The marker is still there but the first call used up the copy, so this call stops as if the
  // copy were missing.
  EXPECT_EQ(storage_error_text(activate_scheduled_restore(w.database, kKey).error()),
            "RECOVERY_REQUIRED: A scheduled restore is missing its verified database");
}

TEST(RestoreActivation, AWorkspaceWithoutADatabaseTakesTheCopy) {
  Workspace w;
  w.stage(kKey);
  ASSERT_TRUE(activate_scheduled_restore(w.database, kKey).ok());
  EXPECT_EQ(read_labels(w.database, kKey), kRestoredRows);
  // With no old database there is nothing to keep, so no pre-restore copy appears.
  EXPECT_EQ(file_names(w.folder.path()), std::set<std::string>{"ombra_matter.db"});
}

}  // namespace
}  // namespace tessaron
