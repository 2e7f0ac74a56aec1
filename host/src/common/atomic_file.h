// Writes a whole file so that readers see either the old contents or the new, never a part: a temp file
// beside the target is written, flushed to disk and renamed into place.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessaron {

// mode is the new file's permission bits. The failure names the step and the system's error text.
Status<std::string> write_file_atomically(const std::string& path, std::string_view contents, unsigned mode = 0600);

}  // namespace tessaron
