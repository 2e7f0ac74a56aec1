// The engine's memory, kept out of swap without a system call for every allocation.
//
// Workspace connections run with the cipher's memory security: every allocation of the engine is wiped when
// it is freed, and is to stay in memory, never in swap, while it lives. The cipher's own way of keeping it in
// memory (one lock and one unlock system call for every allocation, which split and merge the process's memory
// map each time) is compiled out. Instead the engine allocates from one pool whose pages are locked once, as
// they are first touched, and takes the pages of its page cache from slots of their size beside it, locked
// alike; the cipher still wipes every allocation on free. A request the pool cannot take goes
// to the system allocator and is locked and unlocked on its own, as before.
#pragma once

#include <cstddef>

namespace tessaron::db {

// Makes the pool the engine's allocator. Runs once per process, before the engine's first use; every
// connection of this layer opens after it. Code that calls the engine directly calls this first.
void initialize_engine();

struct LockedHeapState {
  bool installed = false;          // the engine allocates through this layer
  std::size_t pool_bytes = 0;      // the pool's size; 0 when every request goes to the system allocator
  std::size_t locked_bytes = 0;    // how much of the pool, from its start, is locked as it is touched
};

LockedHeapState locked_heap_state();

// Whether the engine's allocation `p` lies in the pool or its slots.
bool in_locked_pool(const void* p);

}  // namespace tessaron::db
