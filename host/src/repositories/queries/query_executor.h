// The repository's read path: one decoded query on the locked workspace connection, answered with the
// JSON text of its items and the revision of its scope, written straight from the statements' rows.
// Queries open no transaction and write nothing; their statements come from the connection's statement
// cache. A missing single record is NOT_FOUND with its name; every other failure, of a statement, a
// column or a row, is the persistence error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "repositories/queries/repository_query.h"
#include "repositories/repository_types.h"

namespace tessaron::repositories {

// The matter's revision when a matter id is given, else the workspace's; a scope without a row is 0.
RepositoryResult<std::int64_t> read_query_scope_revision(db::Connection& connection,
                                                         const std::optional<std::string>& matter_id);

// The answer's JSON text: {"items", "revision"} for a list, {"data", "revision"} for one record, and the
// members of the artefact and graph queries, every object's members in ascending byte order of their names.
RepositoryResult<std::string> run_repository_query(db::Connection& connection, const RepositoryQuery& query);

}  // namespace tessaron::repositories
