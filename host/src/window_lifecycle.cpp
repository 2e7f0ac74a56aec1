/*
 * The window event handler ignores whatever event it is given.
 */
#include "lib.h"

namespace tessaron {

void on_window_event(Framework&, const std::string&, WindowEvent&) {}

}  // namespace tessaron
