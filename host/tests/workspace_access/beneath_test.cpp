/*
 * Checks that opening, creating and renaming by a path relative to an open folder stays beneath
 * that folder and refuses symbolic links on the way. SetUp builds a small tree with files,
 * folders, a fifo and links that lead to a neighbouring folder, and opens its root. The tests pass
 * that descriptor with relative paths and compare contents, file identity or the exact error text.
 * The choice of resolver and the hook are settings outside the fixture, so TearDown puts both
 * back.
 */
#include "workspace_access/beneath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;

// Reads from the descriptor's current position until the end or an error, so a second call on the
// same descriptor gives nothing more.
std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Whether the descriptor is the item at the path.
bool is_item(int fd, const std::string& path) {
  // Device and inode together identify an item. lstat does not follow a final link, so a
  // descriptor of a link's target does not match the link's own path.
  struct stat opened {}, named {};
  return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// Every case runs twice: resolved by the kernel (openat2), and one component after another as on
// kernels without it. Both answer alike.
class Beneath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Comes first so that the root is opened with the resolver under test too.
    set_component_resolution_for_testing(GetParam());
    root = temp.make_folder("Work");
    temp.make_file("Work/dir/file.txt", "inside");
    temp.make_folder("Work/dir/inner");
    // Lies beside Work, not in it, so both links created below lead out of the root while
    // everything is still removed with the temp folder.
    secret = temp.make_file("outside/secret.txt", "secret");
    std::filesystem::create_symlink(secret, root + "/dir/file-link");
    std::filesystem::create_directory_symlink(temp / "outside", root + "/dir-link");
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
    auto opened = open_folder(root);
    ASSERT_TRUE(opened) << opened.error();
    folder = std::move(opened).value();
  }
  void TearDown() override {
    set_component_resolution_for_testing(false);
    // The hook set by the swap test captures the fixture by reference, so it must not outlive the
    // test.
    set_beneath_hook_for_testing(nullptr);
  }

  TempFolder temp;
  std::string root, secret;
  UniqueFd folder;
};

