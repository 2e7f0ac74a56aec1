/*
 * Checks that an export reaches the disk only at a path granted by the native save dialog, and
 * what it leaves there when it succeeds or fails. A test calls grant() for a path and then run(),
 * which exports for the window "main" and returns the reply or an "error: " string; read() and
 * temp_files_left() then look at the folder. A grant is recorded without a window and passes to
 * "main" when an export takes it, so has_grants("main") tells how far a refused call got.
 */
#include "commands/files/selected_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/workspace_state_fixture.h"
#include "workspace_access/beneath.h"
#include "workspace_access/picker_grants.h"

namespace tessaron {
namespace {

using testing_support::ended_process_id;
using testing_support::LiveChild;
using testing_support::TempFolder;
using testing_support::WindowStateProbe;

constexpr const char* kNotGranted = "Export path was not approved by the native save dialog";

class SelectedExport : public ::testing::Test {
 protected:
  std::string grant(const std::string& path) {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(record_native_picker_grant(probe.state.picker_grants, path));
    return path;
  }
  Json run(const std::string& path, const std::string& contents) {
    auto result = write_selected_export(probe.state, "main", path, contents);
    return result ? result.value() : Json("error: " + result.error());
  }
  std::string read(const std::string& path) {
    // A file that cannot be opened reads as an empty string, just like an empty one.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool temp_files_left() {
    // Looks at the top level of the folder only, so a test that relies on it must export directly
    // into temp. The rfind call with position 0 tests whether the name starts with the prefix.
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
      if (entry.path().filename().string().rfind(".tessaron-export-", 0) == 0) return true;
    }
    return false;
  }

