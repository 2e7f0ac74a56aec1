#include "db/locked_heap.h"

#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tessaron::db {

namespace {

#ifdef TESSARON_SANITIZE
// Under the sanitizers every allocation goes to the system allocator, where they can watch it.
constexpr std::size_t kPoolBytes = 0;
#else
// Reserved, not committed: a page of it is taken from the system when the engine first touches it, and then
// stays with the engine. Enough for the page caches, lookaside and statements of a few connections; the rest
// of a large sort or export goes to the system allocator.
constexpr std::size_t kPoolBytes = std::size_t{64} << 20;
#endif
// The pool hands out power-of-two blocks of at least this many bytes.
constexpr int kSmallestBlock = 32;
// Each block of the system allocator carries its size in front of what the engine sees.
constexpr std::size_t kSizeHeader = 16;
// A page of the page cache is a database page with the engine's headers, a little over 4 KiB: the pool's
// power of two would give it 8 KiB, twice what it holds. Blocks of that range come from slots of one size,
// in a region of their own, reserved like the pool and locked as it is touched.
constexpr int kSlotSmallest = 4097;
constexpr std::size_t kSlotBytes = 4096 + 512;
#ifdef TESSARON_SANITIZE
constexpr std::size_t kSlotRegionBytes = 0;
#else
constexpr std::size_t kSlotRegionBytes = std::size_t{96} << 20;
#endif

struct Slots {
  char* region = nullptr;
  std::size_t region_bytes = 0;
  std::size_t handed = 0;     // bytes of the region handed out at least once, from its start
  void* free_list = nullptr;  // freed slots, each holding the next at its start
  std::mutex mutex;
};

Slots slots;

bool in_slots(const void* p) {
  const auto* at = static_cast<const char*>(p);
  return slots.region != nullptr && at >= slots.region && at < slots.region + slots.region_bytes;
}

bool slot_sized(int bytes) { return slots.region != nullptr && bytes >= kSlotSmallest && bytes <= int{kSlotBytes}; }

void* slot_malloc() {
  const std::lock_guard<std::mutex> guard(slots.mutex);
  if (slots.free_list != nullptr) {
    void* p = slots.free_list;
    std::memcpy(&slots.free_list, p, sizeof slots.free_list);
    return p;
  }
  if (slots.handed + kSlotBytes > slots.region_bytes) return nullptr;
  void* p = slots.region + slots.handed;
  slots.handed += kSlotBytes;
  return p;
}

void slot_free(void* p) {
  const std::lock_guard<std::mutex> guard(slots.mutex);
  std::memcpy(p, &slots.free_list, sizeof slots.free_list);
  slots.free_list = p;
}

struct Heap {
  char* pool = nullptr;
  std::size_t pool_bytes = 0;
  std::size_t locked_bytes = 0;
  int largest_block = 0;  // no request above it fits the pool
  bool installed = false;
  sqlite3_mem_methods pool_methods{};  // the engine's own power-of-two allocator over the pool
};

Heap heap;

bool in_pool(const void* p) {
  const auto* at = static_cast<const char*>(p);
  return heap.pool != nullptr && at >= heap.pool && at < heap.pool + heap.pool_bytes;
}

// A block of the system allocator stays locked as long as the process keeps its pages: unlocking it on free
// would unlock its pages for the other blocks that share them, and locking a locked page is cheap.
void lock_pages(const void* p, std::size_t bytes) {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(p) + bytes;
  // Beyond the process's limit of locked memory the block stays unlocked, as the cipher's own lock did.
  (void)::mlock(reinterpret_cast<const void*>(start), end - start);
}

void* system_malloc(int bytes) {
  const auto size = static_cast<std::size_t>(bytes);
  auto* block = static_cast<char*>(std::malloc(kSizeHeader + size));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  lock_pages(block, kSizeHeader + size);
  return block + kSizeHeader;
}

std::size_t system_size(const void* p) {
  std::size_t size = 0;
  std::memcpy(&size, static_cast<const char*>(p) - kSizeHeader, sizeof size);
  return size;
}

void* heap_malloc(int bytes) {
  if (slot_sized(bytes)) {
    if (void* p = slot_malloc()) return p;
  }
  if (heap.pool != nullptr && bytes <= heap.largest_block) {
    if (void* p = heap.pool_methods.xMalloc(bytes)) return p;
  }
  return system_malloc(bytes);
}

void heap_free(void* p) {
  if (p == nullptr) return;
  if (in_slots(p)) {
    slot_free(p);
    return;
  }
  if (in_pool(p)) {
    heap.pool_methods.xFree(p);
    return;
  }
  std::free(static_cast<char*>(p) - kSizeHeader);
}

int heap_size(void* p) {
  if (p == nullptr) return 0;
  if (in_slots(p)) return int{kSlotBytes};
  if (in_pool(p)) return heap.pool_methods.xSize(p);
  return static_cast<int>(system_size(p));
}

// A block that grows moves, between the pool and the system allocator too; what it leaves is wiped.
void* heap_realloc(void* p, int bytes) {
  if (p == nullptr) return heap_malloc(bytes);
  const int held = heap_size(p);
  if (bytes <= held) return p;
  void* moved = heap_malloc(bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, p, static_cast<std::size_t>(held));
  std::memset(p, 0, static_cast<std::size_t>(held));
  heap_free(p);
  return moved;
}

// The pool's power of two where the pool can take the request at all; the system allocator's eight bytes
// otherwise, so that a large block is not doubled.
int heap_roundup(int bytes) {
  if (slot_sized(bytes)) return int{kSlotBytes};
  if (heap.pool != nullptr && bytes <= heap.largest_block) return heap.pool_methods.xRoundup(bytes);
  return (bytes + 7) & ~7;
}

int heap_init(void*) {
  if (heap.pool == nullptr) return SQLITE_OK;
  return heap.pool_methods.xInit(heap.pool_methods.pAppData);
}

void heap_shutdown(void*) {
  if (heap.pool != nullptr) heap.pool_methods.xShutdown(heap.pool_methods.pAppData);
}

// Locks the pool's pages as they are first touched: all of it, or as much of its start as the process's
// limit of locked memory leaves room for (half of it, so that other locks still fit).
std::size_t lock_on_touch(char* pool, std::size_t bytes) {
  if (::mlock2(pool, bytes, MLOCK_ONFAULT) == 0) return bytes;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t part = (static_cast<std::size_t>(limit.rlim_cur) / 2) & ~(page - 1);
  if (part == 0 || part >= bytes) return 0;
  return ::mlock2(pool, part, MLOCK_ONFAULT) == 0 ? part : 0;
}

// Takes the pool, or leaves every request to the system allocator when it cannot be had.
void take_pool() {
  if (kPoolBytes == 0) return;
  void* mapped =
      ::mmap(nullptr, kPoolBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return;
  auto* pool = static_cast<char*>(mapped);
  sqlite3_mem_methods methods{};
  if (sqlite3_config(SQLITE_CONFIG_HEAP, pool, static_cast<int>(kPoolBytes), kSmallestBlock) != SQLITE_OK ||
      sqlite3_config(SQLITE_CONFIG_GETMALLOC, &methods) != SQLITE_OK) {
    (void)::munmap(mapped, kPoolBytes);
    return;
  }
  heap.pool_methods = methods;
  // The allocator keeps one control byte for every block of the smallest size, and hands out powers of two.
  const std::size_t smallest_blocks = kPoolBytes / (kSmallestBlock + 1);
  std::size_t largest = kSmallestBlock;
  while (largest * 2 <= smallest_blocks * kSmallestBlock) largest *= 2;
  heap.largest_block = static_cast<int>(largest);
  heap.locked_bytes = lock_on_touch(pool, kPoolBytes);
  heap.pool = pool;
  heap.pool_bytes = kPoolBytes;
}

// Takes the region of the slots; without it those blocks come from the pool as any other.
void take_slots() {
  if (kSlotRegionBytes == 0) return;
  void* mapped = ::mmap(nullptr, kSlotRegionBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return;
  (void)lock_on_touch(static_cast<char*>(mapped), kSlotRegionBytes);
  slots.region = static_cast<char*>(mapped);
  slots.region_bytes = kSlotRegionBytes;
}

void install() {
  take_pool();
  if (heap.pool != nullptr) take_slots();
  static sqlite3_mem_methods methods = {heap_malloc, heap_free,   heap_realloc,  heap_size,
                                        heap_roundup, heap_init, heap_shutdown, nullptr};
  // Refused only when the engine already runs, with whatever allocator it started with.
  heap.installed = sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
  if (!heap.installed && heap.pool != nullptr) {
    (void)::munmap(heap.pool, heap.pool_bytes);
    heap.pool = nullptr;
    heap.pool_bytes = 0;
    heap.locked_bytes = 0;
  }
  if (!heap.installed && slots.region != nullptr) {
    (void)::munmap(slots.region, slots.region_bytes);
    slots.region = nullptr;
    slots.region_bytes = 0;
  }
  // The cipher puts its wiping around this allocator when the engine starts.
  (void)sqlite3_initialize();
}

}  // namespace

void initialize_engine() {
  static std::once_flag once;
  std::call_once(once, install);
}

LockedHeapState locked_heap_state() { return {heap.installed, heap.pool_bytes, heap.locked_bytes}; }

bool in_locked_pool(const void* p) { return in_pool(p) || in_slots(p); }

}  // namespace tessaron::db
