/*
 * Implements path handling in two kinds: purely textual work on names split at "/", and queries
 * that ask the file system through realpath and stat. Equality, containment and the remainder
 * below a folder all rest on path_components, so they agree on what a name is. They resolve
 * neither links nor dots, so callers that need the real location must canonicalize first. The
 * display functions produce text for people, which may differ from the path's bytes.
 */
#include "workspace_access/workspace_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/utf8.h"

namespace tessaron {

namespace {

constexpr std::size_t kMaximumPathBytes = 4096;

}  // namespace

PathComponents path_components(std::string_view path) {
  PathComponents result;
  result.rooted = !path.empty() && path.front() == '/';
  std::size_t start = 0;
  // For "/a//b/" the passes find an empty piece, "a", an empty piece, "b" and a last empty piece,
  // leaving the names "a" and "b". The step past the end stops the loop, also for an empty path.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) result.names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

Result<std::string, std::string> validate_path_input(std::string_view text) {
  std::string slashed(text);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  const std::vector<std::string> names = path_components(slashed).names;
  // The substring searches also refuse names that only touch dots to a separator, such as "a../b";
  // the search among the names is what catches a bare "..", which has no separator.
  if (slashed.find("../") != std::string::npos || slashed.find("/..") != std::string::npos ||
      std::find(names.begin(), names.end(), "..") != names.end()) {
    return fail(std::string(kPathTraversal));
  }
  if (text.find('\0') != std::string_view::npos) return fail(std::string(kPathNullBytes));
  if (text.size() > kMaximumPathBytes) return fail(std::string(kPathTooLong));
  // A relative path would be resolved against the host's working folder, which the page knows nothing of.
  if (text.empty() || text.front() != '/') return fail(std::string(kPathNotAbsolute));
  return std::string(text);
}

Result<std::string, std::string> canonicalize_path(const std::string& path) {
  // realpath would read only up to the null byte and resolve a different, shorter path.
  if (path.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  // Given a null buffer, realpath allocates the result with malloc, hence the free after copying.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return fail(os_error_text(errno));
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool path_exists(const std::string& path) {
  struct stat info;
  // Any stat failure counts as absent, including a dangling link or a folder above that may not be
  // searched.
  return path.find('\0') == std::string::npos && stat(path.c_str(), &info) == 0;
}

bool is_existing_directory(const std::string& path) {
  struct stat info;
  return path.find('\0') == std::string::npos && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool paths_equal(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const PathComponents left = path_components(a);
  const PathComponents right = path_components(b);
  return left.rooted == right.rooted && left.names == right.names;
}

// Comparing whole names keeps "/work2" outside "/work", which a text prefix test would admit. The
// root has no names, so it contains every rooted path.
bool path_is_inside(std::string_view path, std::string_view folder) {
  const PathComponents inner = path_components(path);
  const PathComponents outer = path_components(folder);
  if (inner.rooted != outer.rooted || outer.names.size() > inner.names.size()) return false;
  for (std::size_t i = 0; i < outer.names.size(); ++i) {
    if (inner.names[i] != outer.names[i]) return false;
  }
  return true;
}

// Containment is not checked here; only the count of the folder's names is used. "/w/a/b" below
// "/w" skips one name and gives "a/b".
std::string path_below(std::string_view path, std::string_view folder) {
  const PathComponents inner = path_components(path);
  const std::size_t skipped = path_components(folder).names.size();
  std::string below;
  for (std::size_t i = skipped; i < inner.names.size(); ++i) {
    if (!below.empty()) below += '/';
    below += inner.names[i];
  }
  return below;
}

std::string path_text(std::string_view path) { return utf8_lossy(path); }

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
