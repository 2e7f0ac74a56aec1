// Moving, removing and restricting a database file together with its companions ("-wal", "-shm",
// "-journal", named in common/workspace_files.h) so that no companion is ever replayed into another database.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"
#include "common/workspace_files.h"

namespace tessaron {

// Whether the path's attributes can be read, links followed; any failure counts as absent.
bool database_path_exists(const std::filesystem::path& path);

// Renames a database file and whichever of its companions exist. Refuses, before moving anything, when
// the target has a companion that the source lacks (it would be replayed into the moved database). When a
// companion cannot be moved, whatever was moved goes back. The failure is the system's description.
Status<std::string> move_database_files(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a database file and its companions; a missing file is no failure.
Status<std::string> remove_database_files(const std::filesystem::path& database);

// Limits a database file and its companions to their owner (mode 0600), each opened without following a link
// and without waiting on a FIFO. A link or anything but a regular file is refused ("ombra_matter.db is a
// symbolic link", "ombra_matter.db-wal is not a regular file"); a missing file is no failure.
Status<std::string> restrict_database_files(const std::filesystem::path& database);

// Flushes a folder's entries (renames, creations) to stable storage; a failure is ignored.
void flush_folder(const std::filesystem::path& folder);

}  // namespace tessaron
