/*
 * Builds small folder trees on disk and checks which files come back as text excerpts, how much of
 * each is kept, and when the listing stops. The fixture makes a fresh `Work` folder for each test;
 * a test fills it, collects, and looks entries up by relative path. The last test goes through the
 * command instead, which checks the window's approval before it lists anything.
 */
#include "commands/files/workspace_excerpts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/sha256.h"
#include "support/temp_folder.h"
#include "workspace_access/beneath.h"
#include "workspace_security.h"
#include "support/workspace_state_fixture.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;
using testing_support::WindowStateProbe;

class WorkspaceExcerpts : public ::testing::Test {
 protected:
  WorkspaceExcerpts() { root = temp.make_folder("Work"); }
  Json collect() { return collect_workspace_excerpts(root); }
  // The returned pointer refers to an element inside `excerpts`, so the collection has to outlive
  // it. Null means no entry has that path.
  const Json* find(const Json& excerpts, const std::string& relative) {
    for (const Json& e : excerpts) {
      if (e["relativePath"] == relative) return &e;
    }
    return nullptr;
  }

  TempFolder temp;
  std::string root;
};

// Of twelve files three qualify. The extension is matched without regard to case (`README.MD`),
// while `.markdown` and `.json` are not accepted. Dot names, `node_modules` and `build` are passed
// over, as are texts that are empty, only whitespace, or not UTF-8.
TEST_F(WorkspaceExcerpts, PicksQualifyingFilesOnly) {
  temp.make_file("Work/notes/brief.md", "# Brief");
  temp.make_file("Work/README.MD", "read me");
  temp.make_file("Work/data.csv", "a,b");
  temp.make_file("Work/notes.markdown", "no");
  temp.make_file("Work/data.json", "{}");
  temp.make_file("Work/.hidden.txt", "no");
  temp.make_file("Work/node_modules/pkg/readme.txt", "no");
  temp.make_file("Work/build/log.txt", "no");
  temp.make_file("Work/.git/notes.txt", "no");
  temp.make_file("Work/blank.txt", " \n\t\r\n");
  temp.make_file("Work/empty.txt", "");
  temp.make_file("Work/latin1.txt", "caf\xE9");
  const Json excerpts = collect();
  ASSERT_EQ(excerpts.size(), 3u) << excerpts.dump();
  const Json* brief = find(excerpts, "notes/brief.md");
  ASSERT_NE(brief, nullptr);
  // Comparing the whole dump also fails on an added member, which separate checks would miss.
  EXPECT_EQ(brief->dump(), Json({{"id", "workspace:notes/brief.md"},
                                 {"title", "brief.md"},
                                 {"relativePath", "notes/brief.md"},
                                 {"text", "# Brief"},
                                 {"truncated", false},
                                 {"sourceHash", "sha256:" + sha256_hex(std::string("# Brief"))}})
                               .dump());
  EXPECT_NE(find(excerpts, "README.MD"), nullptr);
  EXPECT_NE(find(excerpts, "data.csv"), nullptr);
}

// The three texts total 20,999 bytes after cutting, so only the limit for a single file is at work
// here.
TEST_F(WorkspaceExcerpts, CutsEachFileAndKeepsToTheBudget) {
  const std::string long_text(10000, 'a');
  temp.make_file("Work/long.txt", long_text);
  temp.make_file("Work/short.txt", std::string(5000, 'b'));
  // The 8,000-byte limit falls inside a three-byte character.
  temp.make_file("Work/wide.txt", std::string(7999, 'c') + "\xE2\x82\xAC" + "tail");
  const Json excerpts = collect();
  ASSERT_EQ(excerpts.size(), 3u);
  const Json* cut = find(excerpts, "long.txt");
  EXPECT_EQ((*cut)["text"].get<std::string>().size(), 8000u);
  EXPECT_EQ((*cut)["truncated"], true);
  // The hash covers all 10,000 bytes of the source, not the 8,000 that are kept.
  EXPECT_EQ((*cut)["sourceHash"], "sha256:" + sha256_hex(long_text));
  EXPECT_EQ((*find(excerpts, "short.txt"))["truncated"], false);
  // Cutting at 8,000 would keep one byte of the euro sign, so the cut moves back to 7,999 and the
  // text stays valid UTF-8.
  EXPECT_EQ((*find(excerpts, "wide.txt"))["text"].get<std::string>().size(), 7999u);
}

