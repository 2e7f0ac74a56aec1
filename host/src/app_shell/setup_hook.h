// The setup hook of the start routine: picker grants from the file-system scope, the tray, the deep-link
// schemes, the sign-in callback thread and the log file.
#pragma once

#include <string>

#include "process/framework.h"

namespace tessaron {

// Called once when the event loop starts.
Status<std::string> setup_app(Framework& framework);

}  // namespace tessaron
