// What the engine counted for the statements of a connection: the sorts and the steps of full scans of the
// statements it keeps prepared, since they were prepared (a statement walks an index instead of sorting or
// reading a whole table), and the statements started while a counter watches (work that grows with rows
// rather than with statements).
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <utility>

#include "db/sqlite.h"

namespace tessaron::testing_support {

struct StatementSteps {
  int statements = 0;   // how many prepared statements hold the text
  int sorts = 0;        // their sort operations
  int scan_steps = 0;   // their steps through full table scans
};

// The counters of every statement of the connection whose SQL text holds `part`.
inline StatementSteps statement_steps(db::Connection& connection, std::string_view part) {
  StatementSteps steps;
  for (sqlite3_stmt* s = sqlite3_next_stmt(connection.handle(), nullptr); s; s = sqlite3_next_stmt(connection.handle(), s)) {
    const char* sql = sqlite3_sql(s);
    if (sql == nullptr || std::string_view(sql).find(part) == std::string_view::npos) continue;
    ++steps.statements;
    steps.sorts += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_SORT, 0);
    steps.scan_steps += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
  }
  return steps;
}

// Counts the statements whose SQL text holds `part` that the connection starts from the counter's
// construction to its destruction, triggers' own statements not included. Only one counter may watch a
// connection at a time.
class StatementStarts {
 public:
  StatementStarts(db::Connection& connection, std::string part) : handle_(connection.handle()), part_(std::move(part)) {
    sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &StatementStarts::on_trace, this);
  }
  ~StatementStarts() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
  StatementStarts(const StatementStarts&) = delete;
  StatementStarts& operator=(const StatementStarts&) = delete;

  int count() const { return count_; }

 private:
  static int on_trace(unsigned, void* self, void*, void* text) {
    // A trigger's statements are traced as comments ("-- ...").
    auto* counter = static_cast<StatementStarts*>(self);
    const std::string_view sql = text ? static_cast<const char*>(text) : "";
    if (sql.substr(0, 2) != "--" && sql.find(counter->part_) != std::string_view::npos) ++counter->count_;
    return 0;
  }

  sqlite3* handle_;
  std::string part_;
  int count_ = 0;
};

}  // namespace tessaron::testing_support
