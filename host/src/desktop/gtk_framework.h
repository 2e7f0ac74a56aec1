// The desktop web-view framework on GTK 3 and WebKitGTK. This header is free of GTK so that the entry
// point can create the framework without including the toolkit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "process/framework.h"

namespace tessaron::desktop {

struct LaunchOptions {
  bool automation = false;  // let WebDriver drive the main window (test and development builds only)
  std::vector<std::string> arguments;  // every argument after the program's name
  std::string executable;              // the running executable's absolute path
};

LaunchOptions parse_launch_options(int argc, char** argv);

std::unique_ptr<Framework> make_gtk_framework(const LaunchOptions& options);

}  // namespace tessaron::desktop
