/*
 * Checks how a save path chosen in a dialog is resolved, and how the resulting grant passes to a
 * window. A recorded grant first waits under a shared key; the first window that presents the path
 * moves it into its own set, and other windows are refused from then on. Recording and authorizing
 * have to arrive at the same resolved text, or a granted path would not be found again.
 */
#include "workspace_access/picker_grants.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"
#include "support/workspace_state_fixture.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;
using testing_support::WindowStateProbe;

constexpr const char* kNotPicked = "Path was not approved by the native picker";

TEST(SelectedSavePath, ResolvesThroughTheNearestExistingAncestor) {
  TempFolder temp;
  // The working folder holds "out/report.pdf" too: a relative path must not resolve to it.
  const std::filesystem::path working = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is put back before the temporary folder
  // goes away. The loop below uses EXPECT, which lets the test run on to that line after a
  // mismatch.
  std::filesystem::current_path(temp.path());
  temp.make_folder("out");
  temp.make_file("out/report.pdf");
  std::filesystem::create_directory_symlink(temp / "out", temp / "link");
  struct Case {
    std::string path;
    std::string expected;
  };
  // The deepest existing ancestor is resolved and the missing names are appended: for
  // "link//a/b/c.txt" that is "link", which becomes "out", then "a/b/c.txt". Dot steps among the
  // missing names are refused. The null byte cases give their length explicitly, since a plain
  // literal would end at the first null.
  const Case cases[] = {
      {temp / "out/report.pdf", temp / "out/report.pdf"},
      {temp / "out", temp / "out"},
      {temp / "out/new.pdf", temp / "out/new.pdf"},
      {temp / "link/new.pdf", temp / "out/new.pdf"},
      {temp / "link//a/b/c.txt", temp / "out/a/b/c.txt"},
      {temp / "out/sub/", temp / "out/sub"},
      {temp / "out/absent/../new.pdf", "Unable to validate selected path"},
      {temp / "absent/./new.pdf", "Unable to validate selected path"},
      {"", "Selected path has no existing parent"},
      {"no-such-relative-folder/x", "Selected path has no existing parent"},
      {".", "Selected path has no existing parent"},  // never resolved against the working folder
      {"out/report.pdf", "Selected path has no existing parent"},
      {temp / "out/new.pdf" + std::string("\0/../../x", 9), "Path contains null bytes"},
      {temp / "out" + std::string("\0", 1), "Path contains null bytes"},
  };
  for (const Case& c : cases) {
    auto result = validate_selected_save_path(c.path);
    EXPECT_EQ(result ? result.value() : result.error(), c.expected) << c.path;
  }
  std::filesystem::current_path(working);
}

TEST(PickerGrants, ADialogGrantIsTakenOverByTheFirstWindowThatUsesIt) {
  TempFolder temp;
  WindowStateProbe probe;
  PickerGrants& grants = probe.state.picker_grants;
  const std::string target = temp / "export.pdf";  // does not exist yet

  EXPECT_EQ(authorize_picker_path(grants, "main", target).error(), kNotPicked);
  // The doubled slash is resolved away, so this records the same path as the next call.
  ASSERT_TRUE(record_native_picker_grant(grants, temp.path() + "//export.pdf"));
  ASSERT_TRUE(record_native_picker_grant(grants, target));  // stays once

  EXPECT_EQ(authorize_picker_path(grants, "main", target).value(), target);
  EXPECT_EQ(authorize_picker_path(grants, "other", target).error(), kNotPicked);
  EXPECT_EQ(authorize_picker_path(grants, "main", target).value(), target);  // again and again

  // A path in the window's set that is also waiting again is admitted, and the waiting grant is used up.
  ASSERT_TRUE(record_native_picker_grant(grants, target));
  EXPECT_EQ(authorize_picker_path(grants, "main", target).value(), target);
  // The waiting grant has to be gone, or the next call would let "other" take it over.
  EXPECT_FALSE(grants.with([&](auto& map) { return map[kNativePickerKey].count(target) != 0; }).value());
  EXPECT_EQ(authorize_picker_path(grants, "other", target).error(), kNotPicked);

  // Once the file exists, the same text still resolves to the granted path.
  temp.make_file("export.pdf");
  EXPECT_EQ(authorize_picker_path(grants, "main", target).value(), target);
}

TEST(PickerGrants, ARefusedPathChangesNothing) {
  WindowStateProbe probe;
  EXPECT_EQ(record_native_picker_grant(probe.state.picker_grants, "").error(), "Selected path has no existing parent");
  // The root resolves without trouble, so this refusal comes from the missing grant, not from the
  // path.
  EXPECT_EQ(authorize_picker_path(probe.state.picker_grants, "main", "/").error(), kNotPicked);
  // Neither refusal may leave an empty set behind under the dialog key or the window's label.
  EXPECT_TRUE(probe.state.picker_grants.with([](auto& map) { return map.empty(); }).value());
}

}  // namespace
}  // namespace tessaron
