// Room for a large text, taken at once before it is written.
#pragma once

#include <cstddef>
#include <string>

namespace tessaron {

// Reserves room for at least `capacity` bytes in the text. A text of many megabytes written into fresh
// memory pays a page fault for every 4 KiB page it first touches; room of 2 MiB or more is offered to the
// kernel for huge pages, which fill the same memory with a fault per 2 MiB. Only memory the text does not
// yet use is advised.
void reserve_text_room(std::string& text, std::size_t capacity);

}  // namespace tessaron
