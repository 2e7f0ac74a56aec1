// Live and peak bytes of the heap, counted by replacing the global allocation functions of the program.
// Include it in exactly one file of a benchmark program. Allocations that bypass operator new (the
// database engine's malloc) are not counted here.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace heap {
inline std::atomic<long long> live{0};
inline std::atomic<long long> peak{0};

inline void count(long long delta) {
  const long long now = live.fetch_add(delta, std::memory_order_relaxed) + delta;
  long long seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

// Starts a new peak from what is live now.
inline void reset_peak() { peak.store(live.load()); }
}  // namespace heap

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  heap::count(static_cast<long long>(malloc_usable_size(p)));
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heap::count(-static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
