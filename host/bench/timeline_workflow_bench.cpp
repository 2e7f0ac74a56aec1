// A matter's working records at their sizes in use, on a migrated SQLCipher workspace: chronologyList of
// 10,000 entries through execute_repository_query, against the revision read and the list statement
// stepped bare through db::Statement with every column read; and workflowReplace of 500 tasks through
// execute_repository_command, against its statements bare (BEGIN IMMEDIATE, the revision read, the
// DELETE, 500 INSERTs, the revision step, the audit row, COMMIT). The two sides are interleaved in the
// same run; prints the medians of five rounds and their ratios.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "common/json_reader.h"
#include "repositories/audit.h"
#include "repositories/queries/query_commands.h"
#include "repositories/repository_commands.h"

namespace {

using namespace tessaron;
using namespace tessaron::repositories;

// The counts size both sides alike, and the completeness checks compare with kEntries. The audit
// payload in raw_replaces spells out its task count of 500, so a change to kTasks has to be
// carried there by hand.
constexpr int kEntries = 10'000;
constexpr int kTasks = 500;
constexpr int kRounds = 5;
constexpr int kListsPerRound = 5;
constexpr int kReplacesPerRound = 5;

// Selects seven columns, the number that the read loop in raw_lists has written into it. The id in
// ORDER BY settles the order among entries of one date, of which the seeded data has many.
constexpr const char* kChronologyListSql =
    "SELECT id,matter_id,document_id,event_date,event_description,COALESCE(source_reference,''),created_at "
    "FROM chronology WHERE matter_id=?1 ORDER BY event_date,id";
constexpr const char* kRevisionSql = "SELECT revision FROM domain_revisions WHERE scope_type=?1 AND scope_id=?2";

using bench::run;

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seeds three matters so that the measurements stay apart: m-list is only read, while m-door and
// m-raw each take the replaces of one side and advance their own revision.
struct Workspace : bench::BenchWorkspace {
  Workspace() {
    on_connection([&](db::Connection& c) {
      // One transaction around the whole seeding spares a commit for each of the 10,000 inserts.
      run(c, "BEGIN");
      for (const char* matter : {"m-list", "m-door", "m-raw"}) {
        run(c, "INSERT INTO matters (id, name) VALUES (?1, 'Matter')", matter);
        // The revision row has to exist beforehand: the bare side throws when its revision read
        // finds no row, and its UPDATE only changes a row that is there.
        run(c, "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', ?1, 0)", matter);
      }
      for (int i = 0; i < kEntries; ++i) {
        // Starting at 100000 keeps each number at six digits, 100000 to 109999, so the ids sort as
        // text in the same order as the numbers.
        const std::string n = std::to_string(100000 + i);
        // The day runs from 10 to 29 and so always has two digits: entry 0 gets 2026-01-10, entry
        // 19 gets 2026-01-29 and entry 20 starts again at 2026-01-10. Each date is shared by 500
        // entries, so insertion order is not the order the list asks for.
        run(c,
            "INSERT INTO chronology (id, matter_id, event_date, event_description, source_reference) "
            "VALUES (?1, 'm-list', ?2, ?3, 'p. 4')",
            "e-" + n, "2026-01-" + std::to_string(10 + i % 20), "Hearing number " + n);
      }
      run(c, "COMMIT");
    });
  }
  std::int64_t revision(const std::string& matter) {
    std::int64_t value = 0;
    on_connection([&](db::Connection& c) { value = read_domain_revision(c, "matter", matter).value(); });
    return value;
  }
  Json args(Json envelope) {
    Json object = Json::object();
    object["envelope"] = std::move(envelope);
    object["workspacePath"] = folder;
    return object;
  }
};

// Adds up the time of the calls alone. The arguments are built once beforehand, and each reply is
// parsed and counted after its time has been taken.
double door_lists(Workspace& w) {
  const Json args = w.args(read_json(R"({"version":1,"query":{"type":"chronologyList","matterId":"m-list"}})").value());
  double seconds = 0;
  for (int i = 0; i < kListsPerRound; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto reply = execute_repository_query(w.state, w.store, "main", CommandArgs(kExecuteRepositoryQuery, args));
    seconds += since(start);
    auto answer = read_json(reply.text.value_or(""));
    // A refused or short answer ends the run, since its time would not be comparable with a full
    // list.
    if (!reply.ok || !answer || answer.value()["items"].size() != kEntries) {
      throw std::runtime_error("the list is incomplete");
    }
  }
  return seconds;
}

// Times all the lists as one span. The clock starts inside the callback, so obtaining the
// connection is not part of the result.
double raw_lists(Workspace& w) {
  double seconds = 0;
  w.on_connection([&](db::Connection& c) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kListsPerRound; ++i) {
      auto revision = c.cached(kRevisionSql);
      if (!revision || !revision.value()->bind_all("matter", "m-list") || !revision.value()->step().value()) {
        throw std::runtime_error("no revision");
      }
      (void)revision.value()->column_int64(0);
      auto rows = c.cached(kChronologyListSql);
      if (!rows || !rows.value()->bind_all("m-list")) throw std::runtime_error("no list");
      std::vector<std::string> columns;
      int count = 0;
      // Each column is copied into a string, as a caller keeping the row would need. Clearing the
      // vector per row keeps its storage, so it does not grow again for each of the 10,000 rows.
      while (rows.value()->step().value()) {
        for (int column = 0; column < 7; ++column) {
          columns.push_back(rows.value()->column_is_null(column) ? std::string() : rows.value()->column_text(column));
        }
        columns.clear();
        ++count;
      }
      if (count != kEntries) throw std::runtime_error("the bare list is incomplete");
    }
    seconds = since(start);
  });
  return seconds;
}

