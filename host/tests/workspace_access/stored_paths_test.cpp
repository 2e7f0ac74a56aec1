/*
 * Checks how a stored relative path is turned into a file name within one of the two custody
 * stores, starting from an open workspace folder. The text is tested first: it must name something
 * below the store that the caller asked for. Then the folders on the way are walked, made if the
 * caller allows it, and a symbolic link among them ends the walk with an error.
 */
#include "workspace_access/stored_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"
#include "workspace_access/beneath.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;

// Flattens the result to one string, so that a table can hold successes and failures alike. The
// "error: " and "name " prefixes keep a file name from passing for a message.
std::string resolve(int workspace, const std::string& stored, CustodyStore store, MissingFolders missing) {
  auto found = resolve_stored_path(workspace, stored, store, missing);
  if (!found) return "error: " + found.error();
  return "name " + found.value().name;
}

TEST(StoredPathsTest, AdmitsOnlyRelativePathsInsideTheStore) {
  TempFolder temp;
  std::filesystem::create_directories(temp / ".tessaron/documents/ab/cd");
  std::filesystem::create_directories(temp / ".tessaron/trash");
  auto workspace = open_folder(temp.path());
  ASSERT_TRUE(workspace);
  // The descriptor still belongs to workspace, which must outlive each use of fd.
  const int fd = workspace.value().get();
  const std::string outside = "error: Stored path ";
  const struct {
    std::string stored;
    CustodyStore store;
    std::string expected;
  } cases[] = {
      {".tessaron/documents/ab/cd/h.pdf", CustodyStore::documents, "name h.pdf"},
      {".tessaron/trash/h.deleted", CustodyStore::trash, "name h.deleted"},
      {".tessaron/trash/h.deleted", CustodyStore::documents,
       outside + "\".tessaron/trash/h.deleted\" is not a relative path inside .tessaron/documents"},
      {".tessaron/documents/ab/cd/h.pdf", CustodyStore::trash,
       outside + "\".tessaron/documents/ab/cd/h.pdf\" is not a relative path inside .tessaron/trash"},
      {"/etc/passwd", CustodyStore::documents,
       outside + "\"/etc/passwd\" is not a relative path inside .tessaron/documents"},
      {temp.path() + "/.tessaron/documents/x", CustodyStore::documents, ""},
      {".tessaron/documents/../../x", CustodyStore::documents, ""},
      {".tessaron/documents/./x", CustodyStore::documents, ""},
      {".tessaron/documents//x", CustodyStore::documents, ""},
      {".tessaron/documents/ab/", CustodyStore::documents, ""},
      {".tessaron/documents", CustodyStore::documents, ""},
      {"", CustodyStore::documents, ""},
      {std::string(".tessaron/documents/a\0b", 23), CustodyStore::documents, ""},
      {"..\\x", CustodyStore::documents, ""},
  };
  // An empty expected text means that only the start of the message is compared. The case with a
  // null byte states its length of 23 bytes, so the byte and the "b" after it reach the function.
  for (const auto& c : cases) {
    const std::string answer = resolve(fd, c.stored, c.store, MissingFolders::create);
    if (c.expected.empty()) {
      EXPECT_EQ(answer.rfind(outside, 0), 0u) << c.stored << ": " << answer;
    } else {
      EXPECT_EQ(answer, c.expected) << c.stored;
    }
  }
  // ".tessaron/documents/../../x" would lead to this place if its parent steps were followed.
  EXPECT_FALSE(std::filesystem::exists(temp / "x"));
}

TEST(StoredPathsTest, MakesMissingFoldersOnlyWhenAskedAndNeverFollowsALink) {
  TempFolder temp;
  TempFolder elsewhere;
  std::filesystem::create_directories(temp / ".tessaron/documents");
  auto workspace = open_folder(temp.path());
  ASSERT_TRUE(workspace);
  const int fd = workspace.value().get();
  // The refusing call has to come first, because the creating call below makes "m/h2" and the
  // folder would then be found.
  EXPECT_EQ(resolve(fd, ".tessaron/documents/m/h2/h.pdf", CustodyStore::documents, MissingFolders::refuse).rfind(
                "error: Unable to open", 0),
            0u);
  EXPECT_EQ(resolve(fd, ".tessaron/documents/m/h2/h.pdf", CustodyStore::documents, MissingFolders::create), "name h.pdf");
  EXPECT_TRUE(std::filesystem::is_directory(temp / ".tessaron/documents/m/h2"));

  // A link anywhere on the way is refused, made folder or found one.
  std::filesystem::create_directory_symlink(elsewhere.path(), temp / ".tessaron/documents/linked");
  // The missing "h2" lies behind the link, so following it would make a folder in elsewhere; the
  // emptiness check below would show that.
  EXPECT_EQ(resolve(fd, ".tessaron/documents/linked/h2/h.pdf", CustodyStore::documents, MissingFolders::create),
            "error: Path \".tessaron/documents/linked\" contains a symbolic link");
  EXPECT_EQ(resolve(fd, ".tessaron/documents/linked/h.pdf", CustodyStore::documents, MissingFolders::refuse),
            "error: Path \".tessaron/documents/linked\" contains a symbolic link");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));

  // Now the link stands in place of the store's root folder, the first step of the walk. With
  // creation allowed, a followed link would put "trash" into elsewhere.
  std::filesystem::remove_all(temp / ".tessaron");
  std::filesystem::create_directory_symlink(elsewhere.path(), temp / ".tessaron");
  EXPECT_EQ(resolve(fd, ".tessaron/trash/h.deleted", CustodyStore::trash, MissingFolders::create),
            "error: Path \".tessaron\" contains a symbolic link");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace tessaron
