// The walk below an entered root: folders are listed ahead of the visitor, in walk order, and the metadata
// of their items is read on the helper threads while the visitor goes through the items one by one. At
// most 10 folders are open at once (a folder stays open until its items' metadata is read), and listing
// ahead pauses once 8,192 listed items wait for the visitor.
#pragma once

#include <functional>
#include <string>

#include "commands/files/workspace_walker.h"

namespace tessaron {

// Reports everything below the root folder open at root_fd (whose items are at depth 1) in walk order;
// false when visit stopped it. Each folder is opened beneath root_fd.
bool walk_below(int root_fd, const WalkItem& root, const std::function<bool(const WalkItem&)>& visit);

}  // namespace tessaron