  TempFolder temp;
  WindowStateProbe probe;
};

TEST_F(SelectedExport, WritesAtTheLimitAndRefusesOneByteMoreWithoutTakingTheGrant) {
  const std::string target = grant(temp / "big.bin");
  const std::string over(kExportLimitBytes + 1, 'x');
  // The size is checked before the grant is taken, so the same grant still serves the second call
  // below.
  EXPECT_EQ(run(target, over), "error: Export exceeds the 100 MiB limit");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(probe.has_grants("main"));  // the grant still waits for a window

  // Exactly the limit is allowed; the first refused size is one byte above it.
  const Json written = run(target, std::string(kExportLimitBytes, 'x'));
  EXPECT_EQ(written["bytes_written"], kExportLimitBytes);
  EXPECT_EQ(std::filesystem::file_size(target), kExportLimitBytes);
}

TEST_F(SelectedExport, ReplacesTheDestinationWhole) {
  const std::string target = grant(temp.make_file("report.txt", "old contents"));
  // Empty contents are a valid export and still replace what was there.
  const Json empty = run(target, "");
  // Comparing the dumped texts makes the order of the keys count too.
  EXPECT_EQ(empty.dump(), Json({{"path", target}, {"bytes_written", 0},
                                {"fingerprint", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}})
                              .dump());
  EXPECT_EQ(read(target), "");
  EXPECT_EQ(run(target, "new")["bytes_written"], 3);  // the same window may export again
  EXPECT_EQ(read(target), "new");
  EXPECT_FALSE(temp_files_left());
}

TEST_F(SelectedExport, AFolderAtTheDestinationFailsAtTheMoveAndLeavesNoTemporaryFile) {
  const std::string target = grant(temp.make_folder("folder"));
  const Json failed = run(target, "x");
  // The message comes from the last step, moving the draft over the destination. By then the draft
  // exists, so this path has to remove it.
  EXPECT_EQ(failed, "error: Unable to finalize export: Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_FALSE(temp_files_left());
}

TEST_F(SelectedExport, RefusesWhatTheDialogDidNotGrant) {
  // The workspace folder exists, so the missing grant is the one thing that stands against the
  // first case.
  temp.make_folder("workspace");
  struct Case {
    std::string path;
    std::string expected;
  };
  // The test for ".." comes before the test for an absolute path: ".." alone is relative too, but
  // gets the traversal message. Backslashes separate parts as slashes do. The last path is built
  // with an explicit length of 5, since the text would otherwise end at its null byte.
  const Case cases[] = {
      {temp / "workspace/inside.txt", std::string("error: ") + kNotGranted},
      {"", "error: Path must be absolute"},
      {"report.txt", "error: Path must be absolute"},
      {"..", "error: Path traversal detected: '..' sequences are not allowed"},
      {temp / "x/../y.txt", "error: Path traversal detected: '..' sequences are not allowed"},
      {temp / "x\\..\\y.txt", "error: Path traversal detected: '..' sequences are not allowed"},
      {temp / "y.txt" + std::string("\0.txt", 5), "error: Path contains null bytes"},
  };
  // The seven calls bring a full bucket of 100 tokens down to 93. The tolerance leaves room for
  // tokens that flow back while the loop runs.
  for (const Case& c : cases) EXPECT_EQ(run(c.path, "x"), c.expected) << c.path;
  // Each call took a token, refused or not.
  EXPECT_NEAR(probe.state.limiter.with([](auto& map) { return map.at("main").tokens; }).value(), 93.0, 0.5);
}

// The draft is created 0600 and takes the mode of the file it replaces; a new file stays 0600.
TEST_F(SelectedExport, KeepsTheDestinationsModeAndCreatesNewFilesPrivate) {
  // A fixed mask makes the modes independent of the caller's environment. As 022 leaves the read
  // bits for group and others alone, a new file at 0600 shows that the export itself chose that
  // mode.
  const mode_t saved = umask(022);
  struct Case {
    const char* name;
    std::optional<mode_t> before;  // none: the destination does not exist yet
    mode_t after;
  };
  const Case cases[] = {{"private.txt", 0600, 0600}, {"group.txt", 0640, 0640}, {"shared.txt", 0644, 0644},
                        {"script.sh", 0750, 0750}, {"new.txt", std::nullopt, 0600}};
  for (const Case& c : cases) {
    const std::string target = c.before ? temp.make_file(c.name, "old") : temp / c.name;
    // Set explicitly after creation, because the mask applies to newly created files but not to a
    // change of permissions.
    if (c.before) std::filesystem::permissions(target, std::filesystem::perms(*c.before));
    grant(target);
    EXPECT_EQ(run(target, "new")["bytes_written"], 3) << c.name;
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, c.after) << c.name;
    EXPECT_EQ(read(target), "new");
  }
  // The mask belongs to the whole process, so it has to be put back for the tests that follow.
  umask(saved);
  EXPECT_FALSE(temp_files_left());
}

// Partial copies that killed exports left beside the destination are removed at the next export into
// that folder; a draft whose process still runs is left alone.
TEST_F(SelectedExport, RemovesTheDraftsOfGoneWritersAndKeepsALiveOne) {
  // Must live until the export has run, since its process id is what protects the third draft.
  LiveChild live;
  // The process id stands in the draft's name. The two drafts of ended processes differ in the
  // form of their last part, and both forms have to be recognised.
  const std::string gone = ".tessaron-export-" + std::to_string(ended_process_id()) + "-0123456789abcdef.tmp";
  const std::string older = ".tessaron-export-" + std::to_string(ended_process_id()) + "-1765800000123456789.tmp";
  const std::string running = ".tessaron-export-" + std::to_string(live.pid()) + "-0123456789abcdef.tmp";
  for (const std::string& name : {gone, older, running}) temp.make_file(name, std::string(4096, 'p'));
  const std::string target = grant(temp / "report.txt");
  EXPECT_EQ(run(target, "done")["bytes_written"], 4);
  EXPECT_FALSE(std::filesystem::exists(temp / gone));
  EXPECT_FALSE(std::filesystem::exists(temp / older));
  EXPECT_TRUE(std::filesystem::exists(temp / running));
  EXPECT_EQ(read(target), "done");
}

// The destination's folder is opened with no link followed: swapped for a link after the grant was
// checked, it is refused and nothing is written where the link leads.
TEST_F(SelectedExport, AFolderSwappedForALinkAfterTheCheckIsRefused) {
  temp.make_folder("out");
  temp.make_folder("elsewhere");
  const std::string target = grant(temp / "out/report.txt");
  const std::string folder = temp / "out";
  set_beneath_hook_for_testing([&](std::string_view relative) {
    // The hook gets the path relative to the file system root, hence without its leading slash.
    // The link check limits the swap to one time; a second pass would move the link itself.
    if (relative != folder.substr(1) || std::filesystem::is_symlink(folder)) return;
    std::filesystem::rename(folder, temp / "out-before");
    std::filesystem::create_directory_symlink(temp / "elsewhere", folder);
  });
  const Json refused = run(target, "x");
  // The hook refers to local variables of this test, so it must be gone before they are.
  set_beneath_hook_for_testing(nullptr);
  EXPECT_EQ(refused, "error: Unable to open the export folder: Path \"" + folder + "\" contains a symbolic link");
  EXPECT_TRUE(std::filesystem::is_empty(temp / "elsewhere"));
  // The draft was not started in the real folder either: the refusal comes before anything is
  // written.
  EXPECT_TRUE(std::filesystem::is_empty(temp / "out-before"));
}

TEST_F(SelectedExport, AnEmptyBucketStopsTheCallFirst) {
  // The bucket is emptied as of now, so no waiting time has built up that could refill it before
  // the call.
  const std::string target = grant(temp / "a.txt");
  (void)probe.state.limiter.with([](auto& map) { map["main"] = TokenBucket{0.0, std::chrono::steady_clock::now()}; });
  EXPECT_EQ(run(target, "x"), "error: Rate limit exceeded for local file operations. Please slow down.");
  EXPECT_FALSE(std::filesystem::exists(target));
  // The grant was recorded but not handed to the window, so the rate limit is checked before
  // grants are taken.
  EXPECT_FALSE(probe.has_grants("main"));
}

}  // namespace
}  // namespace tessaron
