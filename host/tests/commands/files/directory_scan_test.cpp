/*
 * Exercises the folder scan, whole and in pages, against real files in a temporary folder. A test
 * builds its files, calls approve() and then scan() or page(), which turn a failure into a JSON
 * string starting with "error: " so that listings and refusals are compared in the same way.
 * Without approve() even the root is refused, so that call has to come first. One test swaps
 * folders through a hook that lives outside the fixture and has to be cleared again, and the last
 * one checks the time conversion by itself.
 */
#include "commands/files/directory_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "commands/files/file_time.h"
#include "support/temp_folder.h"
#include "workspace_access/beneath.h"
#include "workspace_security.h"
#include "support/workspace_state_fixture.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;
using testing_support::WindowStateProbe;

// The test framework builds a new fixture for each test, so neither files nor approvals carry over
// from one test to the next.
class DirectoryScan : public ::testing::Test {
 protected:
  DirectoryScan() { root = temp.make_folder("Work"); }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void approve() { ASSERT_TRUE(approve_workspace_for_window(probe.state, "main", root)); }
  Json scan(const std::string& path) {
    auto result = scan_directory(probe.state, "main", path);
    // A refused scan becomes a JSON string, which compares directly with a text but has no
    // "entries" to look up.
    return result ? result.value() : Json("error: " + result.error());
  }
  Json page(std::optional<std::uint64_t> cursor, std::optional<std::uint64_t> size) {
    // An absent cursor or size is passed on as absent, so the defaults come from the function
    // under test and not from here.
    auto result = scan_directory_paginated(probe.state, "main", root, cursor, size);
    return result ? result.value() : Json("error: " + result.error());
  }
  static std::set<std::string> names(const Json& result) {
    std::set<std::string> found;
    // The set drops duplicates and the order of the listing, so tests that care about either must
    // check counts as well.
    for (const Json& entry : result["entries"]) found.insert(entry["path"].get<std::string>());
    return found;
  }
  void make_files(int count) {
    // The files lie directly in the root and no folders are made, so each one adds exactly one
    // entry.
    for (int i = 0; i < count; ++i) temp.make_file("Work/f" + std::to_string(i) + ".txt", "");
  }

  TempFolder temp;
  WindowStateProbe probe;
  std::string root;
};

TEST_F(DirectoryScan, ListsWhatPassesTheFilterAndPrunesTheRest) {
  temp.make_file("Work/notes.TXT", "12345");
  temp.make_file("Work/Setup.EXE");
  temp.make_file("Work/lib.so");
  temp.make_file("Work/build");  // a file of a pruned folder's name is listed
  temp.make_file("Work/.hidden");
  temp.make_file("Work/.git/config");
  temp.make_file("Work/node_modules/x/index.js");
  temp.make_file("Work/docs/target/out.txt");
  temp.make_file("Work/docs/brief.md", "ab");
  // The workspace's own database and its companions are no case files; a file of that name deeper down is one.
  for (const char* own : {"ombra_matter.db", "ombra_matter.db-wal", "ombra_matter.db-shm", "ombra_matter.restore-ready.db"}) {
    temp.make_file(std::string("Work/") + own, "x");
  }
  temp.make_file("Work/docs/ombra_matter.db", "x");
  // The link leads to a real folder with a file in it. Neither the link nor secret.txt is in the
  // expected set below, so links are left out as well as not followed.
  std::filesystem::create_directory_symlink(temp.make_folder("elsewhere"), root + "/link");
  temp.make_file("elsewhere/secret.txt");
  approve();

  const Json result = scan(root);
  EXPECT_EQ(result["root"], root);
  // Pruning works at any depth shown here: docs is listed while docs/target inside it is not.
  // Setup.EXE is missing too, so the filter does not depend on the case of the extension.
  EXPECT_EQ(names(result), (std::set<std::string>{root + "/notes.TXT", root + "/build", root + "/docs",
                                                  root + "/docs/brief.md", root + "/docs/ombra_matter.db"}));
  EXPECT_EQ(result["total_files"], 4);
  EXPECT_EQ(result["total_dirs"], 1);
  // notes.TXT has 5 bytes, build 1 (what make_file writes by default), brief.md 2 and the database
  // in docs 1. Filtered files and the folder add nothing.
  EXPECT_EQ(result["total_size"], 5 + 1 + 2 + 1);
  EXPECT_EQ(result["truncated"], false);
  for (const Json& entry : result["entries"]) {
    EXPECT_EQ(entry["fingerprint"], "");
    if (entry["name"] == "notes.TXT") {
      // The extension comes back in lower case, while the name keeps the case it has on disk.
      EXPECT_EQ(entry["extension"], "txt");
      EXPECT_EQ(entry["depth"], 1);
      EXPECT_EQ(entry["size"], 5);
    }
    if (entry["name"] == "docs") {
      EXPECT_EQ(entry["is_dir"], true);
      EXPECT_EQ(entry["size"], 0);
      EXPECT_EQ(entry["extension"], "");
    }
    if (entry["name"] == "brief.md") {
      EXPECT_EQ(entry["depth"], 2);
    }
  }
  // The keys are compared as a vector, so their order in the reply counts and not just their
  // presence.
  std::vector<std::string> keys;
  for (const auto& [key, value] : result["entries"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "extension", "size", "is_dir", "modified", "fingerprint",
                                            "depth"}));
}

