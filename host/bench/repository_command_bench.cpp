// Commands per second of a one-row command (chronologyAdd) through execute_repository_command on a
// migrated SQLCipher workspace, against raw SQLCipher statements doing the same INSERTs and UPDATE on the
// same connection, a transaction each, interleaved in the same run (goal: ratio at most 2). Then a
// controlledDraftingProposalPersist of a signed 10 MiB result through the same door with the real executor:
// its time against decoding the same arguments alone, its heap peak above the parsed arguments (goal: at
// most one parse of the result bytes + 64 MB), and whether its stored digest is that of the whole
// canonical text.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "controlled_bench_documents.h"
#include "common/canonical_json.h"
#include "common/json_reader.h"
#include "common/sha256.h"
#include "heap_counter.h"
#include "repositories/audit.h"
#include "repositories/controlled_drafting/controlled_drafting.h"
#include "repositories/repository_commands.h"

namespace {

using namespace tessaron;
using namespace tessaron::repositories;

constexpr int kCommandsPerRound = 1000;
constexpr int kRounds = 5;

// Prepares, binds the values in order from ?1 and runs the statement. Whichever step fails, the
// caller gets the same persistence error, without the engine's message.
Status<RepositoryError> run(db::Connection& c, std::string_view sql, auto... values) {
  auto statement = c.prepare(sql);
  if (!statement || !statement.value().bind_all(values...) || !statement.value().run()) {
    return fail(repository_persistence_error());
  }
  return ok_unit();
}

// Inserts only the chronology entry and hands the event name and data back in the outcome.
// std::get throws if the command holds another alternative, so this function belongs in the
// ChronologyAdd slot alone.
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

struct Workspace : bench::BenchWorkspace {
  ExecutorTable executors;

  Workspace() {
    // The table is indexed by the alternative's position in the command variant. Reading it from a
    // command built in place keeps the slot right if the variant is reordered.
    executors[RepositoryCommand(std::in_place_type<ChronologyAdd>).index()] = add_chronology;
    // Each side gets its own matter, starting at revision 0, so the interleaved rounds don't
    // disturb each other's revision count.
    on_connection([](db::Connection& c) {
      (void)c.execute_batch(
          "INSERT INTO matters (id, name) VALUES ('m-door', 'Door'), ('m-raw', 'Raw');"
          "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', 'm-door', 0), "
          "('matter', 'm-raw', 0);");
    });
  }
};

// The number n serves both as the id and as the expected revision, which fits a matter that starts
// at 0 and moves up by one per command. For n = 7 the entry is door-7, the command
// chronologyAdd-door-7 and the expected revision 7, so numbers must be used in order and without
// gaps.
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

// Builds all the arguments before starting the clock, so parsing the envelopes is not timed. The
// counter carries on across rounds: the second starts at door-1000.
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
      // The chain stops at the first step that fails, and the exception below then ends the
      // benchmark. For next = 0 the update moves the revision from 0 to 1 and the audit event
      // records 1.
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
  // Commands per second from the median round: 1000 commands in 0.5 s make 2000 a second.
  const double door_rate = kCommandsPerRound / bench::median(door);
  const double raw_rate = kCommandsPerRound / bench::median(raw);
  // The ratio puts the raw rate on top, which equals the door's time over the raw time: 2000
  // against 1000 a second gives 2.00.
  std::printf("one-row command: execute_repository_command %.0f commands/s, raw SQLCipher %.0f transactions/s, "
              "ratio %.2f (goal <= 2)\n",
              door_rate, raw_rate, raw_rate / door_rate);
}

// The arguments of the proposal command for the documents, parsed as the bridge parses them.
Json proposal_args(const std::string& folder, const testing_support::ControlledDocuments& d) {
  // The result goes in twice, as a JSON value and as an array of its bytes in decimal, so a result
  // starting with {"a" gives an array starting 123,34,97. The folder and ids are spliced in
  // unescaped and must hold no quotes or backslashes.
  std::string text = R"({"workspacePath":")" + folder + R"(","envelope":{"commandId":"proposal-1","commandVersion":1,
      "actor":{"actorType":"local-user"},"scope":{"scopeType":"matter","scopeId":")" + d.matter_id + R"("},
      "entity":{"entityType":"controlledDraftingProposal","entityId":")" + d.desktop_request_id + R"("},
      "expectedRevision":0,"payload":{"type":"controlledDraftingProposalPersist","matterId":")" + d.matter_id +
                     R"(","desktopRequestId":")" + d.desktop_request_id + R"(","task":)" + d.task.dump() +
                     R"(,"result":)" + d.result_bytes + R"(,"resultBytes":[)";
  // A byte takes at most three digits and a comma, hence the factor 4; the 16 leaves room for the
  // closing brackets. A 10 MiB result thus reserves 40 MiB more at once instead of growing step by
  // step.
  text.reserve(text.size() + d.result_bytes.size() * 4 + 16);
  for (std::size_t i = 0; i < d.result_bytes.size(); ++i) {
    if (i != 0) text += ',';
    // Plain char may be signed; without the cast the byte 0xC3 would be written as -61 instead of
    // 195.
    text += std::to_string(static_cast<unsigned char>(d.result_bytes[i]));
  }
  text += "]}}}";
  return read_json(text).value();
}

