/*
 * Checks on real folders that the process keeps its data, run and log folders to their owner
 * alone. Each test works inside its own TempFolder, points the environment there with ScopedEnv
 * when the folder is looked up through variables, calls the function and then reads the mode bits
 * back from disk with permissions(). Both ways in are covered: folders that have to be made, and
 * folders or files that exist already with wider modes.
 */
#include "process/application_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "process/logging.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempFolder;

// lstat looks at a link itself, not at its target. The mask 07777 keeps the setuid, setgid and
// sticky bits, so comparing with 0700u also fails on one of those. When lstat fails, the
// expectation is recorded and the zeroed struct gives 0.
unsigned permissions(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(PrivateFolder, MakesEveryMissingFolder0700AndTightensAnExistingOne) {
  TempFolder temp;
  const std::string open_folder = temp.make_folder("open");
  ::chmod(open_folder.c_str(), 0755);
  ASSERT_TRUE(make_private_folder(open_folder + "/share/com.ombra.ai.pro"));
  EXPECT_EQ(permissions(open_folder), 0755u);  // above the first missing folder nothing changes
  EXPECT_EQ(permissions(open_folder + "/share"), 0700u);
  EXPECT_EQ(permissions(open_folder + "/share/com.ombra.ai.pro"), 0700u);
  ASSERT_TRUE(make_private_folder(open_folder));
  EXPECT_EQ(permissions(open_folder), 0700u);

  // A plain file at the wanted path is an error, and its text has to name the path.
  const std::string file = temp.make_file("plain");
  Status<std::string> refused = make_private_folder(file);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find(file), std::string::npos) << refused.error();
}

TEST(PrivateFolder, TheDataFolderIsMadePrivate) {
  TempFolder temp;
  ScopedEnv data_home("XDG_DATA_HOME", temp / "data");
  Result<std::string, std::string> folder = private_application_data_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder.value(), temp / "data/com.ombra.ai.pro");
  EXPECT_EQ(permissions(temp / "data"), 0700u);
  EXPECT_EQ(permissions(folder.value()), 0700u);
}

TEST(PrivateFolder, ARunWithoutHomeGetsTheRuntimeFolderOrAFolderOfItsOwn) {
  TempFolder temp;
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv temporary("TMPDIR", temp.path());
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", temp.make_folder("run"));
    Result<std::string, std::string> folder = private_run_folder();
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(folder.value(), temp / "run/com.ombra.ai.pro");
    EXPECT_EQ(permissions(folder.value()), 0700u);
  }
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  // With neither HOME nor a runtime folder, each call makes a new folder directly under TMPDIR, so
  // two calls must not share one.
  Result<std::string, std::string> first = private_run_folder();
  Result<std::string, std::string> second = private_run_folder();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first.value(), second.value());
  for (const std::string& folder : {first.value(), second.value()}) {
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), temp.path());
    EXPECT_EQ(permissions(folder), 0700u);
  }
}

TEST(FileLog, TheFolderIsOwnerOnlyAndSoIsEveryLogFile) {
  TempFolder temp;
  const std::string folder = temp / "data/logs";
  // A file of an earlier version, readable by everyone.
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  std::ofstream(folder + "/" + kLogFileName) << "[old]\n";
  ::chmod((folder + "/" + kLogFileName).c_str(), 0644);
  ASSERT_TRUE(start_file_log(folder));
  // Both existed before the start, as 0755 and 0644, so starting the log has to tighten them and
  // not just make new ones private.
  EXPECT_EQ(permissions(folder), 0700u);
  EXPECT_EQ(permissions(folder + "/" + kLogFileName), 0600u);
  ::testing::internal::CaptureStdout();
  const std::string line(200, 'x');
  for (int i = 0; i < 600; ++i) log_info("app_lib::tests", line);  // past the limit: the file is rotated
  ::testing::internal::GetCapturedStdout();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++files;
    EXPECT_EQ(permissions(entry.path().string()), 0600u) << entry.path();
  }
  // The current file and one rotated file: 600 lines of 200 letters are at least 120,000 bytes,
  // and the loop above has checked the mode of both.
  EXPECT_EQ(files, 2);
}

}  // namespace
}  // namespace tessaron