INSTANTIATE_TEST_SUITE_P(Resolution, Beneath, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByComponent" : "ByKernel"; });

// Covers ordinary files, links at the end and in the middle of the path, other kinds of item, and
// malformed paths. ".." is refused even where it would stay inside, as in dir/../dir/file.txt.
TEST_P(Beneath, OpensRegularFilesOnlyAndNoLinkOnTheWay) {
  struct Case {
    std::string relative;
    std::string expected;  // the contents, or the failure
  };
  // Redundant "." and "/" parts are accepted. The case with the zero byte needs its length of 14,
  // which is 12 characters, the zero and one more, or the string would end at file.txt.
  const Case cases[] = {
      {"dir/file.txt", "inside"},
      {"./dir//file.txt", "inside"},
      {"dir-link/secret.txt", "Path \"dir-link/secret.txt\" contains a symbolic link"},
      {"dir/file-link", "Path \"dir/file-link\" contains a symbolic link"},
      {"fifo", "Path \"fifo\" is not a regular file"},  // refused without waiting for a writer
      {"dir", "Path \"dir\" is not a regular file"},
      {"", "Path \"\" is not a regular file"},
      {"dir/../dir/file.txt", "Path traversal detected: '..' sequences are not allowed"},
      {"..", "Path traversal detected: '..' sequences are not allowed"},
      {secret, "Path \"" + secret + "\" is not relative to its folder"},
      {std::string("dir/file.txt\0x", 14), "Path contains null bytes"},
      {"dir/absent.txt", "Unable to open \"dir/absent.txt\": No such file or directory (os error 2)"},
      {"dir/file.txt/x", "Unable to open \"dir/file.txt/x\": Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    auto opened = open_file_beneath(folder.get(), c.relative);
    // Contents and failure share one expected string, so a file that opens where a refusal was due
    // appears as its text in the message.
    EXPECT_EQ(opened ? read_all(opened.value().get()) : opened.error(), c.expected) << c.relative;
  }
}

TEST_P(Beneath, OpensFoldersBeneathTheRootOnly) {
  struct Case {
    std::string relative;
    std::string expected;  // the folder's path, or the failure
  };
  const Case cases[] = {
      {"", root},
      {"dir", root + "/dir"},
      {"dir/inner/", root + "/dir/inner"},
      {"dir-link", "Path \"dir-link\" contains a symbolic link"},
      {"dir-link/", "Path \"dir-link/\" contains a symbolic link"},
      {"dir/file.txt", "Path \"dir/file.txt\" is not a folder"},
      {"fifo", "Path \"fifo\" is not a folder"},
      {"dir/absent", "Unable to open \"dir/absent\": No such file or directory (os error 2)"},
      {"dir/inner/..", "Path traversal detected: '..' sequences are not allowed"},
  };
  for (const Case& c : cases) {
    auto opened = open_folder_beneath(folder.get(), c.relative);
    // The expected string is a path when the open succeeds and an error text when it fails, so an
    // outcome of the wrong kind fails either comparison.
    if (opened) {
      EXPECT_TRUE(is_item(opened.value().get(), c.expected)) << c.relative;
    } else {
      EXPECT_EQ(opened.error(), c.expected) << c.relative;
    }
  }

  EXPECT_EQ(open_folder(root + "/dir-link").error(), "Path \"" + root + "/dir-link\" contains a symbolic link");
  // A trailing slash normally makes the system follow a link to its folder, so this form needs its
  // own check.
  EXPECT_EQ(open_folder(root + "/dir-link/").error(), "Path \"" + root + "/dir-link/\" contains a symbolic link");
  EXPECT_EQ(open_folder("Work").error(), "Path must be absolute");
  EXPECT_EQ(open_folder("").error(), "Path must be absolute");
  EXPECT_EQ(open_folder(root + "/../Work").error(), "Path traversal detected: '..' sequences are not allowed");
  EXPECT_TRUE(is_item(open_folder("/").value().get(), "/"));
}

// A folder that was checked, then swapped for a link to a folder outside before the open, is refused.
TEST_P(Beneath, AFolderSwappedForALinkAfterTheCheckIsRefused) {
  // Gives the link's target an inner folder, so that following the link would succeed and the
  // refusal cannot come from a missing name.
  temp.make_folder("outside/inner");
  struct stat checked {};
  ASSERT_EQ(lstat((root + "/dir").c_str(), &checked), 0);
  ASSERT_TRUE(S_ISDIR(checked.st_mode));
  set_beneath_hook_for_testing([&](std::string_view relative) {
    // Limits the swap to the first open. The second one, for dir/secret.txt, must find the link
    // already in place and not rename again.
    if (relative != "dir/inner") return;
    std::filesystem::rename(root + "/dir", root + "/dir-before");
    std::filesystem::create_directory_symlink(temp / "outside", root + "/dir");
  });
  EXPECT_EQ(open_folder_beneath(folder.get(), "dir/inner").error(), "Path \"dir/inner\" contains a symbolic link");
  EXPECT_EQ(open_file_beneath(folder.get(), "dir/secret.txt").error(),
            "Path \"dir/secret.txt\" contains a symbolic link");
}

TEST_P(Beneath, CreatesNewFilesAndNeverThroughALink) {
  // A fixed umask makes the resulting mode independent of the environment. 022 clears only write
  // bits for group and others, which 0640 does not have, so the mode arrives unchanged.
  const mode_t saved = umask(022);
  auto created = create_file_beneath(folder.get(), "dir/new.txt", 0640);
  umask(saved);
  ASSERT_TRUE(created) << created.error();
  ASSERT_EQ(write(created.value().get(), "new", 3), 3);
  struct stat info {};
  ASSERT_EQ(fstat(created.value().get(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(read_file(root + "/dir/new.txt"), "new");

  struct Case {
    std::string relative;
    std::string expected;
  };
  const Case cases[] = {
      {"dir/new.txt", "Unable to create \"dir/new.txt\": File exists (os error 17)"},
      {"dir/file-link", "Unable to create \"dir/file-link\": File exists (os error 17)"},  // a planted link
      {"dir-link/new.txt", "Path \"dir-link/new.txt\" contains a symbolic link"},
      {"", "Path \"\" names no file"},
      {"dir/.", "Path \"dir/.\" names no file"},
      {"../new.txt", "Path traversal detected: '..' sequences are not allowed"},
  };
  for (const Case& c : cases) EXPECT_EQ(create_file_beneath(folder.get(), c.relative, 0600).error(), c.expected);
  // Shows that the refused creations neither emptied the linked file nor, with the next check,
  // left a new one in the outside folder.
  EXPECT_EQ(read_file(secret), "secret");
  EXPECT_FALSE(std::filesystem::exists(temp / "outside/new.txt"));
}

// Starts with two renames that must work, of a file and of a link. The refusals then build on
// moved.txt from the first one.
TEST_P(Beneath, RenamesNamesBeneathTheRootAndLinksAsThemselves) {
  ASSERT_TRUE(rename_beneath(folder.get(), "dir/file.txt", "moved.txt"));
  EXPECT_EQ(read_file(root + "/moved.txt"), "inside");
  EXPECT_FALSE(std::filesystem::exists(root + "/dir/file.txt"));
  // The link is renamed, not what it names.
  ASSERT_TRUE(rename_beneath(folder.get(), "dir/file-link", "dir/inner/link"));
  EXPECT_TRUE(std::filesystem::is_symlink(root + "/dir/inner/link"));
  EXPECT_EQ(read_file(secret), "secret");

  struct Case {
    std::string from, to, expected;
  };
  // For a link on the way, the message names the parent folder, "dir-link", not the whole path as
  // when opening.
  const Case cases[] = {
      {"dir-link/secret.txt", "stolen.txt", "Path \"dir-link\" contains a symbolic link"},
      {"moved.txt", "dir-link/moved.txt", "Path \"dir-link\" contains a symbolic link"},
      {"moved.txt", "../moved.txt", "Path traversal detected: '..' sequences are not allowed"},
      {"moved.txt", "", "Path \"\" names no item"},
      {"absent.txt", "x.txt",
       "Unable to rename \"absent.txt\" to \"x.txt\": No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(rename_beneath(folder.get(), c.from, c.to).error(), c.expected) << c.from;
  EXPECT_EQ(read_file(secret), "secret");
  // The refused renames must also leave their source where it was.
  EXPECT_TRUE(std::filesystem::exists(root + "/moved.txt"));
}

}  // namespace
}  // namespace tessaron
