// Reads the metadata of a folder's items on a few helper threads, since a large listing spends most of
// its time waiting on one stat call after another.
#pragma once

#include <vector>

#include "commands/files/workspace_walker.h"

namespace tessaron {

// Fills the metadata of every item from its name, relative to the open folder; the items keep their order.
void read_metadata_of_items(int folder_fd, std::vector<WalkItem>& items);

// Reads one item's metadata without following a link; marks the item as an error when it cannot be read.
void read_item_metadata(int folder_fd, const char* name, WalkItem& item);

}  // namespace tessaron
