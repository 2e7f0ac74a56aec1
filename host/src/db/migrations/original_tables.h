// The first forms of tables that a later migration rebuilds with the same columns.
#pragma once

#include <string_view>

namespace tessaron::db::migrations {

// Each is one CREATE TABLE IF NOT EXISTS statement.
extern const std::string_view kCreateCitationsV1;
extern const std::string_view kCreateDeadlinesV1;

}  // namespace tessaron::db::migrations
