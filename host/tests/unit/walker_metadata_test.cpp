/*
 * Fills a folder with 300 files and a link, walks it, and compares the items of depth one with a
 * separate readdir listing of the same folder. Count, order, path, link flag, folder flag and size
 * must agree. Nothing may change the folder between the walk and the listing, because the expected
 * order is whatever the system answers.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "commands/files/workspace_walker.h"
#include "temp_folder.h"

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
  // File fN holds N bytes, so f0 is empty and f299 has 299. No two files share a size, which
  // exposes metadata attached to the wrong item.
  for (int i = 0; i < kFiles; ++i) temp.make_file("Work/f" + std::to_string(i), std::string(i, 'x'));
  for (int i = 0; i < 3; ++i) temp.make_file("Work/d" + std::to_string(i) + "/inner", "abc");
  ASSERT_EQ(symlink((root + "/f7").c_str(), (root + "/link").c_str()), 0);

  std::vector<WalkItem> top;
  walk_workspace(root, [&](const WalkItem& item) {
    // Deeper items are dropped because listing_order does not descend into folders.
    if (item.depth == 1) top.push_back(item);
    return true;
  });

  const std::vector<std::string> expected = listing_order(root);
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
      // The expected size comes from the name: f42 gives 42.
      EXPECT_EQ(item.size, std::stoul(item.name.substr(1)));
    }
  }
}

}  // namespace
}  // namespace tessaron
