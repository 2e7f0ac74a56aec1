/*
 * Checks the manifest that ties a folder to a workspace UUID, calling the functions that write,
 * read and require it on real files in a temporary folder. The tests go from the UUID rule and the
 * exact written text to the accepted and refused JSON forms, the size limit and entries that are
 * not plain files. Others set two writers against each other and look at the drafts, file times
 * and permissions that remain. Errors are compared as text, so a changed message fails here even
 * when the behaviour stays the same.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "secure_storage/workspace_manifest.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;

const std::string kUuid = "3c1d2e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";
const std::string kOtherUuid = "9a8b7c6d-5e4f-4a3b-b2c1-d0e9f8a7b6c5";

// Binary mode keeps the bytes as they are on disk, which the exact comparisons need. A file that
// cannot be opened gives an empty string, not an error.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(WorkspaceUuid, Rule) {
  // Apart from the empty text, each rejected row is kUuid with one kind of change, so a failure
  // points at one rule. Dropping the last digit leaves 35 characters, while the underscore keeps
  // the length at 36 and breaks only a separator.
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {kUuid, true},
      {"00000000-0000-4000-8000-000000000000", true},
      {"ffffffff-ffff-4fff-bfff-ffffffffffff", true},
      {"3C1D2E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F", false},  // uppercase
      {"3c1d2e4f-5a6b-3c7d-8e9f-0a1b2c3d4e5f", false},  // version 3
      {"3c1d2e4f-5a6b-4c7d-7e9f-0a1b2c3d4e5f", false},  // variant 7
      {"3c1d2e4f-5a6b-4c7d-ce9f-0a1b2c3d4e5f", false},  // variant c
      {"3c1d2e4f5a6b4c7d8e9f0a1b2c3d4e5f", false},
      {"{3c1d2e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f}", false},
      {"3c1d2e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5", false},
      {"3c1d2e4f_5a6b-4c7d-8e9f-0a1b2c3d4e5f", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_workspace_uuid(c.text), c.valid) << c.text;
}

TEST(WorkspaceManifest, WritesTheExactTextAndReadsItBack) {
  TempFolder folder;
  ASSERT_TRUE(write_workspace_manifest(folder.path(), kUuid));
  // The comparison pins every byte: two spaces of indent, the version before the UUID, and no
  // newline after the closing brace.
  EXPECT_EQ(file_text(folder / kWorkspaceManifestName),
            "{\n  \"schemaVersion\": 1,\n  \"workspaceUuid\": \"" + kUuid + "\"\n}");
  auto manifest = require_workspace_manifest(folder.path());
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest.value().schema_version, 1u);
  EXPECT_EQ(manifest.value().workspace_uuid, kUuid);
  // Only the manifest is left: no draft behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(WorkspaceManifest, SameUuidLeavesTheFileAloneAndAnotherConflicts) {
  TempFolder folder;
  ASSERT_TRUE(write_workspace_manifest(folder.path(), kUuid));
  const std::string path = folder / kWorkspaceManifestName;
  // An old time stamp, so that any rewrite would show.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const std::string bytes = file_text(path);

  EXPECT_TRUE(write_workspace_manifest(folder.path(), kUuid));
  EXPECT_EQ(write_workspace_manifest(folder.path(), kOtherUuid).error(),
            "Workspace identity manifest conflicts with the requested identity");

  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // Bytes alone would not show a rewrite with the same content, so the times and the inode are
  // compared too. A draft moved over the manifest would bring a new inode, because the old file
  // still exists while the draft is created.
  EXPECT_EQ(file_text(path), bytes);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(WorkspaceManifest, RefusesAnInvalidUuid) {
  TempFolder folder;
  // One UUID for each rule: uppercase digits, version 5 in place of 4, and 0 as the variant digit.
  for (const std::string uuid : {"3C1D2E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F", "3c1d2e4f-5a6b-5c7d-8e9f-0a1b2c3d4e5f",
                                 "3c1d2e4f-5a6b-4c7d-0e9f-0a1b2c3d4e5f"}) {
    EXPECT_EQ(write_workspace_manifest(folder.path(), uuid).error(), "Workspace UUID is invalid");
  }
  // A refused UUID must leave neither a manifest nor a draft behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(WorkspaceManifest, ReadForms) {
  const std::string invalid = "Workspace identity manifest is invalid: ";
  const std::string unsupported = "Workspace identity manifest has an unsupported version or UUID";
  // Well-formed manifests with a wrong version or UUID get the unsupported message; a wrong shape
  // or type gets the invalid one with its detail. The version 4294967297 is 2^32 + 1, which would
  // become 1 if it were cut to 32 bits and so pass as supported; the row makes sure that it is
  // refused instead. The array form is read by position, version first, so the swapped array fails
  // on its first element.
  const struct {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {"{\"workspaceUuid\":\"" + kUuid + "\",\"schemaVersion\":1}", ""},
      {" \n\t{ \"schemaVersion\" : 1 , \"workspaceUuid\" : \"" + kUuid + "\" }\r\n ", ""},
      {"[1, \"" + kUuid + "\"]", ""},
      {"{\"schemaVersion\":2,\"workspaceUuid\":\"" + kUuid + "\"}", unsupported},
      {"{\"schemaVersion\":0,\"workspaceUuid\":\"" + kUuid + "\"}", unsupported},
      {"{\"schemaVersion\":1,\"workspaceUuid\":\"3C1D2E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F\"}", unsupported},
      {"{\"schemaVersion\":1,\"workspaceUuid\":\"3c1d2e4f-5a6b-1c7d-8e9f-0a1b2c3d4e5f\"}", unsupported},
      {"{\"schemaVersion\":1,\"workspaceUuid\":\"3c1d2e4f-5a6b-4c7d-4e9f-0a1b2c3d4e5f\"}", unsupported},
      {"{\"schemaVersion\":1.0,\"workspaceUuid\":\"" + kUuid + "\"}",
       invalid + "invalid type: floating point `1.0`, expected u32"},
      {"{\"schemaVersion\":-1,\"workspaceUuid\":\"" + kUuid + "\"}",
       invalid + "invalid value: integer `-1`, expected u32"},
      {"{\"schemaVersion\":4294967297,\"workspaceUuid\":\"" + kUuid + "\"}",
       invalid + "invalid value: integer `4294967297`, expected u32"},
      {"{\"schemaVersion\":\"1\",\"workspaceUuid\":\"" + kUuid + "\"}",
       invalid + "invalid type: string \"1\", expected u32"},
      {"{\"schemaVersion\":1,\"workspaceUuid\":\"" + kUuid + "\",\"note\":1}",
       invalid + "unknown field `note`, expected `schemaVersion` or `workspaceUuid`"},
      {"{\"schemaVersion\":1}", invalid + "missing field `workspaceUuid`"},
      {"{\"schemaVersion\":1,\"schemaVersion\":1,\"workspaceUuid\":\"" + kUuid + "\"}",
       invalid + "duplicate field `schemaVersion`"},
      {"[1]", invalid + "invalid length 1, expected struct WorkspaceManifest with 2 elements"},
      {"[\"" + kUuid + "\", 1]", invalid + "invalid type: string \"" + kUuid + "\", expected u32"},
      {"\"" + kUuid + "\"", invalid + "invalid type: string \"" + kUuid + "\", expected struct WorkspaceManifest"},
      {"\xEF\xBB\xBF{\"schemaVersion\":1,\"workspaceUuid\":\"" + kUuid + "\"}", invalid},
      {"{\"schemaVersion\":1,\"workspaceUuid\":\"" + kUuid + "\"} x", invalid},
      {"", invalid},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    folder.make_file(kWorkspaceManifestName, c.text);
    auto manifest = read_workspace_manifest(folder.path());
    if (c.error.empty()) {
      ASSERT_TRUE(manifest) << c.text << ": " << manifest.error();
      // A read has two layers: the result says whether reading worked, and the value inside may
      // still be empty when there is no manifest. Both are checked before the UUID is reached.
      ASSERT_TRUE(manifest.value());
      EXPECT_EQ(manifest.value()->workspace_uuid, kUuid);
    } else {
      ASSERT_FALSE(manifest) << c.text;
      // Only the start of the message is compared, so rows that give just the invalid prefix leave
      // the parser's wording open. The size check below then asks that some detail follows the
      // prefix.
      EXPECT_EQ(manifest.error().substr(0, c.error.size()), c.error) << c.text;
      if (c.error == invalid) {
        EXPECT_GT(manifest.error().size(), invalid.size());
      }
    }
  }
}

TEST(WorkspaceManifest, SizeLimitAndWhatIsNotAPlainFile) {
  const std::string invalid = "Workspace identity manifest is invalid";
  const std::string body = "{\"schemaVersion\":1,\"workspaceUuid\":\"" + kUuid + "\"}";
  {
    TempFolder folder;
    // The body is 74 bytes, so 950 spaces bring the file to exactly 1024, which is accepted, and
    // 951 bring it to 1025, which is refused. Trailing spaces are legal JSON, so size is the only
    // difference between the two.
    folder.make_file(kWorkspaceManifestName, body + std::string(1024 - body.size(), ' '));
    EXPECT_TRUE(read_workspace_manifest(folder.path()));
    folder.make_file(kWorkspaceManifestName, body + std::string(1025 - body.size(), ' '));
    EXPECT_EQ(read_workspace_manifest(folder.path()).error(), invalid);
  }
  {
    TempFolder folder;
    folder.make_folder(kWorkspaceManifestName);
    EXPECT_EQ(read_workspace_manifest(folder.path()).error(), invalid);
    // The writer meets the same folder and gives the reader's error, not the conflict message.
    EXPECT_EQ(write_workspace_manifest(folder.path(), kUuid).error(), invalid);
  }
  {
    TempFolder folder;
    const std::string target = folder.make_file("elsewhere.json", body);
    // The link's target holds a valid manifest, so the refusal comes from the link itself and not
    // from the content.
    std::filesystem::create_symlink(target, folder / kWorkspaceManifestName);
    EXPECT_EQ(read_workspace_manifest(folder.path()).error(), invalid);
    // A dangling link counts as nothing there; the write then fails to move over it and says so.
    std::filesystem::remove(target);
    EXPECT_FALSE(read_workspace_manifest(folder.path()).value());
    EXPECT_EQ(write_workspace_manifest(folder.path(), kUuid).error(),
              "Unable to activate workspace identity manifest: File exists (os error 17)");
  }
  {
    TempFolder folder;
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A
    // reader that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((folder / kWorkspaceManifestName).c_str(), 0600), 0);
    EXPECT_EQ(read_workspace_manifest(folder.path()).error(), invalid);
  }
}

TEST(WorkspaceManifest, TwoConcurrentWritersOneWins) {
  for (int round = 0; round < 40; ++round) {
    TempFolder folder;
    std::atomic<int> ready = 0;
    // Both start as successes, so a writer that never stored its answer would make the two equal
    // and fail the check after the joins.
    Status<std::string> first = ok_unit(), second = ok_unit();
    auto writer = [&](const std::string& uuid, Status<std::string>& out) {
      ++ready;
      // Each thread spins until both have counted themselves in, so that the two writes start as
      // close together as possible. The rounds repeat this because one run may not overlap.
      while (ready < 2) {
      }
      out = write_workspace_manifest(folder.path(), uuid);
    };
    std::thread a(writer, kUuid, std::ref(first));
    std::thread b(writer, kOtherUuid, std::ref(second));
    a.join();
    b.join();
    // Exactly one writer may succeed. Both threads are joined by now, so leaving the test here
    // cannot destroy a running thread.
    ASSERT_NE(first.ok(), second.ok()) << "round " << round;
    const Status<std::string>& loser = first.ok() ? second : first;
    EXPECT_EQ(loser.error(), "Workspace identity manifest conflicts with the requested identity");
    EXPECT_EQ(require_workspace_manifest(folder.path()).value().workspace_uuid, first.ok() ? kUuid : kOtherUuid);
    // The loser must have cleared its draft as well, which leaves the winner's manifest as the
    // single entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  }
}

TEST(WorkspaceManifest, IsTheOwnersOnlyAndTheNextWriterRemovesTheDraftsOfGoneWritersOnly) {
  TempFolder folder;
  const std::string dead = ".ombra-workspace." + std::to_string(testing_support::ended_process_id()) + "-00ff.tmp";
  // The child has to stay alive until after the write below, since its process id is what marks
  // the second draft as still in use.
  testing_support::LiveChild live;
  const std::string alive = ".ombra-workspace." + std::to_string(live.pid()) + "-00ff.tmp";
  folder.make_file(dead, "{");
  folder.make_file(alive, "{");
  ASSERT_TRUE(write_workspace_manifest(folder.path(), kUuid).ok());
  struct stat info {};
  // The name is spelled out instead of taken from kWorkspaceManifestName, so a change to the name
  // on disk fails here.
  ASSERT_EQ(::stat((folder / ".ombra-workspace.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) names.insert(entry.path().filename());
  // A set is used because a directory is listed in no fixed order.
  EXPECT_EQ(names, (std::set<std::string>{".ombra-workspace.json", alive}));
}

TEST(WorkspaceManifest, ReportsAMissingFolderOnTheDraft) {
  TempFolder folder;
  // The write does not create the folder: the first step that touches it, making the draft,
  // reports the error.
  const std::string missing = folder / "not-there";
  auto written = write_workspace_manifest(missing, kUuid);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Unable to create workspace identity draft: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tessaron
