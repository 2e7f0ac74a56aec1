// Writes a whole file so that readers see either the old contents or the new, never a part: a temp file
// beside the target is written, flushed to disk and renamed into place. The temp file is a draft of the
// target's own kind (common/draft_files.h): the drafts that killed writers left are removed first.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessaron {

// mode is the new file's permission bits. The failure names the step and the system's error text.
Status<std::string> write_file_atomically(const std::string& path, std::string_view contents, unsigned mode = 0600);

// Writes the whole text to the descriptor, going on after interruptions and short writes: 0, or the error
// number of the write that failed.
int write_all(int fd, std::string_view text);

// Renames an item without ever replacing one that holds the new name: 0, or the error number (EEXIST
// when the name is taken). File systems without that rename get a hard link and an unlink of the old name,
// which fails the same way on a taken name. Names are relative to their folders' descriptors (AT_FDCWD
// for the working folder), so the path form takes absolute paths.
int rename_no_replace(int from_folder, const std::string& from, int to_folder, const std::string& to);
int rename_no_replace(const std::string& from, const std::string& to);

}  // namespace tessaron
