// The process-wide managed state that commands take as "state", and the authorizer that shares its registry.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "common/guarded_map.h"

namespace tessaron {

struct WorkspaceConnection;  // the cached encrypted database connection of a (window, workspace) pair

// Window label to the canonical path of the workspace folder approved for that window.
using AuthorizationRegistry = GuardedMap<std::map<std::string, std::string>>;
// (window label, canonical workspace path) to the shared connection.
using ConnectionCache = GuardedMap<std::map<std::pair<std::string, std::string>, std::shared_ptr<WorkspaceConnection>>>;
// Window label, or "__native_picker__", to the set of granted paths.
using PickerGrants = GuardedMap<std::map<std::string, std::set<std::string>>>;

struct TokenBucket {
  double tokens = 0;
  std::chrono::steady_clock::time_point last_refill{};
};
using FileOperationLimiter = GuardedMap<std::map<std::string, TokenBucket>>;

inline constexpr const char* kNativePickerKey = "__native_picker__";

std::shared_ptr<AuthorizationRegistry> make_authorization_registry();

struct NativeState {
  explicit NativeState(std::shared_ptr<AuthorizationRegistry> registry);

  std::shared_ptr<AuthorizationRegistry> authorizations;
  ConnectionCache connections;
  PickerGrants picker_grants;
  FileOperationLimiter limiter;
};

struct WorkspaceAuthorizer {
  std::shared_ptr<AuthorizationRegistry> registry;
};

}  // namespace tessaron
