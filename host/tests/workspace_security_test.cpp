/*
 * Checks how one window's approved folder governs its other state: cached connections, picker
 * grants and the rate bucket. Approving a folder resolves it and enters it in the registry; if
 * that replaces a different folder, the window's state tied to the former one is dropped.
 * Workspace commands then accept only that folder, and scans accept what lies inside it. Each map
 * has its own lock, so the last tests break one lock at a time to show which message comes back
 * and what has already changed by then.
 */
#include "workspace_security.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "workspace_access/file_operation_limiter.h"
#include "workspace_access/picker_grants.h"
#include "support/temp_folder.h"
#include "support/workspace_state_fixture.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;
using testing_support::WindowStateProbe;

constexpr const char* kRegistryBroken = "Workspace authorization registry is unavailable";
constexpr const char* kCacheBroken = "Failed to lock connection cache: poisoned lock: another task failed inside";
constexpr const char* kGrantsBroken = "Native picker grant registry is unavailable";
constexpr const char* kLimiterBroken = "Limiter lock error";

// The expected text holds either outcome, so a success where a failure was due shows up as a plain
// mismatch.
struct PathCase {
  std::string path;
  std::string expected;  // the result's path, or the failure message
};

// Each test gets its own folders and its own window state. Workshop shares its first letters with
// Work to catch prefix comparisons, "Work/escape" is a link that leaves the folder, and "alias" is
// a second way to reach it.
class WorkspaceApproval : public ::testing::Test {
 protected:
  WorkspaceApproval() {
    work = temp.make_folder("Work");
    shop = temp.make_folder("Workshop");
    temp.make_folder("Work/sub");
    temp.make_file("Work/notes.txt");
    std::filesystem::create_directory_symlink(shop, temp / "Work/escape");
    std::filesystem::create_directory_symlink(work, temp / "alias");
  }

  // The prefix sets a failure apart from an approved path, so both can be compared as one string.
  std::string approve(const std::string& path, const std::string& label = "main") {
    auto result = approve_workspace_for_window(probe.state, label, path);
    return result ? result.value() : "error: " + result.error();
  }

  // Results are canonical and are compared with paths built from this folder, so its own path must
  // not run through a link.
  TempFolder temp;
  WindowStateProbe probe;
  std::string work, shop;
};

TEST_F(WorkspaceApproval, FirstApprovalRevokesNothing) {
  // The state is in place before any approval exists. With no former folder to replace, the
  // approval has to leave it alone.
  probe.populate("main", work);
  EXPECT_EQ(approve(work), work);
  EXPECT_TRUE(probe.has_grants("main"));
  EXPECT_TRUE(probe.has_bucket("main"));
}

TEST_F(WorkspaceApproval, SameFolderWrittenDifferentlyDropsNothing) {
  ASSERT_EQ(approve(work), work);
  probe.populate("main", work);
  // The four spellings all resolve to Work, so the comparison with the former folder must use
  // resolved paths. A comparison of the raw text would see a replacement and drop the state.
  // Approval also takes the parent step in "/sub/..", which a scan path may not contain.
  for (const std::string& spelling : {work + "/", temp.path() + "//Work", temp / "alias", work + "/sub/.."}) {
    EXPECT_EQ(approve(spelling), work) << spelling;
    EXPECT_TRUE(probe.has_connection("main", work)) << spelling;
    EXPECT_TRUE(probe.has_grants("main")) << spelling;
    EXPECT_TRUE(probe.has_bucket("main")) << spelling;
  }
}

TEST_F(WorkspaceApproval, ReplacementDropsTheFormerFoldersCacheEntryGrantsAndBucket) {
  ASSERT_EQ(approve(work), work);
  // Both windows approve the same folder, so the checks below show that the cache entry is dropped
  // by window and folder together, not by folder alone.
  ASSERT_EQ(approve(work, "other"), work);
  probe.populate("main", work);
  probe.populate("other", work);

  EXPECT_EQ(approve(shop), shop);
  EXPECT_FALSE(probe.has_connection("main", work));
  EXPECT_FALSE(probe.has_grants("main"));
  EXPECT_FALSE(probe.has_bucket("main"));
  // Other windows and the dialog grants that no window took stay.
  EXPECT_TRUE(probe.has_connection("other", work));
  EXPECT_TRUE(probe.has_grants("other"));
  EXPECT_TRUE(probe.has_bucket("other"));
  EXPECT_TRUE(probe.has_grants(kNativePickerKey));

  // The registry holds one folder for the window: approving Workshop ends the access to Work.
  EXPECT_EQ(authorize_workspace_path(*probe.state.authorizations, "main", work).error(),
            "Workspace access has not been approved for this application session");
  EXPECT_EQ(authorize_workspace_path(*probe.state.authorizations, "main", shop + "/").value(), shop);
}

TEST_F(WorkspaceApproval, OnlyTheApprovedFolderItselfPassesAWorkspaceCommand) {
  ASSERT_EQ(approve(work), work);
  // The path is resolved before it is compared, so the alias passes and comes back as Work. A
  // subfolder is refused although it lies inside. A file and a missing path fail with their own
  // messages, before the approval is looked at.
  const PathCase cases[] = {
      {work, work},
      {temp / "alias", work},
      {work + "/sub", "Workspace access has not been approved for this application session"},
      {shop, "Workspace access has not been approved for this application session"},
      {work + "/notes.txt", "Approved workspace must be a directory"},
      {temp / "absent", "Unable to resolve workspace path: No such file or directory (os error 2)"},
  };
  for (const PathCase& c : cases) {
    auto result = authorize_workspace_path(*probe.state.authorizations, "main", c.path);
    EXPECT_EQ(result ? result.value() : result.error(), c.expected) << c.path;
  }
  // An approval counts for its own window only.
  EXPECT_EQ(authorize_workspace_path(*probe.state.authorizations, "other", work).error(),
            "Workspace access has not been approved for this application session");
  EXPECT_EQ(approve(work + "/notes.txt"), "error: Approved workspace must be a directory");
}

