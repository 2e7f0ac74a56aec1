// One numbered step of the workspace schema: either a fixed list of single SQL statements, or a procedure
// of its own that runs on the connection inside the migration transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron::db::migrations {

using MigrationProcedure = std::function<Status<std::string>(Connection& connection, std::string_view workspace_uuid)>;

struct MigrationStep {
  std::int64_t version = 0;
  // Each text is exactly one statement; run in order.
  std::vector<std::string_view> statements;
  // Set only for the steps that are routines rather than statement lists.
  MigrationProcedure procedure;
  // A step that drops and recreates tables that others reference: the runner turns foreign-key
  // enforcement off around a transaction that holds one (and checks every key before committing).
  bool rebuilds_tables = false;
};

// Versions 1 to 12: the original tables, in ascending order.
std::vector<MigrationStep> migrations_v01_v12();

}  // namespace tessaron::db::migrations