// The argument is the running number of the replace, not the round of main. It goes into each task
// id, so a new list shares no id with the one it replaces. Only task 0 is active, and the integer
// division puts 50 tasks in a phase: tasks 0 to 49 in Phase 0, task 499 in Phase 9.
Json tasks_json(int round) {
  Json tasks = Json::array();
  for (int i = 0; i < kTasks; ++i) {
    Json task = Json::object();
    task["description"] = "Collect the documents for step " + std::to_string(i);
    task["id"] = "t-door-" + std::to_string(round) + "-" + std::to_string(i);
    task["isActive"] = i == 0;
    task["phase"] = "Phase " + std::to_string(i / 50);
    task["status"] = "pending";
    task["title"] = "Task " + std::to_string(i);
    tasks.push_back(std::move(task));
  }
  return tasks;
}

// The caller owns the counter and passes it again each round, so command ids never repeat within a
// run: the first round uses replace-0 to replace-4, the second replace-5 to replace-9.
double door_replaces(Workspace& w, int& next) {
  double seconds = 0;
  for (int i = 0; i < kReplacesPerRound; ++i, ++next) {
    Json envelope = read_json(R"({"commandVersion":1,"actor":{"actorType":"local-user"},
        "scope":{"scopeType":"matter","scopeId":"m-door"},"entity":{"entityType":"workflow","entityId":"m-door"},
        "payload":{"type":"workflowReplace","matterId":"m-door"}})")
                        .value();
    envelope["commandId"] = "replace-" + std::to_string(next);
    // Read afresh for each command, because a replace moves the matter's revision on. This and the
    // building of the tasks happen before the clock starts.
    envelope["expectedRevision"] = w.revision("m-door");
    envelope["payload"]["tasks"] = tasks_json(next);
    const Json args = w.args(std::move(envelope));
    const auto start = std::chrono::steady_clock::now();
    const auto reply = execute_repository_command(w.state, w.store, "main", CommandArgs(kExecuteRepositoryCommand, args),
                                                  repository_executors());
    seconds += since(start);
    if (!reply.ok) throw std::runtime_error("the door refused a command: " + reply.value.dump());
  }
  return seconds;
}

