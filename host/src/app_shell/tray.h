// The tray icon's menu and what its menu items and clicks do to the main window.
#pragma once

#include <string>
#include <vector>

#include "process/framework.h"

namespace tessaron {

std::vector<TrayMenuItem> tray_menu();

void on_tray_menu_event(Framework& framework, const std::string& item_id);
void on_tray_icon_event(Framework& framework, const TrayIconEvent& event);

}  // namespace tessaron
