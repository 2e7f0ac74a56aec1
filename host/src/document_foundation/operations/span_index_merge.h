// The span index's segments merged in steps of their own. Every write to the index adds a segment; the
// index's automatic merge, which ran inside the INSERT of a batch of spans on the window's connection, is off
// in its stored configuration, because a merge of large segments writes a common term's whole posting list
// (one entry for each of millions of spans) in one go. The span store asks for these steps after each of its
// batches instead, on a connection that is not the window's (WorkspaceConnection::upkeep). Each step is a
// transaction of its own that writes about the pages asked for (more when one term's list is longer: the
// engine ends a step only between two terms) and merges a level of the index once it holds four segments, as
// the automatic merge did. A step that fails or is cut off leaves the index as it was; a search reads every
// segment, merged or not, alike.
#pragma once

#include <string>

#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron {

// One step of about `pages` pages; true when it merged something (a next step may find more), false when no
// level of the index needs merging.
Result<bool, std::string> merge_span_index_step(db::Connection& connection, int pages);

}  // namespace tessaron
