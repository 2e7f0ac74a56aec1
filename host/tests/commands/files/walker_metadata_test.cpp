/*
 * Compares walk_workspace with a plain walk built here from readdir and lstat, and requires the
 * same items, metadata and order. make_varied_tree() builds the tree for most tests, walked() and
 * plain_walk() turn its items into lines through describe(), and the tests compare those lines as
 * whole vectors. Nothing is sorted: the order is that of the file system's own listing, so a tree
 * must stay unchanged while its walks are compared.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "commands/files/workspace_walker.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;

// The names of a folder in the order the system lists them.
std::vector<std::string> listing_order(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

// A listing large enough to be read on several threads: every item keeps its own metadata and its place.
TEST(WalkerMetadata, LargeFolderKeepsEachItemsMetadataInListingOrder) {
  TempFolder temp;
  const std::string root = temp.make_folder("Work");
  constexpr int kFiles = 300;
  // File f<i> holds i bytes, so the right size can be read from the name and metadata given to the
  // wrong item shows up.
  for (int i = 0; i < kFiles; ++i) temp.make_file("Work/f" + std::to_string(i), std::string(i, 'x'));
  for (int i = 0; i < 3; ++i) temp.make_file("Work/d" + std::to_string(i) + "/inner", "abc");
  ASSERT_EQ(symlink((root + "/f7").c_str(), (root + "/link").c_str()), 0);

  std::vector<WalkItem> top;
  walk_workspace(root, [&](const WalkItem& item) {
    // The root itself arrives with depth 0 and the inner files with depth 2. Both are skipped
    // here, but returning true keeps the walk going past them.
    if (item.depth == 1) top.push_back(item);
    return true;
  });

  const std::vector<std::string> expected = listing_order(root);
  // An ASSERT, because the loop below uses one index for both vectors.
  ASSERT_EQ(top.size(), expected.size());
  for (std::size_t i = 0; i < top.size(); ++i) {
    const WalkItem& item = top[i];
    SCOPED_TRACE(item.name);
    EXPECT_EQ(item.name, expected[i]);
    EXPECT_EQ(item.path, root + "/" + item.name);
    ASSERT_TRUE(item.metadata_read);
    EXPECT_FALSE(item.error);
    if (item.name == "link") {
      EXPECT_TRUE(item.is_link);
      EXPECT_FALSE(item.is_dir);
    } else if (item.name[0] == 'd') {
      EXPECT_TRUE(item.is_dir);
      EXPECT_EQ(item.size, 0u);
    } else {
      EXPECT_FALSE(item.is_dir);
      // For example, f250 must report 250 bytes.
      EXPECT_EQ(item.size, std::stoul(item.name.substr(1)));
    }
  }
}

// One line per walked item: what the scans and the excerpts read of it.
std::string describe(const WalkItem& item) {
  return item.path + " depth=" + std::to_string(item.depth) + (item.error ? " error" : "") +
         (item.is_link ? " link" : "") + (item.is_dir ? " dir" : "") + " size=" + std::to_string(item.size) +
         " modified=" + std::to_string(item.modified.tv_sec) + "." + std::to_string(item.modified.tv_nsec);
}

// The walk done the plain way, one folder after another on this thread.
void plain_walk(const std::string& folder, int depth, std::vector<std::string>& out) {
  // Children of the root have depth 1. A folder at the limit is still listed by its parent's call,
  // and only its contents are cut off here.
  if (depth > kWalkDepthLimit) return;
  for (const std::string& name : listing_order(folder)) {
    WalkItem item;
    item.path = folder + "/" + name;
    item.name = name;
    item.depth = depth;
    struct stat info;
    // lstat describes a link itself and not its target, so a link to a folder has is_dir false and
    // is not entered below.
    EXPECT_EQ(lstat(item.path.c_str(), &info), 0);
    item.metadata_read = true;
    item.is_link = S_ISLNK(info.st_mode);
    item.is_dir = S_ISDIR(info.st_mode);
    // Folders and links report size 0, whatever the system says about them.
    item.size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    item.modified = info.st_mtim;
    // The filter reads the filled item, so it comes after the metadata. A rejected folder is
    // neither listed nor entered.
    if (!scan_entry_filter(item)) continue;
    // Added before its contents are walked, so a folder comes ahead of everything inside it.
    out.push_back(describe(item));
    if (item.is_dir) plain_walk(item.path, depth + 1, out);
  }
}

std::vector<std::string> walked(const std::string& root) {
  std::vector<std::string> out;
  walk_workspace(root, [&](const WalkItem& item) {
    // The root is left out because plain_walk starts with its children.
    if (item.depth > 0) out.push_back(describe(item));
    return true;
  });
  return out;
}

std::size_t open_descriptors() {
  // The iterator over this folder holds a descriptor of its own and counts it. That adds the same
  // one to each count, so counts can still be compared with each other.
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// Many folders of different sizes, a chain deeper than the depth limit, pruned folders and links.
std::string make_varied_tree(const TempFolder& temp) {
  const std::string root = temp.make_folder("Work");
  for (int f = 0; f < 60; ++f) {
    const std::string folder = "Work/f" + std::to_string(f);
    temp.make_folder(folder);
    // Gives folders from 0 to 44 files in a scattered order: f3 gets 21, f7 gets 49 % 45 = 4 and
    // f45 gets none.
    for (int i = 0; i < (f * 7) % 45; ++i) temp.make_file(folder + "/n" + std::to_string(i) + ".txt", std::string(i, 'x'));
    if (f % 5 == 0) temp.make_file(folder + "/inner/deeper/leaf.md", "leaf");
  }
  std::string chain = "Work/chain";
  // chain has depth 1 and c0 depth 2, so c14 ends up at depth 16.
  for (int level = 0; level < 15; ++level) {
    chain += "/c" + std::to_string(level);
    temp.make_file(chain + "/at" + std::to_string(level), "y");
  }
  temp.make_file("Work/node_modules/pkg/index.js", "z");
  temp.make_file("Work/.git/HEAD", "ref");
  temp.make_file("Work/f3/build", "a file named like a pruned folder");
  // Following this link would list the files of f1 a second time under f2.
  EXPECT_EQ(symlink((root + "/f1").c_str(), (root + "/f2/to-f1").c_str()), 0);
  return root;
}

TEST(WalkerMetadata, ManyFoldersWalkInTheOrderAndWithTheMetadataOfAPlainWalk) {
  TempFolder temp;
  const std::string root = make_varied_tree(temp);
  std::vector<std::string> expected;
  plain_walk(root, 1, expected);
  // The .txt files of the numbered folders alone come to 1275. The check keeps two short or empty
  // lists from passing as equal.
  ASSERT_GT(expected.size(), 1000u);
  EXPECT_EQ(walked(root), expected);
}

// A visitor that stops the walk early leaves no folder open, and a later walk sees everything again.
TEST(WalkerMetadata, StoppingEarlyClosesEveryFolder) {
  TempFolder temp;
  const std::string root = make_varied_tree(temp);
  const std::vector<std::string> all = walked(root);
  // Counted after a complete walk, so that anything a first walk opens and keeps is already
  // included.
  const std::size_t descriptors = open_descriptors();
  // Stops at the first item, early on, in the middle and one item before the end.
  for (const std::size_t stop_after : {std::size_t{1}, std::size_t{17}, std::size_t{500}, all.size() - 1}) {
    SCOPED_TRACE(stop_after);
    std::vector<std::string> seen;
    walk_workspace(root, [&](const WalkItem& item) {
      if (item.depth > 0) seen.push_back(describe(item));
      // The root adds no line, so the walk gets past it even with stop_after at 1.
      return seen.size() < stop_after;
    });
    // The exact beginning of the full list: no item may arrive after the visitor has returned
    // false.
    EXPECT_EQ(seen, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(stop_after)));
    EXPECT_EQ(open_descriptors(), descriptors);
  }
  EXPECT_EQ(walked(root), all);
}

// Walks of several callers share the helper threads; each still sees its whole tree in order.
TEST(WalkerMetadata, WalksAtTheSameTimeEachSeeTheirWholeTree) {
  TempFolder temp;
  const std::string root = make_varied_tree(temp);
  const std::vector<std::string> all = walked(root);
  // Sized before the threads start, because each thread keeps a reference to its own element and
  // the vector must not grow under it.
  std::vector<std::vector<std::string>> seen(3);
  std::vector<std::thread> walkers;
  for (auto& out : seen) walkers.emplace_back([&] { out = walked(root); });
  // All threads are joined before the results are read.
  for (std::thread& walker : walkers) walker.join();
  for (const auto& out : seen) EXPECT_EQ(out, all);
}

}  // namespace
}  // namespace tessaron
