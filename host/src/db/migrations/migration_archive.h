// The encrypted copy of a workspace database taken before a migration reshapes a legacy schema:
// "ombra-matter-pre-v13-<uuid>.db" beside the database, made once per workspace and only verified after.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"
#include "secure_storage/credential_store.h"

namespace tessaron::db::migrations {

Status<std::string> take_migration_archive(Connection& connection, std::string_view workspace_uuid,
                                           CredentialStore& store);

// Decrypts and checks the whole file with the key, then requires its workspace UUID setting to be the UUID.
Status<std::string> verify_migration_archive(const std::filesystem::path& archive, std::string_view key,
                                             std::string_view workspace_uuid);

}  // namespace tessaron::db::migrations
