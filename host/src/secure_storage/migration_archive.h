// The encrypted copy of a workspace database taken before a migration reshapes a legacy schema:
// "ombra-matter-pre-v13-<uuid>.db" beside the database, made once per workspace and only verified after.
// The migration runner asks for it (db/migrations/runner.h) through the workspace open, which holds the key.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/storage_error.h"
#include "db/sqlite.h"

namespace tessaron {

// The connection is the workspace connection being migrated, keyed with the key; an absent key (the caller
// has none) fails with "No workspace encryption key is available", recovery required.
Status<StorageError> take_migration_archive(db::Connection& connection, std::string_view workspace_uuid,
                                           std::optional<std::string_view> key);

// Decrypts and checks the whole file with the key, then requires its workspace UUID setting to be the UUID.
Status<std::string> verify_migration_archive(const std::filesystem::path& archive, std::string_view key,
                                             std::string_view workspace_uuid);

}  // namespace tessaron
