/*
 * Default thread and exit behaviour for Framework implementations that do not override them.
 */
#include "process/framework.h"

#include <cstdlib>
#include <thread>

namespace tessaron {

void Framework::start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

void Framework::exit_process(int code) { std::exit(code); }

}  // namespace tessaron
