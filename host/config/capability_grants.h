// The capability grants of the main window: which plug-in commands ("plugin:<name>|<command>") a page may
// call, from which window and origin, and with which scope. The table is resolved once from the capability
// and the plug-ins' permission manifests and never changes while the program runs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace tessaron {

enum class ExecutionContext { Local, Remote };

struct CommandGrant {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> windows;   // window-label patterns
  std::vector<std::string> webviews;  // web-view-label patterns
  std::optional<int> scope;           // the scope number, if the grant carries one
};

struct ScopeValues {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct GrantTable {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<int, ScopeValues> scopes;
};

// A permission of a plug-in's manifest: the commands it allows or denies, and its scope.
struct Permission {
  std::string name;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  ScopeValues scope;
};

struct PermissionSet {
  std::string name;
  std::vector<std::string> members;  // names in the same manifest, or "<manifest>:<name>"
};

struct PermissionManifest {
  std::vector<std::string> default_members;  // the default set; empty when the manifest has none
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
};

// One entry of a capability: a permission identifier, with the entry's own scope values.
struct CapabilityEntry {
  std::string identifier;
  ScopeValues scope;
};

struct Capability {
  std::vector<std::string> windows;
  bool local = true;
  std::vector<CapabilityEntry> permissions;
};

using ManifestMap = std::map<std::string, PermissionManifest>;

// The manifests of the plug-ins the capability draws on.
ManifestMap plugin_manifests();

// The program's one capability; its HTTP entry carries the given URL allow-list.
Capability main_window_capability(std::vector<Json> http_allow_list);

// Resolves a capability into its grant table; fails on an identifier that no manifest knows.
Result<GrantTable, std::string> resolve_capability(const Capability& capability, const ManifestMap& manifests);

// Who calls: the window and web view labels and whether the page is one of the application's own.
struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  bool local = true;
};

// The grants that let the call go ahead, or the refusal text "Command <key> not allowed by ACL".
Result<std::vector<const CommandGrant*>, std::string> check_command_grant(const GrantTable& table,
                                                                          std::string_view key,
                                                                          const CallOrigin& origin);

// The scope of a call: the allow and deny lists of the scopes its grants name, joined.
ScopeValues scope_of_call(const GrantTable& table, const std::vector<const CommandGrant*>& grants);

std::string acl_refusal_text(std::string_view key);

}  // namespace tessaron
