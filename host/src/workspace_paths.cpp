/*
 * Screens, resolves, compares and formats path texts. Comparison and containment work on names
 * split at "/" and never look at the disk, while canonicalize_path and the two existence tests ask
 * the system. For display, path_text first makes the bytes valid UTF-8 with a decoder check of its
 * own, and quoted_path then escapes the result. No state is kept between calls.
 */
#include "workspace_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessaron {

namespace {

constexpr std::size_t kMaximumPathBytes = 4096;

// The names are views into the text that was split, so that text must outlive this value; the
// callers here use it only while their arguments live.
struct Components {
  bool rooted = false;
  std::vector<std::string_view> names;
};

Components split_components(std::string_view path) {
  Components result;
  result.rooted = !path.empty() && path.front() == '/';
  std::size_t start = 0;
  // Reaching start == size gives one more, empty piece, which is dropped; "a/" therefore yields
  // just "a", and repeated separators vanish the same way.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) result.names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// Length of the well-formed UTF-8 sequence at the start of bytes, or 0.
std::size_t utf8_sequence_length(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds apply to the second byte only and are narrowed for certain leads: E0 and F0 raise
  // the lower one to refuse overlong forms, ED lowers the upper one, and F4 lowers it to stop at
  // U+10FFFF. Leads C0 and C1 could only start overlong forms and fall through to 0.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed; this test must come before the reads
  // of the later bytes.
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

Result<std::string, std::string> validate_path_input(std::string_view text) {
  std::string slashed(text);
  // Backslashes become slashes only in this copy, so "a\..\b" is refused as "a/../b" is, while an
  // accepted text is returned with its backslashes intact.
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  if (slashed.find("../") != std::string::npos || slashed.find("/..") != std::string::npos) {
    return fail(std::string("Path traversal detected: '..' sequences are not allowed"));
  }
  if (text.find('\0') != std::string_view::npos) return fail(std::string("Path contains null bytes"));
  // The limit counts bytes, not characters, and a text of exactly 4096 bytes passes.
  if (text.size() > kMaximumPathBytes) return fail(std::string("Path exceeds maximum length"));
  return std::string(text);
}

Result<std::string, std::string> canonicalize_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  char* resolved = realpath(path.c_str(), nullptr);
  // errno is read straight after the failed call, before another library call can change it.
  if (resolved == nullptr) return fail(os_error_text(errno));
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool path_exists(const std::string& path) {
  struct stat info;
  return path.find('\0') == std::string::npos && stat(path.c_str(), &info) == 0;
}

bool is_existing_directory(const std::string& path) {
  struct stat info;
  return path.find('\0') == std::string::npos && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool paths_equal(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Splitting makes "/a/b/" and "/a//b" equal, but "a/b" differs from "/a/b" through the rooted
  // flag.
  const Components left = split_components(a);
  const Components right = split_components(b);
  return left.rooted == right.rooted && left.names == right.names;
}

bool path_is_inside(std::string_view path, std::string_view folder) {
  const Components inner = split_components(path);
  const Components outer = split_components(folder);
  // A folder with more names than the path cannot contain it; the length test also keeps the index
  // below within the path's names.
  if (inner.rooted != outer.rooted || outer.names.size() > inner.names.size()) return false;
  for (std::size_t i = 0; i < outer.names.size(); ++i) {
    if (inner.names[i] != outer.names[i]) return false;
  }
  return true;
}

std::string path_text(std::string_view path) {
  std::string text;
  text.reserve(path.size());
  while (!path.empty()) {
    const std::size_t length = utf8_sequence_length(path);
    // A malformed sequence costs one byte at a time, so decoding resumes at the next possible
    // lead. The bytes E2 82 41 give two U+FFFD and then "A".
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      path.remove_prefix(1);
    } else {
      text.append(path.substr(0, length));
      path.remove_prefix(length);
    }
  }
  return text;
}

std::string quoted_path(std::string_view path) {
  std::string quoted = "\"";
  for (const char c : path_text(path)) {
    switch (c) {
      case '\\': quoted += "\\\\"; break;
      case '"': quoted += "\\\""; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        // Only ASCII control characters without a short escape arrive here to be written as hex;
        // the unsigned cast keeps UTF-8 bytes from 0x80 up out of this branch and copied as they
        // are.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          quoted += escaped;
        } else {
          quoted += c;
        }
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace tessaron
