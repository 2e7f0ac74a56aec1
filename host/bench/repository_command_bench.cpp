// Commands per second of a one-row command (chronologyAdd) through execute_repository_command on a
// migrated SQLCipher workspace, against raw SQLCipher statements doing the same INSERTs and UPDATE on the
// same connection, a transaction each, interleaved in the same run (goal: ratio at most 2). Then the peak
// memory of a controlledDraftingProposalPersist with 10,485,760 result bytes through the same door, above
// its parsed arguments (goal: under 64 MB), and whether its stored digest is that of the whole canonical
// text.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "common/canonical_json.h"
#include "common/json_reader.h"
#include "common/sha256.h"
#include "heap_counter.h"
#include "repositories/audit.h"
#include "repositories/repository_commands.h"

namespace {

using namespace tessaron;
using namespace tessaron::repositories;

constexpr int kCommandsPerRound = 1000;
constexpr int kRounds = 5;

Status<RepositoryError> run(db::Connection& c, std::string_view sql, auto... values) {
  auto statement = c.prepare(sql);
  if (!statement || !statement.value().bind_all(values...) || !statement.value().run()) {
    return fail(repository_persistence_error());
  }
  return ok_unit();
}

RepositoryResult<ExecutorOutcome> add_chronology(db::Connection& c, const RepositoryCommand& command) {
  const auto& add = std::get<ChronologyAdd>(command);
  if (!run(c, "INSERT INTO chronology (id, matter_id, event_date, event_description, source_reference) "
              "VALUES (?1, ?2, ?3, ?4, ?5)",
           add.id, add.matter_id, add.date, add.event, add.source_reference)) {
    return fail(repository_persistence_error());
  }
  Json data = Json::object();
  data["id"] = add.id;
  return ExecutorOutcome{"chronology.added", std::move(data)};
}

// Stores the request's digest, as the drafting executor does.
RepositoryResult<ExecutorOutcome> persist_proposal(db::Connection& c, const RepositoryCommand& command) {
  const auto& proposal = std::get<ControlledDraftingProposalPersist>(command);
  auto digest = canonical_digest(repository_command_to_value(command));
  if (!digest || !run(c, "INSERT INTO controlled_drafting_proposals VALUES (?1, ?2)", proposal.desktop_request_id,
                      digest.value())) {
    return fail(repository_persistence_error());
  }
  Json data = Json::object();
  data["proposalId"] = "proposal:" + proposal.desktop_request_id;
  return ExecutorOutcome{"controlledDrafting.proposalPersisted", std::move(data)};
}

struct Workspace : bench::BenchWorkspace {
  ExecutorTable executors;

  Workspace() {
    executors[RepositoryCommand(std::in_place_type<ChronologyAdd>).index()] = add_chronology;
    executors[RepositoryCommand(std::in_place_type<ControlledDraftingProposalPersist>).index()] = persist_proposal;
    on_connection([](db::Connection& c) {
      (void)c.execute_batch(
          "INSERT INTO matters (id, name) VALUES ('m-door', 'Door'), ('m-raw', 'Raw');"
          "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', 'm-door', 0), "
          "('matter', 'm-raw', 0);"
          "CREATE TABLE controlled_drafting_proposals (desktop_request_id TEXT PRIMARY KEY, payload_digest TEXT);");
    });
  }
};

Json chronology_args(const std::string& folder, int n) {
  const std::string id = "door-" + std::to_string(n);
  Json args = Json::object();
  args["workspacePath"] = folder;
  args["envelope"] = read_json(R"({"commandId":"chronologyAdd-)" + id + R"(","commandVersion":1,
      "actor":{"actorType":"local-user"},"scope":{"scopeType":"matter","scopeId":"m-door"},
      "entity":{"entityType":"chronology","entityId":")" + id + R"("},"expectedRevision":)" + std::to_string(n) + R"(,
      "payload":{"type":"chronologyAdd","id":")" + id + R"(","matterId":"m-door","date":"2026-01-02",
      "event":"Hearing","sourceReference":"p. 4"}})")
                         .value();
  return args;
}

