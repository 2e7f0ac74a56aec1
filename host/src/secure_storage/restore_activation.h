// Taking over a restore that the restore command staged and marked, at the next open of the workspace.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/storage_error.h"
#include "common/workspace_files.h"

namespace tessaron {

// When the marker exists: verifies the restore copy with the key, keeps the current database (checkpointed
// and closed first, its companions moved with it) as the pre-restore copy, makes the restore copy the
// database and verifies it. Any failure puts the old database back and leaves the marker; a marker without
// its restore copy is recovery required.
Status<StorageError> activate_scheduled_restore(const std::filesystem::path& database, std::string_view key);

}  // namespace tessaron
