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

}  // namespace tessaron
