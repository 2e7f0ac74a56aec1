// The items of the matter list: every matter that has its revision row, the most recently changed first
// (updated_at descending, then id, both in byte order), each with its revision.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/json_sink.h"
#include "db/sqlite.h"
#include "repositories/repository_types.h"

namespace tessaron::repositories {

// Writes the array of the matters' items, each with the workspace's id; `expected_bytes`, the size the items
// are likely to take, is the room taken at once for them. A row that does not read as its item fails the
// whole list with the persistence error, as every list does.
Status<RepositoryError> write_matter_list_items(db::Connection& connection, std::string_view workspace_id,
                                                std::size_t expected_bytes, JsonSink& out);

}  // namespace tessaron::repositories
