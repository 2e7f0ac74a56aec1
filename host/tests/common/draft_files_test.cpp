#include "common/draft_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::ended_process_id;
using testing_support::LiveChild;
using testing_support::TempFolder;

constexpr DraftKind kExport{".tessaron-export-", ".tmp"};

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(DraftFiles, ANameCarriesThisProcessAndOnlyDraftsOfTheKindParse) {
  const std::string name = draft_name(kExport);
  EXPECT_EQ(draft_writer(name, kExport), getpid()) << name;
  EXPECT_EQ(name.size(), std::string(".tessaron-export-").size() + std::to_string(getpid()).size() + 1 + 16 + 4);
  EXPECT_NE(draft_name(kExport), name);

  struct Case {
    const char* name;
    std::optional<pid_t> writer;
  };
  const Case cases[] = {
      {".tessaron-export-4711-0123456789abcdef.tmp", 4711},
      {".tessaron-export-4711-1765800000123456789.tmp", 4711},  // named by the clock, as before
      {".tessaron-export-2147483647-ab.tmp", 2147483647},
      {".tessaron-export-2147483648-ab.tmp", std::nullopt},  // no process id is that large
      {".tessaron-export-0-ab.tmp", std::nullopt},
      {".tessaron-export-047-ab.tmp", std::nullopt},
      {".tessaron-export--1-ab.tmp", std::nullopt},
      {".tessaron-export-4711-.tmp", std::nullopt},
      {".tessaron-export-4711-ABCD.tmp", std::nullopt},
      {".tessaron-export-4711-final copy.tmp", std::nullopt},  // a file the user named so
      {".tessaron-export-4711.tmp", std::nullopt},
      {".tessaron-export-4711-ab", std::nullopt},
      {"tessaron-export-4711-ab.tmp", std::nullopt},
      {".tessaron-export-.tmp", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(draft_writer(c.name, kExport), c.writer) << c.name;
  EXPECT_EQ(draft_writer("list.json.tmp-12-ab", DraftKind{"list.json.tmp-", ""}), 12);
  EXPECT_EQ(draft_writer("list.json.tmp-Ab3xYz", DraftKind{"list.json.tmp-", ""}), std::nullopt);  // mkstemp's
}

TEST(DraftFiles, TellsAGoneProcessFromALiveOne) {
  LiveChild live;
  EXPECT_FALSE(process_is_gone(live.pid()));
  EXPECT_FALSE(process_is_gone(getpid()));
  EXPECT_FALSE(process_is_gone(1));  // alive, whether or not it is this user's to signal
  EXPECT_TRUE(process_is_gone(ended_process_id()));
  EXPECT_FALSE(process_is_gone(0));
  EXPECT_FALSE(process_is_gone(-1));
}

TEST(DraftFiles, RemovesOnlyStaleDraftsOfItsKind) {
  TempFolder temp;
  const pid_t gone = ended_process_id();
  LiveChild live;
  const std::string dead_draft = ".tessaron-export-" + std::to_string(gone) + "-00ff.tmp";
  const std::string older_dead_draft = ".tessaron-export-" + std::to_string(gone) + "-1765800000123456789.tmp";
  const std::string live_draft = ".tessaron-export-" + std::to_string(live.pid()) + "-00ff.tmp";
  const std::string own_draft = draft_name(kExport);
  const std::string other_kind = "list.json.tmp-" + std::to_string(gone) + "-00ff";
  const std::string dead_link = ".tessaron-export-" + std::to_string(gone) + "-0a.tmp";
  const std::string dead_folder = ".tessaron-export-" + std::to_string(gone) + "-0b.tmp";
  for (const std::string& name : {dead_draft, older_dead_draft, live_draft, own_draft, other_kind}) {
    temp.make_file(name, "partial");
  }
  const std::string target = temp.make_file("target.txt", "kept");
  std::filesystem::create_symlink(target, temp / dead_link);
  temp.make_folder(dead_folder);

  EXPECT_EQ(remove_stale_drafts(temp.path(), kExport), 2u);
  EXPECT_EQ(names_in(temp.path()),
            (std::set<std::string>{live_draft, own_draft, other_kind, "target.txt", dead_link, dead_folder}));
  EXPECT_EQ(remove_stale_drafts(temp.path(), kExport), 0u);
  EXPECT_EQ(remove_stale_drafts(temp / "absent", kExport), 0u);
}

}  // namespace
}  // namespace tessaron
