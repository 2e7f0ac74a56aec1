/*
 * Tests the ways a window gets an approved workspace folder: the default folder under Documents, a
 * folder granted by the native dialog, or one kept from earlier in a list on disk. The fixture
 * points HOME and XDG_DATA_HOME into a temporary folder, and default_workspace() and allow()
 * return the folder's path or an "error: " string. Approvals live in the probe but the list lives
 * in a file, so a new probe with the same list acts as a restarted program. The last test sends
 * the same requests through the command dispatcher.
 */
#include "commands/files/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "dispatcher.h"
#include "native_application.h"
#include "workspace_access/picker_grants.h"
#include "support/temp_folder.h"
#include "support/workspace_state_fixture.h"

namespace tessaron {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempFolder;
using testing_support::WindowStateProbe;

constexpr const char* kNotApproved = "Workspace access has not been approved for this application session";

class WorkspaceCommands : public ::testing::Test {
 protected:
  WorkspaceCommands()
      : home_env("HOME", temp / "home"),
        data_env("XDG_DATA_HOME", temp / "data"),
        remembered(RememberedWorkspaces(temp / "data/com.ombra.ai.pro/approved-workspaces.json")) {
    // Only the home folder is made. Documents is left to the command or to the test, since its
    // absence is one of the cases.
    temp.make_folder("home");
  }

  std::string documents(const std::string& name = "") const {
    // Without a name this gives Documents itself, with no slash at the end.
    return temp / ("home/Documents" + (name.empty() ? "" : "/" + name));
  }
  std::string default_workspace(const std::string& label = "main") {
    auto result = get_default_workspace(probe.state, label, remembered);
    return result ? result.value() : "error: " + result.error();
  }
  std::string allow(const std::string& path, const std::string& label = "main") {
    auto result = allow_workspace_path(probe.state, label, path, remembered);
    return result ? result.value() : "error: " + result.error();
  }

  // Declared first because the members below take their paths from it, and members are built in
  // the order of declaration. It is also destroyed last.
  TempFolder temp;
  ScopedEnv home_env, data_env;
  std::optional<RememberedWorkspaces> remembered;
  WindowStateProbe probe;
};

TEST_F(WorkspaceCommands, DefaultWorkspaceIsCreatedWithItsDocumentsFolderAndApproved) {
  EXPECT_EQ(default_workspace(), documents("Tessaron Workspace"));
  EXPECT_TRUE(std::filesystem::is_directory(documents("Tessaron Workspace")));
  EXPECT_EQ(probe.approved("main"), documents("Tessaron Workspace"));

  // A second call answers the same folder and keeps the window's state.
  probe.populate("main", documents("Tessaron Workspace"));
  EXPECT_EQ(default_workspace(), documents("Tessaron Workspace"));
  EXPECT_TRUE(probe.has_connection("main", documents("Tessaron Workspace")));
  EXPECT_TRUE(probe.has_grants("main"));
  EXPECT_TRUE(probe.has_bucket("main"));
}

TEST_F(WorkspaceCommands, AnOlderDefaultFolderIsTakenOver) {
  struct Case {
    std::vector<std::string> existing;
    std::vector<std::string> afterwards;  // folders present under Documents after the call
  };
  // With both older folders present, Tarn Workspace is the one renamed and Ombra Workspace stays.
  // Once Tessaron Workspace exists, nothing is renamed.
  const Case cases[] = {
      {{"Tarn Workspace"}, {"Tessaron Workspace"}},
      {{"Ombra Workspace"}, {"Tessaron Workspace"}},
      {{"Tarn Workspace", "Ombra Workspace"}, {"Ombra Workspace", "Tessaron Workspace"}},
      {{"Tessaron Workspace", "Tarn Workspace"}, {"Tarn Workspace", "Tessaron Workspace"}},
  };
  for (const Case& c : cases) {
    // Each case starts without a Documents folder, so nothing is left from the case before.
    std::filesystem::remove_all(documents());
    // Each folder gets a file bearing its own name, which tells afterwards which folder became the
    // workspace. In each row that is the first one listed.
    for (const std::string& name : c.existing) temp.make_file("home/Documents/" + name + "/" + name + ".txt");
    EXPECT_EQ(default_workspace(), documents("Tessaron Workspace")) << c.existing[0];
    std::vector<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(documents())) {
      present.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order.
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, c.afterwards) << c.existing[0];
    // What was in the folder that was taken over is still there.
    EXPECT_TRUE(std::filesystem::exists(documents("Tessaron Workspace/" + c.existing[0] + ".txt"))) << c.existing[0];
  }
}