TEST_F(WorkspaceApproval, ScanPathsMustLieInsideTheApprovedFolder) {
  // Without an approved folder there is nothing to be inside of, so even an existing folder is
  // refused.
  EXPECT_EQ(authorize_scan_path(probe.state, "main", work).error(),
            "Workspace access has not been approved for this application session");
  ASSERT_EQ(approve(work), work);
  // Text rules come first: "Work/../Workshop" is refused for its parent step before anything is
  // resolved. The link "escape" passes them and is refused only after resolving, when it turns out
  // to lead to Workshop. Unlike a workspace command, a scan may name a file.
  const PathCase cases[] = {
      {work, work},
      {work + "/sub/", work + "/sub"},
      {work + "/notes.txt", work + "/notes.txt"},
      {shop, "Path is outside the active workspace"},            // Workshop is a sibling, not inside Work
      {work + "/escape", "Path is outside the active workspace"},  // a link that leaves the folder
      {work + "/../Workshop", "Path traversal detected: '..' sequences are not allowed"},
      {work + "/absent", "Unable to resolve path: No such file or directory (os error 2)"},
      {"relative/path", "Path must be absolute"},
  };
  for (const PathCase& c : cases) {
    auto result = authorize_scan_path(probe.state, "main", c.path);
    EXPECT_EQ(result ? result.value().path : result.error(), c.expected) << c.path;
    if (result) {
      // The result also carries the approved folder, which stays Work when the scanned path is a
      // subfolder or a file.
      EXPECT_EQ(result.value().workspace, work);
    }
  }
}

TEST_F(WorkspaceApproval, EveryMapAnswersItsBrokenLockMessage) {
  ASSERT_EQ(approve(work), work);
  {
    // Each block breaks a lock in a probe of its own, so the message can come only from that map.
    // Nothing is approved in these probes; the registry's message must still win over the one for
    // a missing approval.
    WindowStateProbe broken;
    broken.state.authorizations->break_lock_for_test();
    EXPECT_EQ(authorize_workspace_path(*broken.state.authorizations, "main", work).error(), kRegistryBroken);
    EXPECT_EQ(approve_workspace_for_window(broken.state, "main", work).error(), kRegistryBroken);
    EXPECT_EQ(authorize_scan_path(broken.state, "main", work).error(), kRegistryBroken);
    EXPECT_EQ(revoke_window_state(broken.state, "main").error(), kRegistryBroken);
  }
  {
    WindowStateProbe broken;
    broken.state.connections.break_lock_for_test();
    // The cache is called directly here; a test below reaches it through an approval.
    EXPECT_EQ(clear_connection_cache(broken.state.connections, "main", work).error(), kCacheBroken);
  }
  {
    WindowStateProbe broken;
    broken.state.picker_grants.break_lock_for_test();
    EXPECT_EQ(clear_picker_grants(broken.state, "main").error(), kGrantsBroken);
    EXPECT_EQ(record_native_picker_grant(broken.state.picker_grants, work).error(), kGrantsBroken);
    EXPECT_EQ(authorize_picker_path(broken.state.picker_grants, "main", work).error(), kGrantsBroken);
  }
  {
    WindowStateProbe broken;
    broken.state.limiter.break_lock_for_test();
    // The grants map works in this probe, so the call gets past it and fails at the bucket.
    EXPECT_EQ(clear_picker_grants(broken.state, "main").error(), kLimiterBroken);
    EXPECT_EQ(check_rate_limit(broken.state, "main").error(), kLimiterBroken);
  }
}

// Grants are cleared before the bucket, and a failure there ends the call. This test and the next
// fix that order from both sides.
TEST_F(WorkspaceApproval, ClearPickerGrantsStopsAtTheGrantsAndLeavesTheBucket) {
  probe.populate("main", work);
  probe.state.picker_grants.break_lock_for_test();
  EXPECT_EQ(clear_picker_grants(probe.state, "main").error(), kGrantsBroken);
  EXPECT_TRUE(probe.has_bucket("main"));
}

TEST_F(WorkspaceApproval, ClearPickerGrantsWhoseLimiterFailsHasRemovedTheGrants) {
  probe.populate("main", work);
  probe.state.limiter.break_lock_for_test();
  EXPECT_EQ(clear_picker_grants(probe.state, "main").error(), kLimiterBroken);
  // The removal made before the failure is not undone, so an error from this call does not mean
  // that nothing changed.
  EXPECT_FALSE(probe.has_grants("main"));
  EXPECT_TRUE(probe.has_grants(kNativePickerKey));
}

// Replacing a folder runs in the order registry, connection cache, then grants and bucket. A
// failure at the cache is reported, yet Workshop is already the approved folder and the window's
// grants and bucket have not been reached.
TEST_F(WorkspaceApproval, ABrokenCacheLockLeavesTheNewEntryInTheRegistry) {
  ASSERT_EQ(approve(work), work);
  probe.populate("main", work);
  probe.state.connections.break_lock_for_test();
  EXPECT_EQ(approve(shop), std::string("error: ") + kCacheBroken);
  EXPECT_EQ(probe.approved("main"), shop);
  EXPECT_TRUE(probe.has_grants("main"));
  EXPECT_TRUE(probe.has_bucket("main"));
}

}  // namespace
}  // namespace tessaron
