// A NativeState with one entry in each of its maps for the windows "main" and "other", as the
// workspace approval and window revocation tests need them.
#pragma once

#include <chrono>
#include <string>

#include "native_state.h"
#include "workspace_access/workspace_paths.h"

namespace tessaron::testing_support {

struct WindowStateProbe {
  NativeState state{make_authorization_registry()};

  // A cached connection for (label, folder), a grant for the label, a dialog grant and a bucket.
  void populate(const std::string& label, const std::string& folder) {
    (void)state.connections.with([&](auto& map) { map[{label, path_text(folder)}] = nullptr; });
    (void)state.picker_grants.with([&](auto& map) {
      map[label].insert(folder + "/used-by-" + label);
      map[kNativePickerKey].insert(folder + "/waiting");
    });
    (void)state.limiter.with([&](auto& map) { map[label] = TokenBucket{42.0, std::chrono::steady_clock::now()}; });
  }

  bool has_connection(const std::string& label, const std::string& folder) {
    return state.connections.with([&](auto& map) { return map.count({label, path_text(folder)}) != 0; }).value();
  }
  bool has_grants(const std::string& label) {
    return state.picker_grants.with([&](auto& map) { return map.count(label) != 0; }).value();
  }
  bool has_bucket(const std::string& label) {
    return state.limiter.with([&](auto& map) { return map.count(label) != 0; }).value();
  }
  std::string approved(const std::string& label) {
    return state.authorizations
        ->with([&](auto& map) { return map.count(label) ? map.at(label) : std::string("<none>"); })
        .value();
  }
};

}  // namespace tessaron::testing_support