TEST_F(WorkspaceCommands, DefaultWorkspaceFailures) {
  // The default name is taken by a file, so the call fails, and it must not fall back on renaming
  // the older folder.
  temp.make_file("home/Documents/Tessaron Workspace");
  temp.make_folder("home/Documents/Tarn Workspace");
  EXPECT_EQ(default_workspace(), "error: Approved workspace must be a directory");
  EXPECT_TRUE(std::filesystem::is_directory(documents("Tarn Workspace")));  // nothing was moved

  std::filesystem::remove_all(documents());
  // With a file in place of Documents, the folder below it cannot be created and the system's own
  // message is passed on.
  temp.make_file("home/Documents");
  EXPECT_EQ(default_workspace(), "error: Failed to create workspace directory: Not a directory (os error 20)");

  // A HOME that is not set and one that is empty count as the same failure.
  for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv no_home("HOME", home);
    EXPECT_EQ(default_workspace(), "error: Could not determine user home directory");
  }
  // None of the failed calls above left an approval behind.
  EXPECT_EQ(probe.approved("main"), "<none>");
}

TEST_F(WorkspaceCommands, AFolderThePageMerelyNamesIsRefused) {
  // The folder exists and its path is absolute, so the missing approval is the one reason to
  // refuse it.
  const std::string named = temp.make_folder("named");
  EXPECT_EQ(allow(named), std::string("error: ") + kNotApproved);
  EXPECT_EQ(probe.approved("main"), "<none>");
  EXPECT_FALSE(remembered->contains(named));

  struct Case {
    std::string path;
    std::string expected;
  };
  temp.make_file("file.txt");
  // None of these paths is approved, yet each gets a message of its own, so the form and the kind
  // of the path are checked before the approval. named/../named leads back to a real folder and is
  // refused for its text alone.
  const Case cases[] = {
      {temp / "file.txt", "error: Selected path is not a directory"},
      {temp / "absent", "error: Unable to resolve workspace path: No such file or directory (os error 2)"},
      {named + "/../named", "error: Path traversal detected: '..' sequences are not allowed"},
      {"..", "error: Path traversal detected: '..' sequences are not allowed"},
      {"", "error: Path must be absolute"},
      {"named", "error: Path must be absolute"},
  };
  for (const Case& c : cases) EXPECT_EQ(allow(c.path), c.expected) << c.path;
}

TEST_F(WorkspaceCommands, TheDefaultFolderAndAPickedFolderPass) {
  // Made directly on disk and not through get_default_workspace: the default folder needs no
  // earlier call and no dialog grant.
  const std::string workspace = temp.make_folder("home/Documents/Tessaron Workspace");
  ::testing::internal::CaptureStdout();
  // The slash at the end is gone from the answer, so later comparisons see one form of the path.
  EXPECT_EQ(allow(workspace + "/"), workspace);
  const std::string logged = ::testing::internal::GetCapturedStdout();
  const std::string line = testing_support::log_line_with(
      logged, "[Tessaron] Authorized workspace directory for this session: \"" + workspace + "\"\n");
  EXPECT_NE(line.find("info"), std::string::npos) << logged;
  EXPECT_NE(line.find("app_lib::commands::files::workspace"), std::string::npos) << logged;

  const std::string picked = temp.make_folder("picked");
  ASSERT_TRUE(record_native_picker_grant(probe.state.picker_grants, picked));
  // The grant was recorded without a window, so the first window to ask, here "other", can use it.
  EXPECT_EQ(allow(picked, "other"), picked);
  EXPECT_EQ(probe.approved("other"), picked);
  // Approving it again from the window that has it passes; the dialog grant itself was used once.
  EXPECT_EQ(allow(picked, "other"), picked);
}

