/*
 * Turns named permissions into a table of plug-in commands and answers from it whether a call may
 * go ahead. The manifests say what each permission name covers, the capability lists the names
 * granted to the main window, and resolve_capability expands those names into grants keyed by
 * plug-in and command. For a call, check_command_grant looks up the key, denials first, and
 * returns the matching grants, from which scope_of_call gathers the scope values. Those grants are
 * pointers into the table, so the table must outlive them and stay unchanged meanwhile.
 */
#include "config/capability_grants.h"

#include <algorithm>

namespace tessaron {

namespace {

// Only permission names get dashes; the command itself keeps its underscores. "os_type" is thus
// allowed by "allow-os-type" but looked up as "os_type".
std::string dashed(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// A manifest whose permissions come in allow/deny pairs of one command each, named after the command.
PermissionManifest paired_manifest(const std::vector<std::string>& commands, const std::vector<std::string>& defaults) {
  PermissionManifest manifest;
  for (const std::string& command : commands) {
    // The braces fill name, allow, deny and scope in that order, so the deny twin below differs by
    // having its command in the third place.
    manifest.permissions.push_back({"allow-" + dashed(command), {command}, {}, {}});
    manifest.permissions.push_back({"deny-" + dashed(command), {}, {command}, {}});
  }
  for (const std::string& command : defaults) manifest.default_members.push_back("allow-" + dashed(command));
  return manifest;
}

// Commands that a manifest's default set allows, then the ones it knows beyond it.
PermissionManifest defaults_and_more(const std::vector<std::string>& defaults, const std::vector<std::string>& more) {
  // The defaults must be in the full list too, since the default set only names permissions, and
  // expand fails on a name without a permission behind it.
  std::vector<std::string> all = defaults;
  all.insert(all.end(), more.begin(), more.end());
  return paired_manifest(all, defaults);
}

const PermissionManifest* find_manifest(const ManifestMap& manifests, const std::string& key) {
  auto it = manifests.find(key);
  return it == manifests.end() ? nullptr : &it->second;
}

// Commands reached, each with the manifest it was reached in.
struct Gathered {
  std::vector<std::pair<std::string, std::string>> allow;
  std::vector<std::pair<std::string, std::string>> deny;
  // One scope for the whole entry: whatever its permissions contribute is pooled and applies to
  // every command the entry reaches.
  ScopeValues scope;
};

// Resolves one name depth first, trying the default set, then the named sets, then the single
// permissions, and appends what it reaches to out. A failure can leave out partly filled, so the
// caller has to discard it.
Status<std::string> expand(const ManifestMap& manifests, const std::string& manifest_key, const std::string& name,
                           Gathered& out, int depth) {
  // Ends a set that contains itself, directly or through others, with an error instead of endless
  // recursion. "core:default" needs only depth 2: itself, "core:window:default", then the single
  // permission.
  if (depth > 32) return fail("permission sets nest too deeply at " + manifest_key + ":" + name);
  const PermissionManifest* manifest = find_manifest(manifests, manifest_key);
  if (manifest == nullptr) return fail("unknown permission manifest " + manifest_key);

  auto expand_member = [&](const std::string& member) -> Status<std::string> {
    // Splits at the last colon because manifest keys may hold one: "core:window:default" means
    // "default" in "core:window". A member without a colon belongs to the current manifest.
    const std::size_t colon = member.rfind(':');
    if (colon == std::string::npos) return expand(manifests, manifest_key, member, out, depth + 1);
    return expand(manifests, member.substr(0, colon), member.substr(colon + 1), out, depth + 1);
  };

  // An empty default set succeeds and grants nothing, as "fs:default" would.
  if (name == "default") {
    for (const std::string& member : manifest->default_members) {
      if (Status<std::string> s = expand_member(member); !s) return s;
    }
    return ok_unit();
  }
  for (const PermissionSet& set : manifest->sets) {
    if (set.name != name) continue;
    for (const std::string& member : set.members) {
      if (Status<std::string> s = expand_member(member); !s) return s;
    }
    return ok_unit();
  }
  for (const Permission& permission : manifest->permissions) {
    if (permission.name != name) continue;
    for (const std::string& command : permission.allow) out.allow.emplace_back(manifest_key, command);
    for (const std::string& command : permission.deny) out.deny.emplace_back(manifest_key, command);
    out.scope.allow.insert(out.scope.allow.end(), permission.scope.allow.begin(), permission.scope.allow.end());
    out.scope.deny.insert(out.scope.deny.end(), permission.scope.deny.begin(), permission.scope.deny.end());
    return ok_unit();
  }
  return fail("unknown permission " + manifest_key + ":" + name);
}

// "core:window" names the built-in plug-in "window"; other manifest keys are the plug-in's name.
std::string plugin_name(const std::string& manifest_key) {
  const std::string core = "core:";
  return manifest_key.compare(0, core.size(), core) == 0 ? manifest_key.substr(core.size()) : manifest_key;
}

// Labels are compared whole; no wildcard is expanded.
bool matches_any(const std::vector<std::string>& patterns, const std::string& label) {
  return std::find(patterns.begin(), patterns.end(), label) != patterns.end();
}

// Either label is enough, but the context must agree as well: a local grant serves only local
// pages, and a remote grant only those that are not.
bool grant_matches(const CommandGrant& grant, const CallOrigin& origin) {
  const bool label = matches_any(grant.windows, origin.window_label) || matches_any(grant.webviews, origin.webview_label);
  const bool context = (grant.context == ExecutionContext::Local) == origin.local;
  return label && context;
}

}  // namespace

ManifestMap plugin_manifests() {
  ManifestMap m;
  // Holds no permissions of its own, only references to the defaults of the other core manifests.
  // They are plain names until expand follows them, so it does not matter that those manifests are
  // filled in later.
  m["core"].default_members = {"core:path:default", "core:event:default",     "core:window:default",
                               "core:webview:default", "core:app:default",   "core:image:default",
                               "core:resources:default", "core:menu:default", "core:tray:default"};
  m["core:app"] = defaults_and_more(
      {"version", "name", "framework_version", "identifier", "bundle_type", "supports_multiple_windows",
       "register_listener", "remove_listener"},
      {"app_show", "app_hide", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
       "set_app_theme", "set_dock_visibility"});
  m["core:event"] = defaults_and_more({"listen", "unlisten", "emit", "emit_to"}, {});
  m["core:image"] = defaults_and_more({"new", "from_bytes", "from_path", "rgba", "size"}, {});
  m["core:menu"] = defaults_and_more(
      {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
       "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
       "text", "set_text", "is_enabled", "set_enabled", "set_accelerator", "is_checked", "set_checked", "set_icon"},
      {});
  m["core:path"] = defaults_and_more(
      {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}, {});
  m["core:resources"] = defaults_and_more({"close"}, {});
  m["core:tray"] = defaults_and_more(
      {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
       "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"},
      {});
  m["core:webview"] = defaults_and_more(
      {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
      {"create_webview", "create_webview_window", "print", "webview_close", "set_webview_zoom",
       "clear_all_browsing_data"});
  // The defaults are mostly queries; commands such as close, minimize or set_size come second and
  // need a permission of their own in the capability.
  m["core:window"] = defaults_and_more(
      {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
       "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
       "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
       "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
       "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"},
      {"close", "maximize", "minimize", "unmaximize", "create", "destroy", "show", "hide", "center", "set_title",
       "set_size", "set_position", "set_focus", "set_fullscreen", "set_decorations", "set_always_on_top",
       "set_icon", "start_dragging", "start_resize_dragging", "toggle_maximize", "unminimize",
       "request_user_attention"});
  // With no defaults, each clipboard command has to be granted by name.
  m["clipboard-manager"] = defaults_and_more(
      {}, {"write_text", "read_text", "write_html", "clear", "read_image", "write_image"});
  m["deep-link"] = defaults_and_more({"get_current"}, {"is_registered", "register", "unregister"});
  PermissionManifest dialog;
  // Built by hand because names and commands differ here: ask, confirm and message all reach the
  // command "message". Denying any one of them would therefore deny all three.
  for (auto [name, command] : std::vector<std::pair<std::string, std::string>>{
           {"ask", "message"}, {"confirm", "message"}, {"message", "message"}, {"open", "open"}, {"save", "save"}}) {
    dialog.permissions.push_back({"allow-" + name, {command}, {}, {}});
    dialog.permissions.push_back({"deny-" + name, {}, {command}, {}});
  }
  dialog.default_members = {"allow-message", "allow-save", "allow-open"};
  m["dialog"] = dialog;
  m["fs"] = defaults_and_more({}, {"read_file", "write_file", "read_dir", "remove", "rename", "exists"});
  m["http"] = defaults_and_more({"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}, {});
  m["log"] = defaults_and_more({"log"}, {});
  m["notification"] = defaults_and_more(
      {"is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
       "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show", "batch",
       "list_channels", "delete_channel", "create_channel", "permission_state"},
      {});
  m["os"] = defaults_and_more({"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"},
                              {"hostname"});
  m["process"] = defaults_and_more({"exit", "restart"}, {});
  m["shell"] = defaults_and_more({"open"}, {"execute", "spawn", "kill", "stdin_write"});
  m["updater"] = defaults_and_more({"check", "download", "install", "download_and_install"}, {});
  return m;
}

// Each identifier must be found in plugin_manifests; one unknown name makes resolve_capability
// fail, and generate_context then throws.
Capability main_window_capability(std::vector<Json> http_allow_list) {
  Capability capability;
  capability.windows = {"main"};
  capability.local = true;
  for (const char* id :
       {"core:default", "core:window:allow-close", "core:window:allow-maximize", "core:window:allow-minimize",
        "core:window:allow-unmaximize", "clipboard-manager:allow-write-text", "dialog:default", "dialog:allow-open",
        "dialog:allow-save", "dialog:allow-message", "dialog:allow-ask", "http:default"}) {
    capability.permissions.push_back({id, {}});
  }
  // Stands apart from the lists because it carries the URL allow-list. "http:default" above
  // already allows fetch without a scope, so fetch ends up with two grants, and scope_of_call
  // takes the list from this one.
  capability.permissions.push_back({"http:allow-fetch", {std::move(http_allow_list), {}}});
  for (const char* id :
       {"notification:default", "notification:allow-is-permission-granted", "notification:allow-request-permission",
        "notification:allow-notify", "os:default", "os:allow-os-type", "process:default", "process:allow-exit",
        "process:allow-restart", "shell:default", "shell:allow-open", "updater:default"}) {
    capability.permissions.push_back({id, {}});
  }
  return capability;
}

// Handles the entries one by one and gives up on the first that fails, so a partly resolved table
// is never returned.
Result<GrantTable, std::string> resolve_capability(const Capability& capability, const ManifestMap& manifests) {
  GrantTable table;
  // Numbers start at 1 and advance only for entries that have scope values.
  int next_scope = 1;
  for (const CapabilityEntry& entry : capability.permissions) {
    const std::size_t colon = entry.identifier.rfind(':');
    if (colon == std::string::npos) return fail("a permission identifier needs a manifest key: " + entry.identifier);
    const std::string manifest_key = entry.identifier.substr(0, colon);
    Gathered gathered;
    // The entry's own values come first; expand appends those of the permissions after them.
    gathered.scope = entry.scope;
    if (Status<std::string> s = expand(manifests, manifest_key, entry.identifier.substr(colon + 1), gathered, 0); !s) {
      return fail(s.error());
    }
    // The web-view labels stay empty, so these grants match by window label alone.
    CommandGrant grant;
    grant.context = capability.local ? ExecutionContext::Local : ExecutionContext::Remote;
    grant.windows = capability.windows;
    if (!gathered.scope.allow.empty() || !gathered.scope.deny.empty()) {
      grant.scope = next_scope;
      table.scopes[next_scope++] = gathered.scope;
    }
    // Builds the key that calls are looked up by: "close" reached in "core:window" becomes
    // "plugin:window|close".
    auto key = [](const std::pair<std::string, std::string>& reached) {
      return "plugin:" + plugin_name(reached.first) + "|" + reached.second;
    };
    // Repeats are kept: "dialog:default", "dialog:allow-message" and "dialog:allow-ask" each add a
    // grant for "plugin:dialog|message".
    for (const auto& reached : gathered.allow) table.allowed[key(reached)].push_back(grant);
    for (const auto& reached : gathered.deny) table.denied[key(reached)].push_back(grant);
  }
  return table;
}

std::string acl_refusal_text(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

Result<std::vector<const CommandGrant*>, std::string> check_command_grant(const GrantTable& table,
                                                                          std::string_view key,
                                                                          const CallOrigin& origin) {
  const std::string name(key);
  // Denials are looked at first, so a single matching one refuses the call however many grants
  // allow it.
  if (auto denied = table.denied.find(name); denied != table.denied.end()) {
    for (const CommandGrant& grant : denied->second) {
      if (grant_matches(grant, origin)) return fail(acl_refusal_text(key));
    }
  }
  std::vector<const CommandGrant*> matching;
  if (auto allowed = table.allowed.find(name); allowed != table.allowed.end()) {
    for (const CommandGrant& grant : allowed->second) {
      if (grant_matches(grant, origin)) matching.push_back(&grant);
    }
  }
  // A command nobody granted and one granted only to another window or context get the same text
  // as a denied one, so the caller cannot tell the cases apart.
  if (matching.empty()) return fail(acl_refusal_text(key));
  return matching;
}

// A grant without a scope adds nothing and does not widen the others. Values are joined in the
// order of the grants, with repeats kept; an empty result means that no grant contributed any.
ScopeValues scope_of_call(const GrantTable& table, const std::vector<const CommandGrant*>& grants) {
  ScopeValues joined;
  for (const CommandGrant* grant : grants) {
    if (!grant->scope) continue;
    auto it = table.scopes.find(*grant->scope);
    if (it == table.scopes.end()) continue;
    joined.allow.insert(joined.allow.end(), it->second.allow.begin(), it->second.allow.end());
    joined.deny.insert(joined.deny.end(), it->second.deny.begin(), it->second.deny.end());
  }
  return joined;
}

}  // namespace tessaron
