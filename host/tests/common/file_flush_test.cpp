#include "common/file_flush.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "support/temp_folder.h"

namespace tessaron {
namespace {

TEST(FileFlush, GivesTheFlushOutcomeOfAnOpenFileAndTheErrorOfAClosedOne) {
  testing_support::TempFolder folder;
  const int fd = ::open((folder / "copy").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "kept", 4), 4);
  EXPECT_EQ(flush_beside(fd).get(), 0);
  ::close(fd);
  EXPECT_EQ(flush_beside(fd).get(), EBADF);
}

}  // namespace
}  // namespace tessaron