// Runs the replaces as plain statements inside one timed span, which includes building the strings
// they bind. Its counter is separate from the door's and keeps task, event and command ids
// distinct across rounds.
double raw_replaces(Workspace& w, int& next) {
  double seconds = 0;
  w.on_connection([&](db::Connection& c) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kReplacesPerRound; ++i, ++next) {
      // IMMEDIATE takes SQLite's write lock at once, so no other writer can change the revision
      // between the read and the UPDATE below.
      run(c, "BEGIN IMMEDIATE");
      auto read = c.cached(kRevisionSql);
      if (!read || !read.value()->bind_all("matter", "m-raw") || !read.value()->step().value()) {
        throw std::runtime_error("no revision");
      }
      const std::int64_t revision = read.value()->column_int64(0);
      run(c, "DELETE FROM tasks WHERE matter_id=?1", "m-raw");
      for (int t = 0; t < kTasks; ++t) {
        run(c, "INSERT INTO tasks(id,matter_id,phase,title,description,status,is_active) VALUES (?1,?2,?3,?4,?5,?6,?7)",
            "t-raw-" + std::to_string(next) + "-" + std::to_string(t), "m-raw", "Phase " + std::to_string(t / 50),
            "Task " + std::to_string(t), "Collect the documents for step " + std::to_string(t), "pending",
            static_cast<std::int64_t>(t == 0 ? 1 : 0));
      }
      // Moves the revision only from the value read above: after reading 3, it writes 4 where the
      // row still holds 3.
      run(c,
          "UPDATE domain_revisions SET revision = ?3, updated_at = datetime('now') "
          "WHERE scope_type = ?1 AND scope_id = ?2 AND revision = ?4",
          "matter", "m-raw", revision + 1, revision);
      // The command hash is a fixed word, so this side spends no time on computing one.
      run(c,
          "INSERT INTO audit_events (event_id, matter_id, actor_type, actor_id, event_type, entity_type, entity_id, "
          "payload_json, event_version, revision, command_id, command_hash) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, ?10, ?11)",
          "event:raw-" + std::to_string(next), "m-raw", "local-user", nullptr, "workflow.replaced", "workflow", "m-raw",
          R"({"data":{"matterId":"m-raw","taskCount":500}})", revision + 1, "raw-" + std::to_string(next), "hash");
      run(c, "COMMIT");
    }
    // Taken after the last COMMIT, so the cost of committing is counted.
    seconds = since(start);
  });
  return seconds;
}

}  // namespace

int main() {
  try {
    Workspace w;
    int door_next = 0;
    int raw_next = 0;
    std::vector<double> door_list, raw_list, door_replace, raw_replace;
    // Each round measures both sides of both operations in turn, so a slow spell of the machine
    // tends to touch both. The median of five then keeps a single odd round, such as a cold first
    // one, from setting the result.
    for (int round = 0; round < kRounds; ++round) {
      door_list.push_back(door_lists(w));
      raw_list.push_back(raw_lists(w));
      door_replace.push_back(door_replaces(w, door_next));
      raw_replace.push_back(raw_replaces(w, raw_next));
    }
    // A round's total becomes milliseconds per call: 0.5 s for five lists gives 100 ms.
    const double door_list_ms = bench::median(door_list) / kListsPerRound * 1e3;
    const double raw_list_ms = bench::median(raw_list) / kListsPerRound * 1e3;
    const double door_replace_ms = bench::median(door_replace) / kReplacesPerRound * 1e3;
    const double raw_replace_ms = bench::median(raw_replace) / kReplacesPerRound * 1e3;
    std::printf("chronologyList of %d entries: execute_repository_query %.2f ms, the statements bare %.2f ms, "
                "ratio %.2f\n",
                kEntries, door_list_ms, raw_list_ms, door_list_ms / raw_list_ms);
    std::printf("workflowReplace of %d tasks: execute_repository_command %.2f ms, the statements bare %.2f ms, "
                "ratio %.2f\n",
                kTasks, door_replace_ms, raw_replace_ms, door_replace_ms / raw_replace_ms);
    return 0;
  } catch (const std::exception& e) {
    // An exception that reaches this point ends the run with exit code 1 and no ratios from an
    // incomplete measurement.
    std::fprintf(stderr, "timeline_workflow_bench: %s\n", e.what());
    return 1;
  }
}
