// A matterCreate with 500 documents through execute_repository_command on a migrated SQLCipher workspace
// (JSON decoding, checks, the matter, its revision row, each document with its version, source and
// snapshot, the workspace revision and the audit event), against the same rows written by prepared
// INSERTs on the same connection in one transaction each, interleaved in the same run. Prints the medians
// of five rounds and their ratio.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "common/json_reader.h"
#include "repositories/audit.h"
#include "repositories/repository_commands.h"

namespace {

using namespace tessaron;
using namespace tessaron::repositories;

// Documents in each matter. The door's reply must list exactly this many, and the hand-written
// side loops to the same number, so a change here alters both sides alike.
constexpr int kDocuments = 500;
// Both round functions return the time of this many creates together, and main divides by it. With
// five rounds each side writes 4 * 5 = 20 matters, or 10,000 documents.
constexpr int kCreatesPerRound = 4;
constexpr int kRounds = 5;

using bench::run;

using Workspace = bench::BenchWorkspace;

// Shared by both sides so that they store paths of the same shape. The matter id in it keeps the
// paths of different matters apart: matter "door-3" and i = 7 give "matters/door-3/exhibit-7.pdf".
std::string document_path(const std::string& matter, int i) {
  return "matters/" + matter + "/exhibit-" + std::to_string(i) + ".pdf";
}

Json create_args(Workspace& w, const std::string& matter, std::int64_t expected) {
  Json documents = Json::array();
  for (int i = 0; i < kDocuments; ++i) {
    Json d = Json::object();
    // Prefixed with the matter id, so document ids stay distinct across matters; raw_round builds
    // its ids by the same pattern.
    d["id"] = matter + "-d-" + std::to_string(i);
    d["path"] = document_path(matter, i);
    d["name"] = "exhibit-" + std::to_string(i) + ".pdf";
    d["sizeBytes"] = 4096 + i;
    d["fingerprint"] = "sha256:" + std::to_string(i);
    d["mimeType"] = "application/pdf";
    d["needsOcr"] = false;
    documents.push_back(std::move(d));
  }
  Json envelope = read_json(R"({"commandVersion":1,"actor":{"actorType":"local-user"},
      "entity":{"entityType":"matter"},"payload":{"type":"matterCreate","name":"Matter"}})")
                      .value();
  // Derived from the matter id, so each create goes out as a command of its own.
  envelope["commandId"] = "create-" + matter;
  envelope["scope"] = Json{{"scopeType", "workspace"}, {"scopeId", w.workspace_id}};
  envelope["entity"]["entityId"] = matter;
  envelope["expectedRevision"] = expected;
  envelope["payload"]["id"] = matter;
  envelope["payload"]["documents"] = std::move(documents);
  Json args = Json::object();
  args["workspacePath"] = w.folder;
  args["envelope"] = std::move(envelope);
  return args;
}

// Adds up the time of the calls alone: reading the revision, building the arguments and checking
// the reply fall outside the clock. The counter belongs to main and runs on between rounds, so ids
// never repeat: the first round uses door-0 to door-3, the second door-4 to door-7.
double door_round(Workspace& w, int& next) {
  double seconds = 0;
  for (int i = 0; i < kCreatesPerRound; ++i, ++next) {
    // The workspace revision has to be read anew for each command. raw_round raises the same
    // number once per matter, so a value kept from an earlier round would be out of date.
    const Json args = create_args(w, "door-" + std::to_string(next), w.workspace_revision());
    const auto start = std::chrono::steady_clock::now();
    const auto reply = execute_repository_command(w.state, w.store, "main", CommandArgs(kExecuteRepositoryCommand, args),
                                                  repository_executors());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A refusal ends the benchmark, so the time of a command that wrote nothing can't enter the
    // median.
    if (!reply.ok) throw std::runtime_error("the door refused a command: " + reply.value.dump());
    if (reply.value["data"]["documents"].size() != kDocuments) throw std::runtime_error("documents missing");
  }
  return seconds;
}

// The same rows by hand, each statement prepared once through the connection's statement cache.
double raw_round(Workspace& w, int& next) {
  double seconds = 0;
  w.on_connection([&](db::Connection& c) {
    // One clock reading spans the whole loop, so building the ids, names and paths counts as part
    // of this side's time.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCreatesPerRound; ++i, ++next) {
      const std::string matter = "raw-" + std::to_string(next);
      run(c, "BEGIN IMMEDIATE");
      run(c, "INSERT INTO matters (id, name, client_id, client_name, court, case_number, category, status, outcome, "
             "opposing_counsel, judge_notes, created_at, updated_at) VALUES (?1, 'Matter', NULL, '', '', '', '', "
             "'Active', 'None', '', '', datetime('now'), datetime('now'))",
          matter);
      run(c, "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', ?1, 0)", matter);
      for (int d = 0; d < kDocuments; ++d) {
        bench::insert_bare_document(c, matter, matter + "-d-" + std::to_string(d), document_path(matter, d),
                                    "exhibit-" + std::to_string(d) + ".pdf", std::int64_t{4096 + d},
                                    "sha256:" + std::to_string(d));
      }
      run(c, "UPDATE domain_revisions SET revision = revision + 1, updated_at = datetime('now') "
             "WHERE scope_type = 'workspace' AND scope_id = ?1",
          w.workspace_id);
      // The payload and the hash are constants, so this side pays for neither serialising nor
      // hashing an event.
      run(c, "INSERT INTO audit_events (event_id, matter_id, actor_type, actor_id, event_type, entity_type, entity_id, "
             "payload_json, event_version, revision, command_id, command_hash) "
             "VALUES (?1, NULL, 'local-user', NULL, 'matter.created', 'matter', ?2, '{}', 1, 0, ?3, 'hash')",
          bench::new_id("event"), matter, "raw-" + matter);
      run(c, "COMMIT");
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  return seconds;
}

}  // namespace

int main() {
  try {
    Workspace w;
    int door_next = 0;
    int raw_next = 0;
    std::vector<double> door, raw;
    for (int round = 0; round < kRounds; ++round) {
      door.push_back(door_round(w, door_next));
      raw.push_back(raw_round(w, raw_next));
    }
    // Median round time, shared out over its creates and turned into milliseconds: a median of 0.2
    // s gives 0.2 / 4 * 1000 = 50 ms per matter.
    const double door_ms = bench::median(door) / kCreatesPerRound * 1e3;
    const double raw_ms = bench::median(raw) / kCreatesPerRound * 1e3;
    std::printf("matterCreate with %d documents: execute_repository_command %.2f ms, the same rows by prepared "
                "INSERTs in one transaction %.2f ms, ratio %.2f\n",
                kDocuments, door_ms, raw_ms, door_ms / raw_ms);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "matter_create_bench: %s\n", e.what());
    return 1;
  }
}
