// The file routines of the custody store: the private staging copy with its size limit and the display text
// of a database outcome (a file's SHA-256 is common/file_sha256.h, the folder flush after a rename
// workspace_access/draft_beneath.h). Files are handled through descriptors that the caller opened (a source
// opened once, folders resolved beneath the workspace by workspace_access/stored_paths.h), never by a name
// that could change between two uses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <vector>

#include "common/file_sha256.h"
#include "common/result.h"
#include "common/unique_fd.h"
#include "workspace_access/draft_beneath.h"  // sync_directory

namespace tessaron {

// The block in which files are read, hashed and copied.
inline constexpr std::size_t kCustodyBlockBytes = 131072;
// The largest document the custody store takes: 2 GiB.
inline constexpr std::uint64_t kCustodySizeLimit = 2147483648ULL;

inline constexpr const char* kCustodyLimitExceeded = "Document exceeds the 2 GiB custody limit";

struct StagedCopy {
  std::string source_hash;  // 64 lowercase hexadecimal digits
  std::uint64_t size_bytes = 0;
};

// Copies the source (from its start) into a new file `name` of the staging folder, hashing the bytes as they
// pass, and flushes the copy to disk. More than `limit` bytes read fails before the block is hashed or
// written. `copied` hears the running count after each block. The staging file is never removed here.
// Failures: "Unable to create private staging file: ", "Unable to read import source: ", "Unable to write
// staging file: ", "Unable to sync staging file: " + cause, or the limit's text.
Result<StagedCopy, std::string> create_private_staging_file(int source_fd, int staging_folder_fd,
                                                            const std::string& name,
                                                            std::uint64_t limit = kCustodySizeLimit,
                                                            const std::function<void(std::uint64_t)>& copied = {});

// The same copy left open and not yet flushed, for a caller that flushes several copies together
// (flush_side_by_side) before anything names them as staged. The flush's failure text is then
// "Unable to sync staging file: " + cause as above.
struct UnflushedCopy {
  StagedCopy copy;
  UniqueFd file;
};
Result<UnflushedCopy, std::string> copy_into_staging(int source_fd, int staging_folder_fd, const std::string& name,
                                                     std::uint64_t limit = kCustodySizeLimit,
                                                     const std::function<void(std::uint64_t)>& copied = {});


// Flushes every descriptor (files or folders) to disk, several at once on helper threads: the file system
// then writes them in shared commits instead of one after another. Answers each flush's error, 0 for done,
// in the order of the descriptors.
std::vector<int> flush_side_by_side(const std::vector<int>& fds);

}  // namespace tessaron