TEST_F(WorkspaceCommands, AHostApprovedFolderPassesAgainAfterARestart) {
  const std::string picked = temp.make_folder("picked");
  ASSERT_TRUE(record_native_picker_grant(probe.state.picker_grants, picked));
  ASSERT_EQ(allow(picked), picked);
  // This call is made for its effect on the list, which is checked further down: default folders
  // are remembered as well as picked ones.
  ASSERT_EQ(default_workspace("other"), documents("Tessaron Workspace"));

  // Holds no approvals and no grants; the list on disk is all that carries over.
  WindowStateProbe restarted;
  auto again = allow_workspace_path(restarted.state, "main", picked, remembered);
  EXPECT_EQ(again ? again.value() : again.error(), picked);
  EXPECT_TRUE(remembered->contains(documents("Tessaron Workspace")));

  // Without the list, or with a list that is not ours to read, the folder is only named.
  WindowStateProbe without_list;
  EXPECT_EQ(allow_workspace_path(without_list.state, "main", picked, std::nullopt).error(), kNotApproved);
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // next call reads it.
  std::ofstream(remembered->file(), std::ios::trunc) << "not json";
  // An unreadable list counts as no list: the answer is the usual refusal and not a parse error.
  EXPECT_EQ(allow_workspace_path(without_list.state, "main", picked, remembered).error(), kNotApproved);
}

TEST_F(WorkspaceCommands, TheListKeepsTheNewestFoldersOnce) {
  // Three folders more than the limit, so f0, f1 and f2 are pushed out and f3 becomes the oldest
  // one kept.
  for (std::size_t i = 0; i < kRememberedWorkspaceLimit + 3; ++i) {
    ASSERT_TRUE(remembered->remember(temp / ("f" + std::to_string(i))));
  }
  // Equal to f5 apart from the slash, so it replaces that entry and moves to the end. The list
  // does not grow, which is why f3 is still there afterwards. The path is stored as given, slash
  // included.
  ASSERT_TRUE(remembered->remember(temp / "f5/"));
  EXPECT_FALSE(remembered->contains(temp / "f2"));
  EXPECT_TRUE(remembered->contains(temp / "f3"));
  EXPECT_TRUE(remembered->contains(temp / "f5"));
  std::ifstream in(remembered->file());
  const Json list = Json::parse(in);
  ASSERT_EQ(list["folders"].size(), kRememberedWorkspaceLimit);
  EXPECT_EQ(list["folders"].back(), temp / "f5/");
  // Readable and writable by the owner, with no rights for anyone else.
  EXPECT_EQ(std::filesystem::status(remembered->file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(WorkspaceCommands, TheCommandsAnswerTheirFailureAsAJsonString) {
  // The dispatcher takes its state from here, so the fixture's probe plays no part in this test.
  // The changed environment still applies.
  ManagedState managed;
  managed.manage(std::make_shared<NativeState>(make_authorization_registry()));
  managed.manage(std::make_shared<NativeApplication>());
  auto call = [&](const std::string& name, Json args) {
    // Shared, so that the callback keeps the promise alive however long it is held. get() below
    // waits for the reply, which may therefore come from another thread.
    auto promise = std::make_shared<std::promise<CommandReply>>();
    CommandCall c{name, std::move(args), "main", [promise](CommandReply r) { promise->set_value(std::move(r)); },
                  &managed};
    EXPECT_TRUE(invoke_handler(std::move(c)));
    return promise->get_future().get();
  };
  CommandReply refused = call("allow_workspace_path", {{"path", temp.make_folder("named")}});
  EXPECT_FALSE(refused.ok);
  // The bare message, since the "error: " prefix in the other tests is added by the fixture's
  // helpers.
  EXPECT_EQ(refused.value, Json(kNotApproved));
  // A missing argument is reported with the names of the command and the key.
  CommandReply missing = call("allow_workspace_path", Json::object());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, Json("invalid args `path` for command `allow_workspace_path`: command "
                                "allow_workspace_path missing required key path"));
  // Has to come before the next call, which needs the folder created here.
  CommandReply created = call("get_default_workspace", Json::object());
  EXPECT_TRUE(created.ok);
  EXPECT_EQ(created.value, Json(documents("Tessaron Workspace")));
  CommandReply allowed = call("allow_workspace_path", {{"path", documents("Tessaron Workspace")}});
  EXPECT_TRUE(allowed.ok);
  EXPECT_EQ(allowed.value, Json(documents("Tessaron Workspace")));
}

}  // namespace
}  // namespace tessaron
