// Textual screening, canonical form, equality and containment of the paths that commands receive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/os_error.h"
#include "common/result.h"

namespace tessaron {

inline constexpr const char* kPathTraversal = "Path traversal detected: '..' sequences are not allowed";
inline constexpr const char* kPathNullBytes = "Path contains null bytes";
inline constexpr const char* kPathTooLong = "Path exceeds maximum length";
inline constexpr const char* kPathNotAbsolute = "Path must be absolute";

// Screens a path text from the web user interface; the checks run in order and the first failure decides:
// '..' (any component, or two dots beside a separator, with backslashes taken as separators), null bytes,
// length, then a path that does not begin at the root (the empty text included). The result is the text
// exactly as received.
Result<std::string, std::string> validate_path_input(std::string_view text);

// The final path of an existing item with every link resolved; the failure is the os error text.
Result<std::string, std::string> canonicalize_path(const std::string& path);

// Whether the item's attributes can be read, links followed.
bool path_exists(const std::string& path);
// Whether the item is an existing folder, links followed.
bool is_existing_directory(const std::string& path);

// A path split at its separators: whether it begins at the root, and its names (empty ones dropped).
struct PathComponents {
  bool rooted = false;
  std::vector<std::string> names;
};
PathComponents path_components(std::string_view path);

// Equal component sequences (root and names, byte for byte); repeated and trailing separators don't count.
bool paths_equal(std::string_view a, std::string_view b);
// Whether the folder's components lead the path's components; the folder itself counts as inside.
bool path_is_inside(std::string_view path, std::string_view folder);

// The path's names after the folder's, joined by "/" ("" for the folder itself): the path below a folder
// that path_is_inside admits it to.
std::string path_below(std::string_view path, std::string_view folder);

// The path as UTF-8 text; bytes that form no character become U+FFFD.
std::string path_text(std::string_view path);

// The path in double quotes, with backslashes, quotes and control characters escaped.
std::string quoted_path(std::string_view path);

}  // namespace tessaron
