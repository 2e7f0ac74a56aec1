#include "workspace_access/picker_grants.h"

#include <vector>

#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace {

constexpr const char* kNoExistingParent = "Selected path has no existing parent";

std::string join_components(bool rooted, const std::vector<std::string>& names, std::size_t count) {
  std::string path = rooted ? "/" : "";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) path += '/';
    path += names[i];
  }
  return path;
}

}  // namespace

Result<std::string, std::string> validate_selected_save_path(const std::string& path) {
  // The system would read the text only up to a null byte, so the rest would pass unchecked.
  if (path.find('\0') != std::string::npos) return fail(std::string(kPathNullBytes));
  // Only a path from the root has a parent the host can resolve: a relative one is never resolved
  // against the host's working folder.
  if (path.empty() || path.front() != '/') return fail(std::string(kNoExistingParent));
  if (path_exists(path)) {
    auto canonical = canonicalize_path(path);
    if (!canonical) return fail("Unable to resolve path: " + canonical.error());
    return std::move(canonical).value();
  }

  const PathComponents components = path_components(path);
  const bool rooted = components.rooted;
  const std::vector<std::string>& names = components.names;
  // Walk up: the ancestor with one component fewer each time; "/" is the last ancestor of a rooted path.
  for (std::size_t count = names.size(); count-- > 0;) {
    const std::string ancestor = join_components(rooted, names, count);
    if (ancestor.empty()) break;
    if (!path_exists(ancestor)) continue;
    auto canonical = canonicalize_path(ancestor);
    if (!canonical) return fail("Unable to resolve path parent: " + canonical.error());
    std::string resolved = std::move(canonical).value();
    for (std::size_t i = count; i < names.size(); ++i) {
      // A step that the file system would interpret cannot be appended to a name that does not exist yet.
      if (names[i] == "." || names[i] == "..") return fail(std::string("Unable to validate selected path"));
      if (resolved.back() != '/') resolved += '/';
      resolved += names[i];
    }
    return resolved;
  }
  return fail(std::string(kNoExistingParent));
}

Status<std::string> record_native_picker_grant(PickerGrants& grants, const std::string& path) {
  auto resolved = validate_selected_save_path(path);
  if (!resolved) return fail(std::move(resolved).error());
  return grants.with([&](auto& map) { map[kNativePickerKey].insert(resolved.value()); });
}

Result<std::string, std::string> authorize_picker_path(PickerGrants& grants, const std::string& window_label,
                                                       const std::string& path) {
  auto resolved = validate_selected_save_path(path);
  if (!resolved) return fail(std::move(resolved).error());
  // Resolved paths are canonical and joined with single separators, so text equality is path equality.
  auto admitted = grants.with([&](auto& map) {
    const auto own = map.find(window_label);
    const bool granted_to_window = own != map.end() && own->second.count(resolved.value()) != 0;
    bool granted_by_dialog = false;
    const auto waiting = map.find(kNativePickerKey);
    if (waiting != map.end()) granted_by_dialog = waiting->second.erase(resolved.value()) != 0;
    if (!granted_to_window && !granted_by_dialog) return false;
    map[window_label].insert(resolved.value());
    return true;
  });
  if (!admitted) return fail(std::move(admitted).error());
  if (!admitted.value()) return fail(std::string("Path was not approved by the native picker"));
  return std::move(resolved).value();
}

}  // namespace tessaron
