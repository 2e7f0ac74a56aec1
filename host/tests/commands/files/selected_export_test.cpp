#include "commands/files/selected_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "workspace_access/picker_grants.h"
#include "support/temp_folder.h"
#include "support/workspace_state_fixture.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;
using testing_support::WindowStateProbe;

constexpr const char* kNotGranted = "Export path was not approved by the native save dialog";

class SelectedExport : public ::testing::Test {
 protected:
  std::string grant(const std::string& path) {
    EXPECT_TRUE(record_native_picker_grant(probe.state.picker_grants, path));
    return path;
  }
  Json run(const std::string& path, const std::string& contents) {
    auto result = write_selected_export(probe.state, "main", path, contents);
    return result ? result.value() : Json("error: " + result.error());
  }
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool temp_files_left() {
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
  EXPECT_EQ(run(target, over), "error: Export exceeds the 100 MiB limit");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(probe.has_grants("main"));  // the grant still waits for a window

  const Json written = run(target, std::string(kExportLimitBytes, 'x'));
  EXPECT_EQ(written["bytes_written"], kExportLimitBytes);
  EXPECT_EQ(std::filesystem::file_size(target), kExportLimitBytes);
}

TEST_F(SelectedExport, ReplacesTheDestinationWhole) {
  const std::string target = grant(temp.make_file("report.txt", "old contents"));
  const Json empty = run(target, "");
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
  EXPECT_EQ(failed, "error: Unable to finalize export: Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_FALSE(temp_files_left());
}

TEST_F(SelectedExport, RefusesWhatTheDialogDidNotGrant) {
  temp.make_folder("workspace");
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {temp / "workspace/inside.txt", std::string("error: ") + kNotGranted},
      {"", "error: Path must be absolute"},
      {"report.txt", "error: Path must be absolute"},
      {"..", "error: Path traversal detected: '..' sequences are not allowed"},
      {temp / "x/../y.txt", "error: Path traversal detected: '..' sequences are not allowed"},
      {temp / "x\\..\\y.txt", "error: Path traversal detected: '..' sequences are not allowed"},
      {temp / "y.txt" + std::string("\0.txt", 5), "error: Path contains null bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.path, "x"), c.expected) << c.path;
  // Each call took a token, refused or not.
  EXPECT_NEAR(probe.state.limiter.with([](auto& map) { return map.at("main").tokens; }).value(), 93.0, 0.5);
}

TEST_F(SelectedExport, AnEmptyBucketStopsTheCallFirst) {
  const std::string target = grant(temp / "a.txt");
  (void)probe.state.limiter.with([](auto& map) { map["main"] = TokenBucket{0.0, std::chrono::steady_clock::now()}; });
  EXPECT_EQ(run(target, "x"), "error: Rate limit exceeded for local file operations. Please slow down.");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(probe.has_grants("main"));
}

}  // namespace
}  // namespace tessaron
