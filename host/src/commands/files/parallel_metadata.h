// Item metadata, and the few helper threads that read it for the walks in progress: a large walk spends
// most of its time waiting on one stat call after another.
#pragma once

#include <memory>

#include "commands/files/workspace_walker.h"

namespace tessaron {

// Work that the helpers share with the thread that owns it. The owner also does it, so the work finishes
// whether or not a helper joins.
class SharedWork {
 public:
  virtual ~SharedWork() = default;
  // Does one small piece; false when no piece is left to take right now.
  virtual bool work_once() = 0;
};

// Helper threads that take pieces of every offered work, one work after another.
class MetadataHelpers {
 public:
  virtual ~MetadataHelpers() = default;
  virtual void offer(std::shared_ptr<SharedWork> work) = 0;
  // After this, no helper takes a new piece of the work (a piece in progress finishes).
  virtual void withdraw(const SharedWork* work) = 0;
  // New pieces were added to an offered work.
  virtual void wake() = 0;
};

// One helper fewer than the cores this process may run on, at most 7; null when it may use only one.
MetadataHelpers* metadata_helpers();

// Reads one item's metadata without following a link; marks the item as an error when it cannot be read.
// An empty name reads the folder itself.
void read_item_metadata(int folder_fd, const char* name, WalkItem& item);

}  // namespace tessaron