double door_round(Workspace& w, int& next) {
  std::vector<Json> calls;
  for (int i = 0; i < kCommandsPerRound; ++i) calls.push_back(chronology_args(w.folder, next++));
  const auto start = std::chrono::steady_clock::now();
  for (const Json& args : calls) {
    const auto reply = execute_repository_command(w.state, w.store, "main", CommandArgs(kExecuteRepositoryCommand, args),
                                                  w.executors);
    if (!reply.ok) throw std::runtime_error("the door refused a command: " + reply.value.dump());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same rows by hand: the entry, the revision step and the audit event, one transaction each.
double raw_round(Workspace& w, int& next) {
  double seconds = 0;
  w.on_connection([&](db::Connection& c) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCommandsPerRound; ++i, ++next) {
      const std::string id = "raw-" + std::to_string(next);
      const bool ok =
          c.execute_batch("BEGIN IMMEDIATE").ok() &&
          run(c, "INSERT INTO chronology (id, matter_id, event_date, event_description, source_reference) "
                 "VALUES (?1, 'm-raw', '2026-01-02', 'Hearing', 'p. 4')", id).ok() &&
          run(c, "UPDATE domain_revisions SET revision = ?1, updated_at = datetime('now') "
                 "WHERE scope_type = 'matter' AND scope_id = 'm-raw' AND revision = ?2",
              static_cast<std::int64_t>(next + 1), static_cast<std::int64_t>(next)).ok() &&
          run(c, "INSERT INTO audit_events (event_id, matter_id, actor_type, event_type, entity_type, entity_id, "
                 "payload_json, event_version, revision, command_id, command_hash) "
                 "VALUES (?1, 'm-raw', 'local-user', 'chronology.added', 'chronology', ?2, ?3, 1, ?4, ?5, ?6)",
              "event:" + id, id, R"({"data":{"id":")" + id + R"("}})", static_cast<std::int64_t>(next + 1),
              "chronologyAdd-" + id, sha256_hex(id)).ok() &&
          c.execute_batch("COMMIT").ok();
      if (!ok) throw std::runtime_error("a raw transaction failed");
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  return seconds;
}

void commands_per_second() {
  Workspace w;
  int door_next = 0;
  int raw_next = 0;
  std::vector<double> door, raw;
  for (int round = 0; round < kRounds; ++round) {
    door.push_back(door_round(w, door_next));
    raw.push_back(raw_round(w, raw_next));
  }
  const double door_rate = kCommandsPerRound / bench::median(door);
  const double raw_rate = kCommandsPerRound / bench::median(raw);
  std::printf("one-row command: execute_repository_command %.0f commands/s, raw SQLCipher %.0f transactions/s, "
              "ratio %.2f (goal <= 2)\n",
              door_rate, raw_rate, raw_rate / door_rate);
}

void proposal_memory() {
  Workspace w;
  std::string text = R"({"workspacePath":")" + w.folder + R"(","envelope":{"commandId":"proposal-1","commandVersion":1,
      "actor":{"actorType":"local-user"},"scope":{"scopeType":"matter","scopeId":"m-door"},
      "entity":{"entityType":"controlledDraftingProposal","entityId":"request-1"},"expectedRevision":0,
      "payload":{"type":"controlledDraftingProposalPersist","matterId":"m-door","desktopRequestId":"request-1",
      "task":{"kind":"draft"},"result":{"text":"Draft"},"resultBytes":[)";
  text.reserve(text.size() + 10'485'760 * 4 + 16);
  for (int i = 0; i < 10'485'760; ++i) {
    if (i != 0) text += ',';
    text += std::to_string((i * 131) % 256);
  }
  text += "]}}}";
  Json args = read_json(text).value();
  std::string().swap(text);
  const long long parsed = heap::live.load();
  sqlite3_int64 engine_start = 0, engine_now = 0, engine_peak = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &engine_start, &engine_peak, 1);  // the peak starts again here
  heap::reset_peak();
  const auto reply =
      execute_repository_command(w.state, w.store, "main", CommandArgs(kExecuteRepositoryCommand, args), w.executors);
  const long long above = heap::peak.load() - parsed;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &engine_now, &engine_peak, 0);
  if (!reply.ok) throw std::runtime_error("the door refused the proposal: " + reply.value.dump());

  // The digest of the whole canonical text, held at once.
  auto decoded = command_envelope_from_value(args["envelope"]).value();
  const std::string whole =
      "sha256:" + sha256_hex(canonical_json_text(repository_command_to_value(decoded.payload)).value());
  std::string stored;
  w.on_connection([&](db::Connection& c) {
    stored = db::query_text(c, "SELECT payload_digest FROM controlled_drafting_proposals").value();
  });
  std::printf("10,485,760-byte proposal: parsed arguments %.1f MB; peak above them %.1f MB of the host's heap and "
              "%.1f MB of the database engine's (goal < 64 MB); digest equals the whole canonical text's: %s\n",
              parsed / 1e6, above / 1e6, (engine_peak - engine_start) / 1e6, stored == whole ? "yes" : "NO");
}

}  // namespace

int main() {
  try {
    commands_per_second();
    proposal_memory();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "repository_command_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
