// A value read through the engine's own interface, for tests that work on a bare handle.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace tessaron::testing_support {

// The first column of the first row of a fixed statement as text; "" when there is no row or it is null.
inline std::string query_text(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::string out;
  if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  return out;
}

}  // namespace tessaron::testing_support