TEST_F(DirectoryScan, ListsDepthTwelveButNotThirteen) {
  std::string path = "Work";
  // Builds one chain d1/d2/.../d13. A child of the root has depth 1, so d12 is the last folder
  // listed and d13 is left out.
  for (int depth = 1; depth <= 13; ++depth) path += "/d" + std::to_string(depth);
  temp.make_folder(path);
  approve();
  const Json result = scan(root);
  EXPECT_EQ(result["total_dirs"], 12);
  int deepest = 0;
  for (const Json& entry : result["entries"]) deepest = std::max(deepest, entry["depth"].get<int>());
  EXPECT_EQ(deepest, 12);
}

TEST_F(DirectoryScan, TruncatesOnlyPastFiveThousandEntries) {
  // Exactly 5000 entries fill the listing without marking it as cut; the flag needs one more entry
  // to be found.
  make_files(5000);
  approve();
  Json result = scan(root);
  EXPECT_EQ(result["entries"].size(), 5000u);
  EXPECT_EQ(result["truncated"], false);
  temp.make_file("Work/one-more.txt", "");
  result = scan(root);
  EXPECT_EQ(result["entries"].size(), 5000u);
  // The count stops with the listing: 5001 files exist, yet 5000 are reported.
  EXPECT_EQ(result["total_files"], 5000);
  EXPECT_EQ(result["truncated"], true);
}

TEST_F(DirectoryScan, PagesWalkEverythingAndClampTheirSize) {
  make_files(4500);
  approve();
  struct Case {
    std::optional<std::uint64_t> cursor, size;
    std::size_t listed;
    // The cursor of the following page, or null when this page is the last.
    Json next;
  };
  // With 4500 files the page at 4000 holds the remaining 500. A cursor past the end gives an empty
  // last page, not an error. A size of 0 is raised to 1 and 5000 is lowered to 2000, which is also
  // the default.
  const Case cases[] = {
      {0, 2000, 2000, 2000}, {2000, 2000, 2000, 4000}, {4000, 2000, 500, nullptr}, {9000, 2000, 0, nullptr},
      {std::nullopt, std::nullopt, 2000, 2000}, {0, 0, 1, 1}, {0, 5000, 2000, 2000},
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    const Json result = page(c.cursor, c.size);
    EXPECT_EQ(result["entries"].size(), c.listed);
    EXPECT_EQ(result["next_cursor"], c.next);
    EXPECT_EQ(result["has_more"], !c.next.is_null());
    EXPECT_EQ(result["cursor"], c.cursor.value_or(0));
    // The totals describe the whole folder on each page, not the entries of that page.
    EXPECT_EQ(result["total_files"].get<int>() + result["total_dirs"].get<int>(), 4500);
    // Just the rows with an explicit size of 2000 follow each other without a gap; the others read
    // the start again and would hide a hole.
    if (c.size == 2000u) {
      for (const std::string& name : names(result)) seen.insert(name);
    }
  }
  // The pages held 2000 + 2000 + 500 entries. As many distinct paths means that no entry was
  // repeated or skipped between separate calls.
  EXPECT_EQ(seen.size(), 4500u);
}

TEST_F(DirectoryScan, RefusesWhatIsNotAFolderOfTheWorkspace) {
  temp.make_file("Work/file.txt");
  // Workshop begins with the letters of Work, so a check that merely compared the start of the
  // path would let it in.
  temp.make_folder("Workshop");
  EXPECT_EQ(scan(root), "error: Workspace access has not been approved for this application session");
  approve();
  EXPECT_EQ(scan(root + "/file.txt"), "error: Path is not a directory: " + root + "/file.txt");
  EXPECT_EQ(scan(temp / "Workshop"), "error: Path is outside the active workspace");
  EXPECT_EQ(scan(root + "/absent"), "error: Unable to resolve path: No such file or directory (os error 2)");
  // A root whose own name the filter rejects lists nothing.
  temp.make_file("Work/build/inside.txt");
  const Json pruned = scan(root + "/build");
  EXPECT_TRUE(pruned["entries"].empty());
  EXPECT_EQ(pruned["total_files"], 0);
}

