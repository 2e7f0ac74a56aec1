/*
 * Defines the tray menu and turns menu choices and icon clicks into actions on the main window.
 * The ids in tray_menu must equal those compared in on_tray_menu_event.
 */
#include "app_shell/tray.h"

namespace tessaron {

namespace {

constexpr const char* kMainWindow = "main";

void reveal(Framework& framework) {
  framework.show_window(kMainWindow);
  framework.unminimize(kMainWindow);
  framework.focus(kMainWindow);
}

}  // namespace

std::vector<TrayMenuItem> tray_menu() {
  return {{"show", "Open Tessaron"}, {"hide", "Minimize to Tray"}, {"", ""}, {"quit", "Quit"}};
}

void on_tray_menu_event(Framework& framework, const std::string& item_id) {
  if (item_id == "quit") framework.exit_process(0);
  if (!framework.has_window(kMainWindow)) return;
  if (item_id == "show") {
    reveal(framework);
  } else if (item_id == "hide") {
    framework.hide_window(kMainWindow);
  }
}

void on_tray_icon_event(Framework& framework, const TrayIconEvent& event) {
  // Acts only on release of the left button, so one click does not toggle twice.
  if (event.kind != TrayIconEvent::Kind::Click || event.button != TrayIconEvent::Button::Left ||
      event.state != TrayIconEvent::State::Up) {
    return;
  }
  if (!framework.has_window(kMainWindow)) return;
  // An unknown visibility counts as hidden, so the window is shown rather than hidden.
  if (!framework.is_visible(kMainWindow).value_or(false)) {
    reveal(framework);
  } else if (framework.is_minimized(kMainWindow).value_or(false)) {
    reveal(framework);
  } else {
    framework.hide_window(kMainWindow);
  }
}

}  // namespace tessaron
