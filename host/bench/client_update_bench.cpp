// A clientUpdate of a client linked to 1,000 matters through execute_repository_command on a migrated
// SQLCipher workspace, against the same statements run bare on the same connection in one transaction
// each (the client row, the count of its matters, one statement raising and returning all their
// revisions, the matters' name snapshots, the workspace revision and the 1,001 audit events), interleaved
// in the same run (goal: ratio at most 1.5). The bare events get new random identifiers as the door's do
// ("event:" and 32 random hex digits): each of them lands at a random place of the events' unique index,
// whose pages the commit then writes. Beside them, the statements of the earlier door, which raised and
// read each matter's revision with statements of its own, bare; and the bare statements with the events
// numbered in order instead (the earlier baseline, which wrote few pages of that index). Prints the medians
// of five rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "common/json_reader.h"
#include "repositories/audit.h"
#include "repositories/repository_commands.h"

namespace {

using namespace tessaron;
using namespace tessaron::repositories;

constexpr int kLinkedMatters = 1000;
constexpr int kUpdatesPerRound = 20;
constexpr int kRounds = 5;

using bench::run;

struct Workspace : bench::BenchWorkspace {
  Workspace() {
    on_connection([&](db::Connection& c) {
      run(c, "BEGIN");
      for (const char* side : {"door", "raw"}) {
        const std::string client = std::string("c-") + side;
        run(c, "INSERT INTO clients (id, name) VALUES (?1, 'Client')", client);
        for (int i = 0; i < kLinkedMatters; ++i) {
          const std::string id = std::string(side) + "-" + std::to_string(10000 + i);
          run(c, "INSERT INTO matters (id, name, client_id, client_name) VALUES (?1, 'Matter', ?2, 'Client')", id,
              client);
          run(c, "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', ?1, 0)", id);
        }
      }
      run(c, "COMMIT");
    });
  }
};

Json update_args(Workspace& w, int n, std::int64_t expected) {
  const std::string name = "Client " + std::to_string(n);
  Json args = Json::object();
  args["workspacePath"] = w.folder;
  args["envelope"] = read_json(R"({"commandId":"clientUpdate-)" + std::to_string(n) + R"(","commandVersion":1,
      "actor":{"actorType":"local-user"},"scope":{"scopeType":"workspace","scopeId":")" + w.workspace_id + R"("},
      "entity":{"entityType":"client","entityId":"c-door"},"expectedRevision":)" + std::to_string(expected) + R"(,
      "payload":{"type":"clientUpdate","id":"c-door","name":")" + name + R"(","email":"","phone":"",
      "company":"","address":""}})")
                         .value();
  return args;
}

double door_round(Workspace& w, int& next) {
  double seconds = 0;
  for (int i = 0; i < kUpdatesPerRound; ++i, ++next) {
    const Json args = update_args(w, next, w.workspace_revision());
    const auto start = std::chrono::steady_clock::now();
    const auto reply = execute_repository_command(w.state, w.store, "main", CommandArgs(kExecuteRepositoryCommand, args),
                                                  repository_executors());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!reply.ok) throw std::runtime_error("the door refused a command: " + reply.value.dump());
    if (reply.value["data"]["affectedMatters"].size() != kLinkedMatters) throw std::runtime_error("matters missing");
  }
  return seconds;
}

