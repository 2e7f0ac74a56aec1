// Reads a small file that must be a plain file of its own: not a folder, not a symbolic link, nothing
// that could block a read (a FIFO, a device), and not larger than a limit, checked before and while
// reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The failure as one line about the file that `what` names ("recovery-key file"):
//   no_metadata, inspect  "Unable to inspect <what>: " + the system's description
//   not_plain             not_plain_text
//   read                  "Unable to read <what>: " + the system's description
// A caller for which a missing file is an answer handles no_metadata before it asks.
std::string plain_file_failure_text(const PlainFileFailure& failure, std::string_view what,
                                    std::string_view not_plain_text);

}  // namespace tessaron
