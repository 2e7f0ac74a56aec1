// The start routine of the host process.
#pragma once

#include <functional>
#include <memory>

#include "process/framework.h"

namespace tessaron {

struct ApplicationContext;
struct AssetTable;

using ContextBuilder = std::function<std::unique_ptr<ApplicationContext>(AssetTable)>;

// Creates the managed state, configures the framework, builds the application context on a thread
// with an 8 MiB stack, builds the application and runs the event loop. Does not return.
[[noreturn]] void run(Framework& framework);
[[noreturn]] void run(Framework& framework, const ContextBuilder& build_context);

}  // namespace tessaron
