// matterList through the read door (execute_repository_query, which answers the JSON text). The door reads
// the matters and their revisions each straight through in storage order, joins them by id and sorts only
// the items' keys; its baseline is the same rows in the same order as one SELECT, the engine's own join and
// sort, stepped with the SQLite C API reading every column (goal at 100,000 matters: ratio at most 1.1).
// Beside it, the door's own two statements stepped alone, bare, reading every column (no join, no order, no
// JSON): what is left of the door is its join, its sort and its JSON. All on the same encrypted file and
// connection, warm (its statement cache too, as the application leaves it), interleaved in the same run.
// The growth is printed over the sizes of TESSARON_BENCH_MATTERS (matter counts separated by spaces or
// commas; 1,000, 10,000 and 100,000 by default): the time per 1,000 matters should stay flat. Last, the same
// rows by the engine with no sort step, bare: the matters from an index in the list's order that holds every
// column read, and each revision from an index of the revisions that holds it, both made for the comparison
// and dropped again. No matter row is read from its table, but each revision is looked up in the matters'
// order, that is at random; once the revisions' index outgrows the page cache (the engine's default of 2 MiB:
// at 100,000 matters it does) a lookup often reads and decrypts a page, and the plan costs more than the sort
// it saves.
// Prints the medians of seven rounds.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

constexpr const char* kColumns =
    "SELECT m.id, r.revision, m.name, m.client_id, COALESCE(m.client_name, ''), COALESCE(m.court, ''), "
    "COALESCE(m.case_number, ''), COALESCE(m.category, ''), m.status, COALESCE(m.outcome, 'None'), "
    "COALESCE(m.opposing_counsel, ''), COALESCE(m.judge_notes, ''), m.created_at, m.updated_at ";
// The list as one statement: the planner starts from the revisions' key, in the order of the matters' ids,
// and sorts.
const std::string kMatterListSql = std::string(kColumns) +
                                   "FROM matters m JOIN domain_revisions r ON r.scope_type = 'matter' "
                                   "AND r.scope_id = m.id ORDER BY m.updated_at DESC, m.id";
// The same rows with matters as the outer loop, which walks the comparison's index of the order, and each
// revision read from the comparison's index of the revisions (the planner would take the key's index and then
// the table).
const std::string kIndexOrderSql = std::string(kColumns) +
                                   "FROM matters m INDEXED BY bench_matters_list CROSS JOIN domain_revisions r "
                                   "INDEXED BY bench_revisions ON r.scope_type = 'matter' AND r.scope_id = m.id "
                                   "ORDER BY m.updated_at DESC, m.id";

// The door's two statements, as it writes them.
const std::string kDoorRevisionsSql =
    "SELECT scope_id, revision FROM domain_revisions NOT INDEXED WHERE scope_type = 'matter'";
const std::string kDoorMattersSql =
    "SELECT id, NULL, name, client_id, COALESCE(client_name, ''), COALESCE(court, ''), COALESCE(case_number, ''), "
    "COALESCE(category, ''), status, COALESCE(outcome, 'None'), COALESCE(opposing_counsel, ''), "
    "COALESCE(judge_notes, ''), created_at, updated_at FROM matters NOT INDEXED";

std::vector<long> sizes() {
  std::vector<long> counts;
  const char* text = std::getenv("TESSARON_BENCH_MATTERS");
  std::string list = text ? text : "1000 10000 100000";
  for (char& c : list) {
    if (c == ',') c = ' ';
  }
  char* at = list.data();
  for (;;) {
    char* end = nullptr;
    const long count = std::strtol(at, &end, 10);
    if (end == at) break;
    if (count > 0) counts.push_back(count);
    at = end;
  }
  if (counts.empty()) throw std::runtime_error("TESSARON_BENCH_MATTERS names no matter count");
  return counts;
}

struct Workspace : bench::BenchWorkspace {
  explicit Workspace(long matters) : matters(matters) {
    on_connection([matters](db::Connection& c) {
      bench::run(c, "BEGIN");
      bench::run(c,
                 "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?1) "
                 "INSERT INTO matters (id, name, client_name, court, case_number, category, status, "
                 "opposing_counsel, created_at, updated_at) SELECT printf('matter-%06d', x), 'Matter ' || x, "
                 "'Client ' || (x % 97), 'High Court', 'HC/' || x, 'Civil', 'Active', 'Counsel ' || (x % 13), "
                 "'2026-01-01 10:00:00', printf('2026-02-%02d 10:%02d:%02d', 1 + x % 28, x % 60, (x / 60) % 60) "
                 "FROM n",
                 static_cast<std::int64_t>(matters));
      bench::run(c, "INSERT INTO domain_revisions (scope_type, scope_id, revision) SELECT 'matter', id, 3 FROM matters");
      bench::run(c, "COMMIT");
    });
  }
  long matters;
};

double door_seconds(Workspace& w, const Json& args, std::size_t& bytes) {
  const auto start = Clock::now();
  const CommandReply reply = repositories::execute_repository_query(
      w.state, w.store, "main", CommandArgs(repositories::kExecuteRepositoryQuery, args));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string text = reply.text ? *reply.text : reply.value.dump();
  auto answer = read_json(text);
  if (!reply.ok || !answer || answer.value()["items"].size() != static_cast<std::size_t>(w.matters)) {
    throw std::runtime_error("the door answered " + text.substr(0, 200));
  }
  bytes = text.size();
  return seconds;
}