// The executor's and the core's statements by hand, each through the connection's statement cache; with
// `per_matter`, each matter's revision raised and read by statements of its own, as the earlier door did;
// with `numbered`, the events identified in order rather than at random.
double raw_round(Workspace& w, int& next, bool per_matter, bool numbered = false) {
  double seconds = 0;
  w.on_connection([&](db::Connection& c) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kUpdatesPerRound; ++i, ++next) {
      const std::string name = "Client " + std::to_string(next);
      run(c, "BEGIN IMMEDIATE");
      auto workspace = c.cached("SELECT revision FROM domain_revisions WHERE scope_type = 'workspace' AND scope_id = ?1");
      if (!workspace || !workspace.value()->bind_all(w.workspace_id) || !workspace.value()->step().value()) {
        throw std::runtime_error("no workspace revision");
      }
      const std::int64_t revision = workspace.value()->column_int64(0);
      run(c, "UPDATE clients SET name=?2,email=?3,phone=?4,company=?5,address=?6 WHERE id=?1", "c-raw", name, "", "", "",
          "");
      std::vector<std::string> ids;
      std::vector<std::int64_t> revisions;
      if (per_matter) {
        {
          auto matters = c.cached("SELECT id FROM matters WHERE client_id=?1 ORDER BY id");
          (void)matters.value()->bind_all("c-raw");
          while (matters.value()->step().value()) ids.push_back(matters.value()->column_text(0));
        }
        run(c, "UPDATE matters SET client_name=?2,updated_at=datetime('now') WHERE client_id=?1", "c-raw", name);
        for (const std::string& id : ids) {
          run(c, "UPDATE domain_revisions SET revision=revision+1,updated_at=datetime('now') "
                 "WHERE scope_type='matter' AND scope_id=?1", id);
          auto read = c.cached("SELECT revision FROM domain_revisions WHERE scope_type='matter' AND scope_id=?1");
          (void)read.value()->bind_all(id);
          (void)read.value()->step();
          revisions.push_back(read.value()->column_int64(0));
        }
      } else {
        auto count = c.cached("SELECT count(*) FROM matters WHERE client_id=?1");
        (void)count.value()->bind_all("c-raw");
        (void)count.value()->step();
        const auto matters = static_cast<std::size_t>(count.value()->column_int64(0));
        std::vector<std::pair<std::string, std::int64_t>> bumped;
        bumped.reserve(matters);
        {
          auto bump = c.cached(
              "UPDATE domain_revisions SET revision=revision+1,updated_at=datetime('now') "
              "WHERE scope_type='matter' AND scope_id IN (SELECT id FROM matters WHERE client_id=?1) "
              "RETURNING scope_id,revision");
          (void)bump.value()->bind_all("c-raw");
          while (bump.value()->step().value()) {
            bumped.emplace_back(bump.value()->column_text(0), bump.value()->column_int64(1));
          }
        }
        std::sort(bumped.begin(), bumped.end());
        for (auto& [id, value] : bumped) {
          ids.push_back(std::move(id));
          revisions.push_back(value);
        }
        run(c, "UPDATE matters SET client_name=?2,updated_at=datetime('now') WHERE client_id=?1", "c-raw", name);
      }
      if (ids.size() != kLinkedMatters) throw std::runtime_error("matters missing");
      run(c, "UPDATE domain_revisions SET revision = ?3, updated_at = datetime('now') "
             "WHERE scope_type = ?1 AND scope_id = ?2 AND revision = ?4",
          "workspace", w.workspace_id, revision + 1, revision);
      const std::string payload = R"({"causedByCommandId":"raw-)" + std::to_string(next) + R"(","clientId":"c-raw"})";
      constexpr const char* kAudit =
          "INSERT INTO audit_events (event_id, matter_id, actor_type, actor_id, event_type, entity_type, entity_id, "
          "payload_json, event_version, revision, command_id, command_hash) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, ?10, ?11)";
      const auto event_id = [&](std::size_t m) {
        return numbered ? "event:raw-" + std::to_string(next) + "-" + std::to_string(m) : bench::new_id("event");
      };
      for (std::size_t m = 0; m < ids.size(); ++m) {
        run(c, kAudit, event_id(m), ids[m], "local-user", nullptr, "matter.clientSnapshotUpdated", "client", "c-raw",
            payload, revisions[m], nullptr, nullptr);
      }
      run(c, kAudit, event_id(ids.size()), nullptr, "local-user", nullptr, "client.updated", "client", "c-raw",
          R"({"data":{"id":"c-raw"}})", revision + 1, "raw-" + std::to_string(next), "hash");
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
    std::vector<double> door, raw, earlier, numbered;
    for (int round = 0; round < kRounds; ++round) {
      door.push_back(door_round(w, door_next));
      raw.push_back(raw_round(w, raw_next, false));
      earlier.push_back(raw_round(w, raw_next, true));
      numbered.push_back(raw_round(w, raw_next, false, true));
    }
    const auto per_update_ms = [](const std::vector<double>& rounds) {
      return bench::median(rounds) / kUpdatesPerRound * 1e3;
    };
    const double door_ms = per_update_ms(door), raw_ms = per_update_ms(raw), earlier_ms = per_update_ms(earlier);
    const double numbered_ms = per_update_ms(numbered);
    const double ratio = door_ms / raw_ms;
    std::printf("clientUpdate of a client linked to %d matters: execute_repository_command %.2f ms, the same "
                "statements bare %.2f ms, ratio %.2f (goal <= 1.5: %s); the earlier per-matter statements bare "
                "%.2f ms (door against them %.2f); the bare statements with events numbered in order %.2f ms "
                "(door against them %.2f)\n",
                kLinkedMatters, door_ms, raw_ms, ratio, ratio <= 1.5 ? "met" : "missed", earlier_ms,
                door_ms / earlier_ms, numbered_ms, door_ms / numbered_ms);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "client_update_bench: %s\n", e.what());
    return 1;
  }
}
