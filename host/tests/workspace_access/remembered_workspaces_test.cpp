#include "workspace_access/remembered_workspaces.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::ended_process_id;
using testing_support::LiveChild;
using testing_support::TempFolder;

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Drafts of the list that killed writers left are removed at the next write; a live writer's stays, and
// so does a leftover whose name tells no writer.
TEST(RememberedWorkspaces, AWriteRemovesTheDraftsOfGoneWritersOnly) {
  TempFolder temp;
  const std::string work = temp.make_folder("Work");
  const RememberedWorkspaces list(temp / "data/approved-workspaces.json");
  LiveChild live;
  const std::string gone = "approved-workspaces.json.tmp-" + std::to_string(ended_process_id()) + "-00aa11bb22cc33dd";
  const std::string running = "approved-workspaces.json.tmp-" + std::to_string(live.pid()) + "-00aa11bb22cc33dd";
  const std::string unknown = "approved-workspaces.json.tmp-Xy12Zq";
  for (const std::string& name : {gone, running, unknown}) temp.make_file("data/" + name, "{\"folders\": [");

  ASSERT_TRUE(list.remember(work));
  EXPECT_TRUE(list.contains(work));
  EXPECT_EQ(names_in(temp / "data"), (std::set<std::string>{"approved-workspaces.json", running, unknown}));
  struct stat info {};
  ASSERT_EQ(stat(list.file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tessaron
