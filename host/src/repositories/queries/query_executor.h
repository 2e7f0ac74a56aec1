// The repository's read path: one decoded query on the locked workspace connection, answered with its
// items and the revision of its scope. Queries open no transaction and write nothing; their statements
// come from the connection's statement cache. A missing single record is NOT_FOUND with its name; every
// other failure, of a statement, a column or a row, is the persistence error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "db/sqlite.h"
#include "repositories/queries/repository_query.h"
#include "repositories/repository_types.h"

namespace tessaron::repositories {

// The matter's revision when a matter id is given, else the workspace's; a scope without a row is 0.
RepositoryResult<std::int64_t> read_query_scope_revision(db::Connection& connection,
                                                         const std::optional<std::string>& matter_id);

// {"items", "revision"}.
Json revision_items_envelope(std::int64_t revision, Json items);

RepositoryResult<Json> run_repository_query(db::Connection& connection, const RepositoryQuery& query);

}  // namespace tessaron::repositories
