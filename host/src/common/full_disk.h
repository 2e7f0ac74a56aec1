// A full disk, named as such: whether the file system that holds a folder has run out of room, and the words
// of a refusal that it caused, naming the folder. A failure for want of space reaches the person as this text
// instead of a general one, so that they learn what to free and where.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaron {

// What a file system may have left and still count as full: less than any write of the host's needs.
inline constexpr std::uint64_t kFullDiskMarginBytes = 1024 * 1024;

// Whether the error number says that a file system takes no more bytes (from this user).
bool is_out_of_space_error(int error_number);

// Whether a failure text holds the operating system's text (common/os_error.h) of an error that
// is_out_of_space_error answers true for.
bool names_out_of_space(std::string_view failure_text);

// Whether the file system that holds the folder has less than kFullDiskMarginBytes available to this process.
// A folder that cannot be looked at counts as not full.
bool file_system_full(const std::string& folder);

// "The disk that holds <folder> is full: free some space on it, then try again"
std::string full_disk_text(const std::string& folder);

}  // namespace tessaron
