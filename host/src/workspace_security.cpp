/*
 * Decides which folder each window may work in and clears what hangs on that decision. Approval
 * stores one canonical folder per window label in the registry; the authorize functions resolve
 * the requested path and test it against that entry. When the folder changes or the window's state
 * is revoked, the registry is updated first, and then the cached connection, the picker grants and
 * the limiter bucket are removed. Each shared map is reached through its own with() call, whose
 * failure is passed on to the caller.
 */
#include "workspace_security.h"

#include <optional>

#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace {

// Removes the connection of the window's former folder, then its grants and bucket.
Status<std::string> revoke_former_folder(NativeState& state, const std::string& window_label,
                                         const std::optional<std::string>& former_folder) {
  // A window that had no approved folder has no cache key to build, but its grants and bucket are
  // still cleared.
  if (former_folder) {
    Status<std::string> cleared = clear_connection_cache(state.connections, window_label, *former_folder);
    if (!cleared) return cleared;
  }
  return clear_picker_grants(state, window_label);
}

}  // namespace

// Links are resolved before the folder test, so the registry receives the final path and a link to
// a folder is accepted as its target.
Result<std::string, std::string> resolve_workspace_directory(const std::string& path) {
  auto canonical = canonicalize_path(path);
  if (!canonical) return fail("Unable to resolve workspace path: " + canonical.error());
  if (!is_existing_directory(canonical.value())) return fail(std::string("Approved workspace must be a directory"));
  return std::move(canonical).value();
}

Result<std::string, std::string> authorize_workspace_path(AuthorizationRegistry& registry,
                                                          const std::string& window_label,
                                                          const std::string& requested) {
  auto canonical = resolve_workspace_directory(requested);
  if (!canonical) return canonical;
  // The result has two layers: whether the registry could be reached, and whether the folder
  // matches. A window without an entry and one with another folder both end in the same refusal.
  auto approved = registry.with([&](auto& map) {
    const auto it = map.find(window_label);
    return it != map.end() && paths_equal(it->second, canonical.value());
  });
  if (!approved) return fail(std::move(approved).error());
  if (!approved.value()) return fail(std::string(kWorkspaceNotApproved));
  return canonical;
}

Result<std::string, std::string> approve_workspace_for_window(NativeState& state, const std::string& window_label,
                                                              const std::string& path) {
  auto canonical = resolve_workspace_directory(path);
  if (!canonical) return canonical;
  // Reading the former folder and storing the new one in a single call keeps the pair consistent;
  // the former value is copied out before the assignment overwrites it.
  auto replaced = state.authorizations->with([&](auto& map) {
    std::optional<std::string> former;
    const auto it = map.find(window_label);
    if (it != map.end()) former = it->second;
    map[window_label] = canonical.value();
    return former;
  });
  if (!replaced) return fail(std::move(replaced).error());
  // Approving the same folder again keeps the window's connection, grants and bucket; only a real
  // change revokes them.
  if (replaced.value() && !paths_equal(*replaced.value(), canonical.value())) {
    Status<std::string> revoked = revoke_former_folder(state, window_label, replaced.value());
    if (!revoked) return fail(std::move(revoked).error());
  }
  return canonical;
}

// The parameter path_text hides the function of that name inside this body.
Result<ScanAuthorization, std::string> authorize_scan_path(NativeState& state, const std::string& window_label,
                                                           const std::string& path_text) {
  auto validated = validate_path_input(path_text);
  if (!validated) return fail(std::move(validated).error());
  // Containment is judged on the resolved path, so a link inside the workspace that leads
  // elsewhere is refused. It also means the path must already exist.
  auto canonical = canonicalize_path(validated.value());
  if (!canonical) return fail("Unable to resolve path: " + canonical.error());
  // The folder is copied out of the map, so the checks below do not depend on the entry staying
  // there.
  auto entry = state.authorizations->with([&](auto& map) {
    const auto it = map.find(window_label);
    return it == map.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  });
  if (!entry) return fail(std::move(entry).error());
  if (!entry.value()) return fail(std::string(kWorkspaceNotApproved));
  if (!path_is_inside(canonical.value(), *entry.value())) {
    return fail(std::string("Path is outside the active workspace"));
  }
  return ScanAuthorization{std::move(canonical).value(), *std::move(entry).value()};
}

Status<std::string> clear_connection_cache(ConnectionCache& cache, const std::string& window_label,
                                           const std::string& workspace_path) {
  // The cache key holds the UTF-8 display text, not the raw bytes, so the path has to be converted
  // the same way to find the entry.
  const std::string key_path = path_text(workspace_path);
  return cache.with([&](auto& map) { map.erase({window_label, key_path}); });
}

Status<std::string> clear_picker_grants(NativeState& state, const std::string& window_label) {
  Status<std::string> grants = state.picker_grants.with([&](auto& map) {
    // Dialog grants that no window has claimed wait under this shared key; a window carrying that
    // label must not wipe them.
    if (window_label != kNativePickerKey) map.erase(window_label);
  });
  if (!grants) return grants;
  return state.limiter.with([&](auto& buckets) { buckets.erase(window_label); });
}

Status<std::string> revoke_window_state(NativeState& state, const std::string& window_label) {
  // Taking the entry out first means authorization already fails for this window while the
  // remaining state is being cleared. The folder is moved out before the erase because the cache
  // removal still needs it.
  auto removed = state.authorizations->with([&](auto& map) {
    std::optional<std::string> folder;
    const auto it = map.find(window_label);
    if (it != map.end()) {
      folder = std::move(it->second);
      map.erase(it);
    }
    return folder;
  });
  if (!removed) return fail(std::move(removed).error());
  return revoke_former_folder(state, window_label, removed.value());
}

}  // namespace tessaron
