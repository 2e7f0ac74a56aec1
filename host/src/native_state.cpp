/*
 * Gives the four guarded maps a message text each; the authorization registry is made apart and
 * passed in shared, so that a WorkspaceAuthorizer can hold the same one.
 */
#include "native_state.h"

namespace tessaron {

std::shared_ptr<AuthorizationRegistry> make_authorization_registry() {
  return std::make_shared<AuthorizationRegistry>("Workspace authorization registry is unavailable");
}

NativeState::NativeState(std::shared_ptr<AuthorizationRegistry> registry)
    : authorizations(std::move(registry)),
      connections(std::string("Failed to lock connection cache: ") + kBrokenLockText),
      picker_grants("Native picker grant registry is unavailable"),
      limiter("Limiter lock error") {}

}  // namespace tessaron
