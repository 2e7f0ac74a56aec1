// The lookaside of a connection: slots of one buffer, allocated once, from which the engine takes the
// small allocations of its statements instead of calling the allocator.
#pragma once

#include <string>

#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron::db {

// Gives the connection `slots` slots of `slot_size` bytes. Only while none of its statements is prepared
// (right after open); fails with the engine's text otherwise.
Status<std::string> set_lookaside(Connection& connection, int slot_size, int slots);

}  // namespace tessaron::db
