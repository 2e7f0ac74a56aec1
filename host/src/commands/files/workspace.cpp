/*
 * Approves a workspace folder for one window and answers its path text. A folder named by the page
 * is validated, resolved to its canonical path and checked against the places a user's choice can
 * show up; the default folder skips that check because the host prepares it itself. Both ways then
 * go through approve_workspace_for_window and add the approved folder to the remembered list,
 * which is optional: without it the approval still succeeds.
 */
#include "commands/files/workspace.h"

#include "workspace_access/default_workspace.h"
#include "process/logging.h"
#include "workspace_access/picker_grants.h"
#include "workspace_access/workspace_paths.h"
#include "workspace_security.h"

namespace tessaron {

namespace {

constexpr const char* kLogTarget = "app_lib::commands::files::workspace";

// Both sides are canonical before they are compared, so a default folder that is reached through a
// link still matches. A default folder that is unknown, does not exist or cannot be resolved
// counts as no match, not as an error.
bool is_default_workspace_folder(const std::string& canonical) {
  auto folders = default_workspace_folders();
  if (!folders || !path_exists(folders.value().folder)) return false;
  auto default_canonical = canonicalize_path(folders.value().folder);
  return default_canonical && paths_equal(default_canonical.value(), canonical);
}

// A map that cannot be accessed counts as no match, so the caller goes on to its other checks.
bool is_current_folder(NativeState& state, const std::string& window_label, const std::string& canonical) {
  auto current = state.authorizations->with([&](auto& map) {
    const auto it = map.find(window_label);
    return it != map.end() && paths_equal(it->second, canonical);
  });
  return current && current.value();
}

// Whether the user, rather than the page, chose this folder.
Status<std::string> check_user_chose_folder(NativeState& state, const std::string& window_label,
                                            const std::string& canonical,
                                            const std::optional<RememberedWorkspaces>& remembered) {
  if (is_current_folder(state, window_label, canonical)) return ok_unit();
  if (is_default_workspace_folder(canonical)) return ok_unit();
  if (remembered && remembered->contains(canonical)) return ok_unit();
  // The picker's grants come last, so a folder that passes an earlier check needs no grant.
  auto picked = authorize_picker_path(state.picker_grants, window_label, canonical);
  if (picked) return ok_unit();
  // A broken grant map is recognized by its message text and passed on, so that it is not reported
  // as a folder the user did not choose.
  if (picked.error() == state.picker_grants.broken_message()) return fail(std::move(picked).error());
  return fail(std::string(kWorkspaceNotApproved));
}

void remember_approval(const std::optional<RememberedWorkspaces>& remembered, const std::string& canonical) {
  if (!remembered) return;
  // The window already holds its approval here, so a failure to store it is logged and the command
  // still succeeds.
  Status<std::string> kept = remembered->remember(canonical);
  if (!kept) log_warn(kLogTarget, "Unable to remember approved workspace directory: " + kept.error());
}

}  // namespace

Result<std::string, std::string> allow_workspace_path(NativeState& state, const std::string& window_label,
                                                      const std::string& path,
                                                      const std::optional<RememberedWorkspaces>& remembered) {
  auto validated = validate_path_input(path);
  if (!validated) return validated;
  // The checks and the approval below all work on this canonical path, not on the text the page
  // sent.
  auto canonical = canonicalize_path(validated.value());
  if (!canonical) return fail("Unable to resolve workspace path: " + canonical.error());
  if (!is_existing_directory(canonical.value())) return fail(std::string("Selected path is not a directory"));

  Status<std::string> chosen = check_user_chose_folder(state, window_label, canonical.value(), remembered);
  if (!chosen) return fail(std::move(chosen).error());

  auto approved = approve_workspace_for_window(state, window_label, canonical.value());
  if (!approved) return approved;
  remember_approval(remembered, approved.value());
  log_info(kLogTarget, "[Tessaron] Authorized workspace directory for this session: " + quoted_path(approved.value()));
  return path_text(approved.value());
}

Result<std::string, std::string> get_default_workspace(NativeState& state, const std::string& window_label,
                                                       const std::optional<RememberedWorkspaces>& remembered) {
  auto folder = prepare_default_workspace();
  if (!folder) return folder;
  auto approved = approve_workspace_for_window(state, window_label, folder.value());
  if (!approved) return approved;
  remember_approval(remembered, approved.value());
  return path_text(approved.value());
}

}  // namespace tessaron
