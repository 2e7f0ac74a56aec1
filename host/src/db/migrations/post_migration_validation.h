// The check of the whole database that follows the migration transaction of an open that has just
// converted a plaintext database: the integrity check, then the foreign-key check. The conversion's own
// code (secure_storage/encryption_migration.h) decides when it runs and clears its leftovers after it.
#pragma once

#include <string>

#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron::db::migrations {

// The connection is the keyed workspace connection, after its migrations.
Status<std::string> validate_after_migrations(Connection& connection);

}  // namespace tessaron::db::migrations
