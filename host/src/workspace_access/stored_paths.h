// The checked resolver of the workspace-relative paths that the database stores (custody paths, trash
// paths, staging paths). A stored text is never joined to the workspace folder by name: it must be relative,
// free of empty, "." and ".." components and of null bytes, and lie inside one store of the workspace; it is
// then walked from the workspace folder's descriptor without following a link (workspace_access/beneath.h),
// so a stored absolute or linked path can neither read, move nor delete a file elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace tessaron {

// The store a stored path must lie in.
enum class CustodyStore { documents, trash };

// Whether the folders above the item are made when missing.
enum class MissingFolders { refuse, create };

// The item a stored path names: its folder, opened beneath the workspace, and its own name in it.
struct StoredLocation {
  UniqueFd folder;
  std::string name;
};

// Whether the text keeps the rules above for the store (nothing is looked at on disk).
bool is_stored_path(std::string_view stored, CustodyStore store);

// Failures: "Stored path \"x\" is not a relative path inside .tessaron/documents" for a text that breaks the
// rules above, else the resolver's own texts ("Path \".tessaron/documents/ab\" contains a symbolic link").
Result<StoredLocation, std::string> resolve_stored_path(int workspace_fd, std::string_view stored, CustodyStore store,
                                                        MissingFolders missing);

}  // namespace tessaron