// The walk opens every folder beneath the approved folder's descriptor: a folder swapped for a link to a
// folder outside, after it was checked or listed and before it is opened, is not walked into.
TEST_F(DirectoryScan, AFolderSwappedForALinkBeforeItIsOpenedIsNotWalked) {
  temp.make_file("Work/sub/deeper/own.txt");
  // The outside folder has a deeper of its own, so a walk that followed the link would find a
  // folder there and list secret.txt.
  temp.make_file("outside/deeper/secret.txt");
  approve();
  const auto swap_sub_when = [&](const std::string& opened) {
    // The hook copies the path it waits for, because the string given to swap_sub_when is gone by
    // the time the scan runs.
    set_beneath_hook_for_testing([=, this](std::string_view relative) {
      if (relative != opened || !std::filesystem::is_directory(root + "/sub/deeper/")) return;
      // The real folder is moved aside and not deleted, so that restore can bring it back for the
      // next part.
      std::filesystem::rename(root + "/sub", root + "/sub-before");
      std::filesystem::create_directory_symlink(temp / "outside", root + "/sub");
    });
  };
  const auto restore = [&] {
    // The hook goes first, so that no later scan swaps again. remove() then deletes the link
    // itself and not its target, which frees the name for the real folder.
    set_beneath_hook_for_testing(nullptr);
    std::filesystem::remove(root + "/sub");
    std::filesystem::rename(root + "/sub-before", root + "/sub");
  };

  // Below the scanned root: the folder was listed as a folder, then swapped.
  swap_sub_when("sub/deeper");
  const Json walked = scan(root);
  restore();
  // deeper was already listed when its folder was swapped, so it stays in the result. Its contents
  // are missing, and the scan as a whole still succeeds.
  EXPECT_EQ(names(walked), (std::set<std::string>{root + "/sub", root + "/sub/deeper"})) << walked.dump();

  // The scanned root itself: resolved inside the workspace, then swapped.
  swap_sub_when("sub/deeper");
  // When the swapped path is the scanned root there is nothing left to list, so the whole call
  // fails.
  EXPECT_EQ(scan(root + "/sub/deeper"), "error: Path \"sub/deeper\" contains a symbolic link");
  restore();
  EXPECT_EQ(names(scan(root + "/sub/deeper")), (std::set<std::string>{root + "/sub/deeper/own.txt"}));
}

TEST_F(DirectoryScan, ModifiedTimes) {
  const std::string early = temp.make_file("Work/early.txt");
  const std::string half = temp.make_file("Work/half.txt");
  // utimensat takes the access time first and the modification time second. The second value here
  // is one day before 1970, which comes back as an empty text.
  const timespec before_1970[2] = {{0, 0}, {-86400, 0}};
  const timespec half_second[2] = {{0, 0}, {0, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, early.c_str(), before_1970, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, half.c_str(), half_second, 0), 0);
  approve();
  for (const Json& entry : scan(root)["entries"]) {
    if (entry["name"] == "early.txt") {
      EXPECT_EQ(entry["modified"], "");
    }
    if (entry["name"] == "half.txt") {
      EXPECT_EQ(entry["modified"], "1970-01-01T00:00:00.500+00:00");
    }
  }
}

TEST(FiletimeToRfc3339, FormsOfTheFraction) {
  // Filetimes count steps of 100 nanoseconds, so 5000000 steps are half a second.
  constexpr std::int64_t epoch = 116444736000000000;
  struct Case {
    std::int64_t filetime;
    const char* text;
  };
  // The fraction takes the shortest of 0, 3, 6 or 9 digits that loses nothing: 10 steps are one
  // microsecond and need 6, a single step needs 9. The 3661 seconds in the leap day row are 1
  // hour, 1 minute and 1 second. Times before 1970 give an empty text, and a year of five digits
  // gets a plus sign.
  const Case cases[] = {
      {epoch - 1, ""},
      {-5, ""},
      {epoch, "1970-01-01T00:00:00+00:00"},
      {epoch + 5000000, "1970-01-01T00:00:00.500+00:00"},
      {epoch + 10, "1970-01-01T00:00:00.000001+00:00"},
      {epoch + 1, "1970-01-01T00:00:00.000000100+00:00"},
      {epoch + 951782400LL * 10000000 + 3661LL * 10000000, "2000-02-29T01:01:01+00:00"},
      {epoch + 253402300800LL * 10000000, "+10000-01-01T00:00:00+00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(filetime_to_rfc3339(c.filetime), c.text) << c.filetime;
}

}  // namespace
}  // namespace tessaron
