/*
 * Supplies an application setup step that does nothing and reports success.
 */
#include "lib.h"

namespace tessaron {

Status<std::string> setup_app(Framework&) { return ok_unit(); }

}  // namespace tessaron
