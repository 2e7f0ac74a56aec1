/*
 * Detects lack of space from an error number, from a failure's wording or from the file system's
 * own figures, and words the refusal.
 */
#include "common/full_disk.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "common/os_error.h"

namespace tessaron {

bool is_out_of_space_error(int error_number) { return error_number == ENOSPC || error_number == EDQUOT; }

bool names_out_of_space(std::string_view failure_text) {
  // The same two errors as in is_out_of_space_error; the lists must stay in step.
  for (const int error_number : {ENOSPC, EDQUOT}) {
    if (failure_text.find(os_error_text(error_number)) != std::string_view::npos) return true;
  }
  return false;
}

bool file_system_full(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return false;
  // With 4096-byte units, 255 available give 1044480 bytes and count as full; 256 reach the margin
  // and do not.
  const auto available = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
  return available < kFullDiskMarginBytes;
}

std::string full_disk_text(const std::string& folder) {
  return "The disk that holds " + folder + " is full: free some space on it, then try again";
}

}  // namespace tessaron
