#include "common/text_room.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tessaron {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void reserve_text_room(std::string& text, std::size_t capacity) {
  if (text.capacity() >= capacity) return;
  text.reserve(capacity);
  if (text.capacity() < kHugePage) return;
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  // From the first whole page past the bytes already written to the last whole page of the room.
  const std::uintptr_t from = (begin + text.size() + page) & ~(page - 1);
  const std::uintptr_t to = (begin + text.capacity()) & ~(page - 1);
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace tessaron
