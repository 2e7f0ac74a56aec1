// The tombstone's crash matrix settled by the recovery: a tombstone stopped dead after each of its steps is
// rolled back with the bytes back at the custody path, or stands finalized.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "document_foundation/custody_import.h"
#include "document_foundation/operations/recovery.h"
#include "document_foundation/operations/tombstone.h"
#include "support/document_samples.h"
#include "support/repository_workspace.h"
#include "support/schema_fixture.h"

namespace tessaron {
namespace {

namespace fs = std::filesystem;
using repositories::testing::RepositoryWorkspace;

constexpr const char* kMatter = "matter:one";

// Each step gets a workspace of its own: the parent imports one document, a forked child starts
// the tombstone and dies at the chosen step, and the parent then runs the recovery on what the
// child left on disk. Of the four steps, only a stop after committed keeps the deletion; the other
// three must end with an active version.
TEST(DocumentRecoveryCrashTest, ATombstoneKilledAfterAnyStepIsRolledBackWithItsBytesOrFinalized) {
  const TombstoneStep steps[] = {TombstoneStep::journaled, TombstoneStep::moved, TombstoneStep::custody_stage,
                                 TombstoneStep::committed};
  const std::string bytes = testing_support::sample_pdf("to be removed");
  for (const TombstoneStep step : steps) {
    SCOPED_TRACE("killed after tombstone step " + std::to_string(static_cast<int>(step)));
    RepositoryWorkspace w;
    w.add_matter(kMatter);
    const std::string source = w.temp.make_file("workspace/inbox/t.pdf", bytes);
    ImportResult imported;
    {
      // The handle lives only in this block, so it is gone before the fork. The child opens its
      // own, because a SQLite connection must not be carried across a fork.
      auto opened = open_import_source(source);
      auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
      ASSERT_TRUE(opened && handle);
      auto done = import_document_blocking(w.folder, ImportInput{w.folder, kMatter, source, 0, std::nullopt},
                                           opened.value(), *handle.value());
      ASSERT_TRUE(done) << done.error().message;
      imported = done.value();
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child starts from a fresh state, so the folder has to be approved again before a
      // connection can be opened.
      NativeState state{make_authorization_registry()};
      if (!approve_workspace_for_window(state, "main", w.folder)) _exit(4);
      auto handle = open_workspace_connection(state, w.store, "main", w.folder);
      if (!handle) _exit(5);
      auto lock = handle.value()->lock();
      if (!lock) _exit(5);
      TombstoneOptions options;
      // _exit runs no destructors and no exit handlers, so nothing on the child's stack can roll
      // back or tidy up on the way out.
      options.after_step = [&](TombstoneStep reached) {
        if (reached == step) _exit(0);
      };
      (void)tombstone_version(w.folder, DeleteInput{w.folder, imported.document_version_id, 1},
                              lock.value().connection(), options);
      // Reached only when the tombstone returns without reporting the chosen step; the code 3 then
      // fails the parent's check, as 4 and 5 do for a failed setup.
      _exit(3);
    }
    int status = 0;
    // The recovery must wait until the child is dead, since only then are its database locks
    // released.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
    ASSERT_TRUE(handle);
    auto report = recover_document_operations_blocking(w.folder, *handle.value());
    ASSERT_TRUE(report) << report.error();
    EXPECT_TRUE(report.value().skipped.empty());
    const std::string custody = w.folder + "/" + imported.custody_path;
    const std::string state = w.text("SELECT lifecycle_state FROM document_versions");
    // The filter leaves out journal rows of other operations, and ifnull keeps a missing error
    // readable: a finished deletion reads "finalized|null".
    const std::string journal =
        w.text("SELECT stage || '|' || ifnull(error, 'null') FROM document_import_journal WHERE operation = 'delete'");
    if (step == TombstoneStep::committed) {
      EXPECT_EQ(report.value().imports, 0);
      EXPECT_EQ(state, "tombstoned");
      EXPECT_EQ(journal, "finalized|null");
      EXPECT_FALSE(fs::exists(custody));
    } else {
      // The imports count includes a rolled back deletion, so it is 1 here and 0 after a committed
      // one.
      EXPECT_EQ(report.value().imports, 1);
      EXPECT_EQ(state, "active");
      EXPECT_EQ(journal, "rolled_back|recovered interrupted deletion");
      EXPECT_EQ(sha256_hex(testing_support::read_file(custody)), imported.source_hash);
      EXPECT_EQ(w.integer("SELECT count(*) FROM audit_events WHERE event_type = 'document.tombstoned'"), 0);
    }
    // A second run must find nothing left to settle.
    auto again = recover_document_operations_blocking(w.folder, *handle.value());
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().adopted + again.value().imports + again.value().jobs, 0);
  }
}

}  // namespace
}  // namespace tessaron
