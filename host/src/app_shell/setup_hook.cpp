#include "app_shell/setup_hook.h"
#include "process/logging.h"
#include "native_state.h"
#include "workspace_access/picker_grants.h"
#include "secure_storage/auth_callback_server.h"
#include "secure_storage/provider_keys.h"
#include "secure_storage/secret_service_store.h"
#include "app_shell/tray.h"

namespace tessaron {

Status<std::string> setup_app(Framework& framework) {
  // 1. Every path picked in a native dialog becomes a picker grant.
  framework.subscribe_fs_scope([&framework](const FsScopeEvent& event) {
    if (!event.allowed) return;
    NativeState& state = framework.managed_state().get<NativeState>();
    (void)record_native_picker_grant(state.picker_grants, event.path);
  });

  // 2. The tray icon and its menu.
  TraySettings tray;
  tray.menu = tray_menu();
  tray.menu_on_left_click = false;
  tray.on_menu_event = [&framework](const std::string& id) { on_tray_menu_event(framework, id); };
  tray.on_icon_event = [&framework](const TrayIconEvent& event) { on_tray_icon_event(framework, event); };
  if (Status<std::string> created = framework.create_tray(std::move(tray)); !created) return created;

  // 3. Deep-link schemes; a failed registration does not stop start-up.
  (void)framework.register_deep_link_schemes();

  // 4. The loopback sign-in callback server lives on a thread of its own.
  framework.start_detached_thread([&framework] { serve_auth_callback(framework); });

  // 5. Requests of the page to a model provider carry the user's own key from the credential store.
  set_request_credential_attacher(provider_key_attacher(system_credential_store()));

  // 6 and 7. Logging to a file, and the updater.
  if (Status<std::string> logging = framework.add_plugin("log"); !logging) return logging;
  if (Status<std::string> updater = framework.add_plugin("updater"); !updater) return updater;
  return ok_unit();
}

}  // namespace tessaron