TEST_F(WorkspaceExcerpts, StopsAtTheByteBudgetAndTheFileCount) {
  // Each file is cut to 8,000 bytes, so seven use up the budget (7 x 8,000 = 56,000) and the
  // eighth is left out.
  for (int i = 0; i < 8; ++i) temp.make_file("Work/long" + std::to_string(i) + ".txt", std::string(9000, 'x'));
  Json excerpts = collect();
  EXPECT_EQ(excerpts.size(), 7u);
  std::size_t total = 0;
  for (const Json& e : excerpts) total += e["text"].get<std::string>().size();
  EXPECT_EQ(total, 56000u);

  // The long files must go first, or they would use the budget. The folder is made again at the
  // same path, so `root` still holds.
  std::filesystem::remove_all(root);
  temp.make_folder("Work");
  // Twenty small files: the count stops the walk at 12.
  for (int i = 0; i < 20; ++i) temp.make_file("Work/s" + std::to_string(i) + ".txt", "small");
  excerpts = collect();
  EXPECT_EQ(excerpts.size(), 12u);
}

// The limit is inclusive. A file one byte over it is left out altogether rather than cut, while
// one at the limit is read and then cut like others.
TEST_F(WorkspaceExcerpts, ReadsTwoMillionBytesButNotOneMore) {
  temp.make_file("Work/limit.txt", std::string(kExcerptFileLimit, 'z'));
  temp.make_file("Work/over.txt", std::string(kExcerptFileLimit + 1, 'z'));
  const Json excerpts = collect();
  ASSERT_EQ(excerpts.size(), 1u);
  EXPECT_EQ(excerpts[0]["relativePath"], "limit.txt");
  EXPECT_EQ(excerpts[0]["text"].get<std::string>().size(), 8000u);
}

// Files are opened beneath the walked folder's descriptor: a folder swapped for a link after the walk
// listed the file is not read through, and a FIFO planted under a text file's name is left out without
// waiting for a writer.
TEST_F(WorkspaceExcerpts, ReadsNothingThroughALinkOrFromAFifo) {
  temp.make_file("Work/notes/brief.md", "# Brief");
  temp.make_file("Work/plain.txt", "plain");
  temp.make_file("outside/brief.md", "secret");
  ASSERT_EQ(mkfifo((root + "/pipe.txt").c_str(), 0600), 0);
  set_beneath_hook_for_testing([&](std::string_view relative) {
    // The symlink check lets the swap happen once, even if the hook runs again for the same path.
    if (relative != "notes/brief.md" || std::filesystem::is_symlink(root + "/notes")) return;
    std::filesystem::rename(root + "/notes", root + "/notes-before");
    std::filesystem::create_directory_symlink(temp / "outside", root + "/notes");
  });
  const Json excerpts = collect();
  // The hook outlives the call and its lambda captures this test by reference, so it is cleared
  // before an assertion can return early.
  set_beneath_hook_for_testing(nullptr);
  ASSERT_EQ(excerpts.size(), 1u) << excerpts.dump();
  EXPECT_EQ(excerpts[0]["relativePath"], "plain.txt");
}

TEST_F(WorkspaceExcerpts, TheCommandNeedsTheApprovedFolderItself) {
  temp.make_file("Work/sub/a.txt", "a");
  WindowStateProbe probe;
  EXPECT_EQ(list_workspace_text_excerpts(probe.state, "main", root).error(),
            "Workspace access has not been approved for this application session");
  ASSERT_TRUE(approve_workspace_for_window(probe.state, "main", root));
  // Approval is for the exact folder: a folder below the approved one is refused, though its file
  // is listed through the approved root.
  EXPECT_EQ(list_workspace_text_excerpts(probe.state, "main", root + "/sub").error(),
            "Workspace access has not been approved for this application session");
  auto listed = list_workspace_text_excerpts(probe.state, "main", root);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed.value().size(), 1u);
}

}  // namespace
}  // namespace tessaron
