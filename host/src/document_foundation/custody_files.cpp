/*
 * Copies an opened source into a new staging file while hashing it, and flushes files to disk.
 * create_private_staging_file is copy_into_staging followed by a flush and a checked close. A
 * caller with several copies can instead keep them open and pass their descriptors to
 * flush_side_by_side.
 */
#include "document_foundation/custody_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "common/side_by_side.h"
#include "common/unique_fd.h"

namespace tessaron {

namespace {

// Reads up to the buffer's size at the offset, going on after interruptions: the count, or -1 with errno.
ssize_t read_block(int fd, std::vector<char>& buffer, off_t offset) {
  for (;;) {
    // pread takes its own offset, so the descriptor's position neither matters nor moves.
    const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (count >= 0 || errno != EINTR) return count;
  }
}

// More flushes at once than this gain nothing: the device takes them in a few shared commits.
constexpr std::size_t kMostFlushThreads = 8;

int flush_once(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

Result<StagedCopy, std::string> create_private_staging_file(int source_fd, int staging_folder_fd,
                                                            const std::string& name, std::uint64_t limit,
                                                            const std::function<void(std::uint64_t)>& copied) {
  auto copy = copy_into_staging(source_fd, staging_folder_fd, name, limit, copied);
  if (!copy) return fail(std::move(copy).error());
  if (const int error = flush_once(copy.value().file.get()); error != 0) {
    return fail("Unable to sync staging file: " + os_error_text(error));
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // flush.
  if (copy.value().file.close() != 0) return fail("Unable to sync staging file: " + os_error_text(errno));
  return std::move(copy.value().copy);
}

Result<UnflushedCopy, std::string> copy_into_staging(int source_fd, int staging_folder_fd, const std::string& name,
                                                     std::uint64_t limit,
                                                     const std::function<void(std::uint64_t)>& copied) {
  // O_EXCL refuses a name that already exists, so no earlier copy is overwritten; 0600 keeps the
  // file to its owner.
  UniqueFd staging(::openat(staging_folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600));
  if (!staging.valid()) return fail("Unable to create private staging file: " + os_error_text(errno));
  std::vector<char> buffer(kCustodyBlockBytes);
  Sha256Stream hash;
  std::uint64_t total = 0;
  for (;;) {
    // The running total is also the next offset, so a short read simply continues where it ended.
    const ssize_t count = read_block(source_fd, buffer, static_cast<off_t>(total));
    if (count < 0) return fail("Unable to read import source: " + os_error_text(errno));
    if (count == 0) break;
    total += static_cast<std::uint64_t>(count);
    // Exactly the limit passes: 2147483648 bytes are 16384 full blocks of 131072, and one byte
    // more fails here.
    if (total > limit) return fail(std::string(kCustodyLimitExceeded));
    hash.update(buffer.data(), static_cast<std::size_t>(count));
    if (const int error = write_all(staging.get(), std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        error != 0) {
      return fail("Unable to write staging file: " + os_error_text(error));
    }
    if (copied) copied(total);
  }
  return UnflushedCopy{StagedCopy{sha256_finalize_hex(hash), total}, std::move(staging)};
}

std::vector<int> flush_side_by_side(const std::vector<int>& fds) {
  std::vector<int> errors(fds.size(), 0);
  // Each task writes its own slot of the presized vector, which keeps the order and needs no lock.
  run_side_by_side(fds.size(), kMostFlushThreads, [&](std::size_t i) { errors[i] = flush_once(fds[i]); });
  return errors;
}

}  // namespace tessaron
