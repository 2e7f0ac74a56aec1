// The start routine of the host process.
#pragma once

#include <functional>
#include <memory>

#include "framework.h"

namespace tessaron {

struct ApplicationContext;
struct AssetTable;

using ContextBuilder = std::function<std::unique_ptr<ApplicationContext>(AssetTable)>;

// Creates the managed state, configures the framework, builds the application context on a thread
// with an 8 MiB stack, builds the application and runs the event loop. Does not return.
[[noreturn]] void run(Framework& framework);
[[noreturn]] void run(Framework& framework, const ContextBuilder& build_context);

// The setup hook, called once when the event loop starts.
Status<std::string> setup_app(Framework& framework);

// Called for every event of every window.
void on_window_event(Framework& framework, const std::string& window_label, WindowEvent& event);

}  // namespace tessaron
