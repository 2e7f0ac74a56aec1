/*
 * Checks the path helpers, which fall into two kinds. Input validation, comparison and the text
 * functions are given plain strings here, many of which name nothing on disk, while
 * canonicalization asks the file system and so needs real folders and links. Comparison does not
 * resolve links, so a containment answer says where a path really leads only after
 * canonicalization.
 */
#include "workspace_access/workspace_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;

constexpr const char* kTraversal = "Path traversal detected: '..' sequences are not allowed";
constexpr const char* kNullBytes = "Path contains null bytes";
constexpr const char* kTooLong = "Path exceeds maximum length";
constexpr const char* kNotAbsolute = "Path must be absolute";

// Each row has one expected failure even where several rules are broken, which fixes the order of
// the tests: traversal, null bytes, length, then the leading slash. A text that passes comes back
// unchanged, without any cleaning of separators.
TEST(ValidatePathInput, ChecksInOrderAndKeepsTheTextAsReceived) {
  struct Case {
    std::string text;
    const char* failure;  // nullptr: passes unchanged
  };
  // The explicit length keeps the byte after the null; without it the string would end at "/a".
  const std::string nul("/a\0b", 4);
  // The length limit is inclusive: a slash and 4,095 letters make 4,096 bytes and pass, one more
  // letter fails.
  const Case cases[] = {
      {"/home/user/Work", nullptr},
      {"/srv/share\\Users\\me", nullptr},  // backslashes stay in the result
      {"/a/..b", kTraversal},            // a name beginning with two dots after a separator
      {"/a/b../c", kTraversal},          // a name ending with two dots before a separator
      {"/a/../b", kTraversal},
      {"..\\secret", kTraversal},        // a parent step between backslashes
      {"a\\..\\b", kTraversal},
      {"..", kTraversal},                // a parent step alone
      {"/..", kTraversal},
      {"\\..", kTraversal},
      {"/a..b/c", nullptr},              // two dots inside a name
      {"/.../c", kTraversal},            // beside a separator, as before
      {nul, kNullBytes},
      {"../" + nul, kTraversal},         // traversal is tested first
      {"/" + std::string(4095, 'a'), nullptr},
      {"/" + std::string(4096, 'a'), kTooLong},
      {std::string(4097, 'a'), kTooLong},  // length before the root
      {nul + std::string(5000, 'a'), kNullBytes},  // null bytes before length
      {"", kNotAbsolute},
      {".", kNotAbsolute},
      {"a..b/c", kNotAbsolute},
      {"relative/path", kNotAbsolute},
      {"C:\\Users\\me\\Work", kNotAbsolute},
      {"\\srv\\share", kNotAbsolute},  // a backslash is no root
      {"~/Work", kNotAbsolute},
      {std::string("a\0b", 3), kNullBytes},  // null bytes before the root
  };
  for (const Case& c : cases) {
    auto result = validate_path_input(c.text);
    if (c.failure == nullptr) {
      ASSERT_TRUE(result) << c.text.substr(0, 40) << ": " << result.error();
      EXPECT_EQ(result.value(), c.text);
    } else {
      ASSERT_FALSE(result) << c.text.substr(0, 40);
      EXPECT_EQ(result.error(), c.failure) << c.text.substr(0, 40);
    }
  }
  // The limit counts UTF-8 bytes, not characters: 2,049 two-byte characters are 4,098 bytes.
  std::string wide;
  for (int i = 0; i < 2049; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(validate_path_input(wide).error(), kTooLong);
}

TEST(PathEquality, ComparesComponentsByteForByte) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
    bool a_inside_b;
  };
  // Repeated and trailing slashes make no difference, and a folder counts as inside itself.
  // "/home/u/Workshop" begins with the text "/home/u/Work" but has another last component, so a
  // bare prefix test would give the wrong answer.
  const Case cases[] = {
      {"/home/u/Work", "/home/u/Work", true, true},
      {"/home/u/Work", "/home/u/Work/", true, true},
      {"/home//u///Work", "/home/u/Work", true, true},
      {"/home/u/work", "/home/u/Work", false, false},  // case counts
      {"/home/u/Workshop", "/home/u/Work", false, false},
      {"/home/u/Work/a/b", "/home/u/Work", false, true},
      {"/home/u/Work", "/home/u/Work/a", false, false},
      {"home/u/Work", "/home/u/Work", false, false},  // relative is not rooted
      {"/", "/", true, true},
      {"/anything", "/", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // Equality must hold in both directions, while containment is tested one way only because it
    // is not symmetric.
    EXPECT_EQ(paths_equal(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    EXPECT_EQ(path_is_inside(c.a, c.b), c.a_inside_b) << c.a << " in " << c.b;
  }
}

TEST(PathBelow, TheNamesAfterTheFolders) {
  struct Case {
    const char* path;
    const char* folder;
    const char* below;
  };
  // The result is joined anew with single slashes, so "Work//a///b.txt" gives "a/b.txt", and the
  // folder itself gives an empty text. The rows all have the path inside the folder.
  const Case cases[] = {
      {"/home/u/Work/a/b.txt", "/home/u/Work", "a/b.txt"},
      {"/home/u/Work//a///b.txt", "/home/u/Work/", "a/b.txt"},
      {"/home/u/Work", "/home/u/Work", ""},
      {"/home/u/Work/", "/home/u/Work", ""},
      {"/etc/hosts", "/", "etc/hosts"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_below(c.path, c.folder), c.below) << c.path;
}

TEST(CanonicalPath, ResolvesLinksAndReportsTheSystemError) {
  TempFolder temp;
  const std::string work = temp.make_folder("Work");
  temp.make_folder("Workshop");
  temp.make_folder("Work/inner");
  std::filesystem::create_directory_symlink(temp / "Workshop", temp / "Work/escape");

  EXPECT_EQ(canonicalize_path(work + "//inner/../inner/").value(), work + "/inner");
  // By its text this path lies inside Work; only the resolved form shows that it leads to the
  // sibling Workshop, which is why containment is tested on the canonical path.
  const std::string escaped = canonicalize_path(temp / "Work/escape").value();
  EXPECT_EQ(escaped, temp / "Workshop");
  EXPECT_FALSE(path_is_inside(escaped, work));

  auto missing = canonicalize_path(temp / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // An empty path is reported like a missing file and is not taken as the working folder.
  EXPECT_EQ(canonicalize_path("").error(), "No such file or directory (os error 2)");
}

TEST(PathText, ReplacesBytesThatFormNoCharacter) {
  EXPECT_EQ(path_text("/a/\xC3\xA9t\xC3\xA9"), "/a/\xC3\xA9t\xC3\xA9");
  // The literals are split before "b" because b is a hex digit and would otherwise be read as part
  // of the escape. The single bad byte becomes U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(path_text("/a/\xFF" "b"), "/a/\xEF\xBF\xBD" "b");
  // Each of the three bytes is replaced on its own, so three replacement characters come out, not
  // one.
  EXPECT_EQ(path_text("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // an encoded surrogate
  EXPECT_EQ(quoted_path("/a\\b \"c\"\n"), "\"/a\\\\b \\\"c\\\"\\n\"");
}

}  // namespace
}  // namespace tessaron
