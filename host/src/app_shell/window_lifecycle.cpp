#include "app_shell/window_lifecycle.h"
#include "process/logging.h"
#include "native_state.h"
#include "workspace_security.h"

namespace tessaron {

void on_window_event(Framework& framework, const std::string& window_label, WindowEvent& event) {
  switch (event.kind) {
    case WindowEventKind::CloseRequested:
      // Closing only hides the window; the tray shows it again. Without a visible tray icon nothing
      // could bring a hidden window back, so the window is minimised instead.
      if (event.prevent_close != nullptr) *event.prevent_close = true;
      if (framework.tray_visible()) {
        framework.hide_window(window_label);
      } else {
        framework.minimize(window_label);
      }
      break;
    case WindowEventKind::Destroyed: {
      NativeState& state = framework.managed_state().get<NativeState>();
      Status<std::string> revoked = revoke_window_state(state, window_label);
      if (!revoked) log_warn("app_lib", "Unable to revoke destroyed window state: " + revoked.error());
      break;
    }
    default:
      break;
  }
}

}  // namespace tessaron
