/*
 * Ends the process through std::exit, so static destructors and atexit handlers run.
 */
#include "framework.h"

#include <cstdlib>

namespace tessaron {

void Framework::exit_process(int code) { std::exit(code); }

}  // namespace tessaron
