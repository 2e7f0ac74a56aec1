// Reads a small file that must be a plain file of its own: not a folder, not a symbolic link, nothing
// that could block a read (a FIFO, a device), and not larger than a limit, checked before and while
// reading.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"

namespace tessaron {

struct PlainFileFailure {
  enum class Kind {
    no_metadata,  // the path's metadata cannot be read, links followed (it does not exist, ...)
    inspect,      // the path's own entry cannot be inspected
    not_plain,    // a folder, a link, another kind of file, or too large
    read,         // opening or reading failed
  };
  Kind kind;
  int error_number = 0;  // for no_metadata, inspect and read
};

Result<std::string, PlainFileFailure> read_plain_file(const std::string& path, std::uintmax_t max_bytes);

}  // namespace tessaron
