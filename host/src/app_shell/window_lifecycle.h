// What the host does when a window is asked to close or is destroyed.
#pragma once

#include <string>

#include "process/framework.h"

namespace tessaron {

// Called for every event of every window.
void on_window_event(Framework& framework, const std::string& window_label, WindowEvent& event);

}  // namespace tessaron
