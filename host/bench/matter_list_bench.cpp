// matterList over 10,000 matters through the read door (execute_repository_query, which answers the JSON
// text), against the same SELECT stepped with the SQLite C API reading every column, on the same encrypted
// file and connection, warm (its statement cache too, as the application leaves it), interleaved in the same
// run (goal: ratio at most 1.5). Prints the medians of seven rounds.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "common/json_reader.h"
#include "repositories/queries/query_commands.h"

namespace {

using namespace tessaron;
using Clock = std::chrono::steady_clock;

constexpr int kMatters = 10000;

// The door's statement, as the query catalogue writes it.
constexpr const char* kMatterListSql =
    "SELECT m.id, r.revision, m.name, m.client_id, COALESCE(m.client_name, ''), COALESCE(m.court, ''), "
    "COALESCE(m.case_number, ''), COALESCE(m.category, ''), m.status, COALESCE(m.outcome, 'None'), "
    "COALESCE(m.opposing_counsel, ''), COALESCE(m.judge_notes, ''), m.created_at, m.updated_at "
    "FROM matters m JOIN domain_revisions r ON r.scope_type = 'matter' AND r.scope_id = m.id "
    "ORDER BY m.updated_at DESC, m.id";

struct Workspace : bench::BenchWorkspace {
  Workspace() {
    on_connection([](db::Connection& c) {
      const bool filled =
          c.execute_batch(
               "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10000) "
               "INSERT INTO matters (id, name, client_name, court, case_number, category, status, "
               "opposing_counsel, created_at, updated_at) SELECT printf('matter-%05d', x), 'Matter ' || x, "
               "'Client ' || (x % 97), 'High Court', 'HC/' || x, 'Civil', 'Active', 'Counsel ' || (x % 13), "
               "'2026-01-01 10:00:00', printf('2026-02-%02d 10:%02d:00', 1 + x % 28, x % 60) FROM n;"
               "INSERT INTO domain_revisions (scope_type, scope_id, revision) "
               "SELECT 'matter', id, 3 FROM matters;")
              .ok();
      if (!filled) throw std::runtime_error("could not fill the workspace");
    });
  }
};

double door_seconds(Workspace& w, const Json& args, std::size_t& bytes) {
  const auto start = Clock::now();
  const CommandReply reply = repositories::execute_repository_query(
      w.state, w.store, "main", CommandArgs(repositories::kExecuteRepositoryQuery, args));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string text = reply.text ? *reply.text : reply.value.dump();
  auto answer = read_json(text);
  if (!reply.ok || !answer || answer.value()["items"].size() != kMatters) {
    throw std::runtime_error("the door answered " + text.substr(0, 200));
  }
  bytes = text.size();
  return seconds;
}

// Every column of every row, as text or integer, through the C API.
double raw_seconds(Workspace& w) {
  double seconds = 0;
  w.on_connection([&](db::Connection& c) {
    const auto start = Clock::now();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(c.handle(), kMatterListSql, -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error("prepare failed");
    }
    int rows = 0;
    std::size_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      ++rows;
      for (int i = 0; i < 14; ++i) {
        if (sqlite3_column_type(statement, i) == SQLITE_INTEGER) {
          sum += static_cast<std::size_t>(sqlite3_column_int64(statement, i));
        } else {
          const unsigned char* text = sqlite3_column_text(statement, i);
          sum += static_cast<std::size_t>(sqlite3_column_bytes(statement, i)) + (text ? text[0] : 0);
        }
      }
    }
    sqlite3_finalize(statement);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (rows != kMatters || sum == 0) throw std::runtime_error("the raw query read too few rows");
  });
  return seconds;
}

}  // namespace

int main() {
  Workspace workspace;
  Json args = Json::object();
  args["workspacePath"] = workspace.folder;
  args["envelope"] = Json{{"version", 1}, {"query", {{"type", "matterList"}}}};
  std::size_t bytes = 0;
  // The connection as the application leaves it: its statement cache warm.
  workspace.on_connection([](db::Connection& c) { bench::warm_statement_cache(c); });
  (void)door_seconds(workspace, args, bytes);  // warm the cache and the statement
  (void)raw_seconds(workspace);
  std::vector<double> doors, raws, ratios;
  for (int round = 0; round < 7; ++round) {
    const double door = door_seconds(workspace, args, bytes);
    const double raw = raw_seconds(workspace);
    doors.push_back(door);
    raws.push_back(raw);
    ratios.push_back(door / raw);
  }
  std::printf("matterList of %d matters (%zu bytes of JSON): door %.2f ms, raw C API %.2f ms, ratio %.2f "
              "(goal: at most 1.5)\n",
              kMatters, bytes, bench::median(doors) * 1e3, bench::median(raws) * 1e3, bench::median(ratios));
  return 0;
}