void proposal_through_the_door() {
  const testing_support::Signer runtime = bench::runtime_signer();
  const std::string bundle = testing_support::trust_bundle_text({runtime.trust_key()});
  const testing_support::ControlledDocuments d = bench::large_controlled_documents(runtime, "door");
  ExecutorTable executors = repository_executors();
  // The executors are given a clock that stands still, so they see the same time whatever the day
  // of the run.
  const auto now = std::chrono::system_clock::from_time_t(1797404400);  // 2026-12-16T07:00:00Z
  // The bundle is made from the key of the same signer that is passed to the document generator.
  add_controlled_drafting_executors(executors, [now] { return now; }, TrustAnchors{bundle, TrustBuild::release});

  long long one_parse = 0;
  {
    // Measures what one parse of the result adds to the heap. The peak is a high-water mark, so it
    // can be read after the parsed value has been freed.
    heap::reset_peak();
    const long long before = heap::live.load();
    { auto parsed = read_json(d.result_bytes); }
    one_parse = heap::peak.load() - before;
  }
  std::vector<double> doors, decodings;
  long long parsed = 0, above = 0;
  sqlite3_int64 engine_start = 0, engine_now = 0, engine_peak = 0;
  std::string stored, whole;
  for (int round = 0; round < 3; ++round) {
    // A new workspace each round, because the command always carries the same id and expects
    // revision 0.
    bench::BenchWorkspace w;
    w.on_connection([&](db::Connection& c) { bench::write_controlled_rows(c, d); });
    Json args = proposal_args(w.folder, d);

    auto start = std::chrono::steady_clock::now();
    {
      auto decoded = command_envelope_from_value(args["envelope"]);
      if (!decoded) throw std::runtime_error("the arguments do not decode: " + decoded.error());
    }
    // Read after the block has closed, so the time includes freeing the decoded command.
    decodings.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

    // The parsed arguments and the documents are already allocated here, so subtracting this from
    // the peak leaves what the command itself adds.
    const long long live = heap::live.load();
    if (round == 0) {
      sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &engine_start, &engine_peak, 1);  // the peak starts again here
    }
    heap::reset_peak();
    start = std::chrono::steady_clock::now();
    const auto reply =
        execute_repository_command(w.state, w.store, "main", CommandArgs(kExecuteRepositoryCommand, args), executors);
    doors.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!reply.ok) throw std::runtime_error("the door refused the proposal: " + reply.value.dump());
    if (round == 0) {
      // Must be read before the decoding and the canonical text below, which allocate copies of
      // their own and could raise the peak.
      above = heap::peak.load() - live;
      sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &engine_now, &engine_peak, 0);
      parsed = live;
      // The digest of the whole canonical text, held at once.
      auto decoded = command_envelope_from_value(args["envelope"]).value();
      // Computes the digest independently of the executor: decode the arguments, turn the payload
      // back into a value, write its canonical text in one string and hash that.
      whole = "sha256:" + sha256_hex(canonical_json_text(repository_command_to_value(decoded.payload)).value());
      w.on_connection([&](db::Connection& c) {
        // The workspace is new, so the table holds just the proposal stored by this command.
        stored = db::query_text(c, "SELECT payload_digest FROM controlled_drafting_proposals").value();
      });
    }
  }
  const double mb = 1024.0 * 1024.0;
  std::printf("%zu-byte controlled drafting proposal through the door with its executor: %.0f ms, decoding the "
              "arguments alone %.0f ms, ratio %.2f\n",
              d.result_bytes.size(), bench::median(doors) * 1000, bench::median(decodings) * 1000,
              bench::median(doors) / bench::median(decodings));
  // The excess is the peak above the live heap less one parse: 150 MB above and 100 MB for the
  // parse leave 50 MB, within the goal. Missed goals and a differing digest are only printed; they
  // don't change the exit code.
  std::printf("heap: live before the command %.1f MB; peak above it %.1f MB; one parse of the result bytes %.1f MB; "
              "excess %.1f MB (goal <= 64 MB); the database engine's peak %.1f MB; digest equals the whole canonical "
              "text's: %s\n",
              parsed / mb, above / mb, one_parse / mb, (above - one_parse) / mb, (engine_peak - engine_start) / mb,
              stored == whole ? "yes" : "NO");
}

}  // namespace

int main() {
  try {
    commands_per_second();
    proposal_through_the_door();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "repository_command_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