// Every column of every row of each statement, as text or integer, through the C API; `rows`, the rows
// the statements should give together.
double raw_seconds(Workspace& w, const std::vector<std::string>& sqls, long expected_rows) {
  double seconds = 0;
  w.on_connection([&](db::Connection& c) {
    const auto start = Clock::now();
    long rows = 0;
    std::size_t sum = 0;
    for (const std::string& sql : sqls) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(c.handle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error("prepare failed");
      }
      const int columns = sqlite3_column_count(statement);
      while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        for (int i = 0; i < columns; ++i) {
          if (sqlite3_column_type(statement, i) == SQLITE_INTEGER) {
            sum += static_cast<std::size_t>(sqlite3_column_int64(statement, i));
          } else {
            const unsigned char* text = sqlite3_column_text(statement, i);
            sum += static_cast<std::size_t>(sqlite3_column_bytes(statement, i)) + (text ? text[0] : 0);
          }
        }
      }
      sqlite3_finalize(statement);
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (rows != expected_rows || sum == 0) throw std::runtime_error("the raw query read too few rows");
  });
  return seconds;
}

// Whether the statement's plan has a sort step of its own (a temporary B-tree for the ORDER BY).
bool sorts(Workspace& w, const std::string& sql) {
  bool sorted = false;
  w.on_connection([&](db::Connection& c) {
    auto plan = c.prepare("EXPLAIN QUERY PLAN " + sql);
    if (!plan) throw std::runtime_error(plan.error());
    for (auto row = plan.value().step(); row && row.value(); row = plan.value().step()) {
      if (plan.value().column_text(3).find("TEMP B-TREE") != std::string::npos) sorted = true;
    }
  });
  return sorted;
}

}  // namespace

int main() {
  try {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int missed = 0;
    bool measured = false;
    for (const long matters : sizes()) {
      Workspace workspace(matters);
      Json args = Json::object();
      args["workspacePath"] = workspace.folder;
      args["envelope"] = Json{{"version", 1}, {"query", {{"type", "matterList"}}}};
      std::size_t bytes = 0;
      // The connection as the application leaves it: its statement cache warm.
      workspace.on_connection([](db::Connection& c) { bench::warm_statement_cache(c); });
      (void)door_seconds(workspace, args, bytes);  // warm the cache and the statement
      const std::vector<std::string> joined{kMatterListSql};
      const std::vector<std::string> scans{kDoorRevisionsSql, kDoorMattersSql};
      (void)raw_seconds(workspace, joined, matters);
      (void)raw_seconds(workspace, scans, 2 * matters);
      std::vector<double> doors, raws, ratios, scanned, scan_ratios;
      for (int round = 0; round < 7; ++round) {
        const double door = door_seconds(workspace, args, bytes);
        const double raw = raw_seconds(workspace, joined, matters);
        const double scan = raw_seconds(workspace, scans, 2 * matters);
        doors.push_back(door);
        raws.push_back(raw);
        scanned.push_back(scan);
        ratios.push_back(door / raw);
        scan_ratios.push_back(door / scan);
      }
      const bool sorted = sorts(workspace, kMatterListSql);
      if (sorts(workspace, kDoorRevisionsSql) || sorts(workspace, kDoorMattersSql)) {
        throw std::runtime_error("a statement of the door sorts");
      }
      workspace.on_connection([](db::Connection& c) {
        bench::run(c, "CREATE INDEX bench_matters_list ON matters(updated_at DESC, id, name, client_id, "
                      "client_name, court, case_number, category, status, outcome, opposing_counsel, judge_notes, "
                      "created_at)");
        bench::run(c, "CREATE INDEX bench_revisions ON domain_revisions(scope_type, scope_id, revision)");
      });
      if (sorts(workspace, kIndexOrderSql)) throw std::runtime_error("the index order still sorts");
      std::vector<double> indexed;
      for (int round = 0; round < 3; ++round) indexed.push_back(raw_seconds(workspace, {kIndexOrderSql}, matters));
      workspace.on_connection([](db::Connection& c) {
        bench::run(c, "DROP INDEX bench_matters_list");
        bench::run(c, "DROP INDEX bench_revisions");
      });
      const double ratio = bench::median(ratios);
      if (matters == 100000) {
        measured = true;
        if (ratio > 1.1) ++missed;
      }
      std::printf("matterList of %ld matters (%zu bytes of JSON): door %.2f ms (%.3f ms per 1,000), the same rows "
                  "in the same order as one SELECT through the C API %.2f ms (%s), ratio %.2f (goal at 100,000: at "
                  "most 1.1); the door's two statements alone, bare, no sort step: %.2f ms, ratio %.2f; the same "
                  "rows by covering indexes of the order and of the revisions, without a sort step, bare: %.2f ms\n",
                  matters, bytes, bench::median(doors) * 1e3, bench::median(doors) * 1e6 / double(matters),
                  bench::median(raws) * 1e3, sorted ? "its plan sorts" : "no sort step", ratio,
                  bench::median(scanned) * 1e3, bench::median(scan_ratios), bench::median(indexed) * 1e3);
    }
    std::printf("matterList: %s\n", !measured ? "100,000 matters not measured" : missed == 0 ? "goal met" : "goal missed");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "matter_list_bench: %s\n", e.what());
    return 1;
  }
}
