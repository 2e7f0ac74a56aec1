// The drafts' two heavy paths, each against a baseline measured in the same run on the same encrypted
// workspace and connection, interleaved:
//  1. artefactVersionSave of 1.5 MB of HTML through execute_repository_command from parsed arguments
//     (decoding, the command hash, the checks, word count and content hash, the rows, the revision and the
//     audit event), against its statements run bare in one transaction; goal: at most 1.5x. The arguments
//     are given up to the door as the bridge gives up a call's parsed arguments. Each side's commit runs the
//     engine's automatic checkpoint when the log has grown past it (about every third save of 1.5 MB): the
//     bare side's number query is reset before its writes, as the door's is, or its open read would make
//     each of its checkpoints fail and leave them all to the door's next commit (as an earlier form of this
//     benchmark did).
//  2. artefactGet of an artefact with 100 versions of 1.5 MB through execute_repository_query, against the
//     same SELECTs stepped through the SQLite C API reading every column; prints the answer's size too.
// Prints the medians of the rounds and their ratios.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "common/json_reader.h"
#include "common/sha256.h"
#include "repositories/artefact_repository/artefact_repository.h"
#include "repositories/queries/query_commands.h"
#include "repositories/repository_commands.h"

namespace {

using namespace tessaron;
using namespace tessaron::repositories;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kContentBytes = 1'500'000;
constexpr int kSaveRounds = 7;
constexpr int kVersions = 100;
constexpr int kGetRounds = 3;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Paragraphs of ordinary prose with markup, to exactly 1,500,000 bytes.
std::string html_draft() {
  std::string text;
  const std::string paragraph =
      "<p>The petitioner submits that the order of the learned trial court is <strong>contrary to law</strong> "
      "and that the evidence on record was not appreciated in its proper perspective.</p>\n";
  while (text.size() + paragraph.size() <= kContentBytes) text += paragraph;
  text.append(kContentBytes - text.size(), 'x');
  return text;
}

struct Workspace : bench::BenchWorkspace {
  std::string artefact = "artefact:bench";
  Workspace(const std::string& matter) {
    on_connection([&](db::Connection& c) {
      bench::run(c, "INSERT INTO matters (id, name) VALUES (?1, 'Bench matter')", matter);
      bench::run(c, "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', ?1, 0)", matter);
      bench::run(c, "INSERT INTO artefacts (id, matter_id, kind, title) VALUES (?1, ?2, 'legal-draft', 'Draft')",
                 artefact, matter);
    });
  }
  std::int64_t revision(const std::string& matter) {
    std::int64_t value = 0;
    on_connection([&](db::Connection& c) { value = read_domain_revision(c, "matter", matter).value(); });
    return value;
  }
};

Json save_args(Workspace& w, const std::string& matter, const std::string& content, int round) {
  Json envelope = read_json(R"({"commandVersion":1,"actor":{"actorType":"local-user"}})").value();
  envelope["commandId"] = "artefactVersionSave-" + std::to_string(round);
  envelope["scope"] = Json{{"scopeType", "matter"}, {"scopeId", matter}};
  envelope["entity"] = Json{{"entityType", "artefact"}, {"entityId", w.artefact}};
  envelope["expectedRevision"] = w.revision(matter);
  envelope["payload"] = Json{{"type", "artefactVersionSave"}, {"matterId", matter},      {"artefactId", w.artefact},
                             {"title", "Draft"},              {"content", content},      {"contentFormat", "html"},
                             {"metadata", Json{{"source", "bench"}}}, {"createdBy", nullptr}};
  Json args = Json::object();
  args["workspacePath"] = w.folder;
  args["envelope"] = std::move(envelope);
  return args;
}

double door_save(Workspace& w, const std::string& matter, const std::string& content, int round) {
  Json args = save_args(w, matter, content, round);
  const auto start = Clock::now();
  const auto reply = execute_repository_command(w.state, w.store, "main",
                                                CommandArgs(kExecuteRepositoryCommand, std::move(args)),
                                                repository_executors());
  const double seconds = since(start);
  if (!reply.ok) throw std::runtime_error("the door refused the save: " + reply.value.dump());
  return seconds;
}

// The executor's statements and the core's, bare, in one transaction on the same connection.
double bare_save(Workspace& w, const std::string& matter, const std::string& content) {
  double seconds = 0;
  w.on_connection([&](db::Connection& c) {
    const auto start = Clock::now();
    bench::run(c, "BEGIN IMMEDIATE");
    auto number = c.prepare("SELECT COALESCE(MAX(version_number),0)+1 FROM artefact_versions WHERE artefact_id=?1");
    if (!number || !number.value().bind_all(w.artefact) || !number.value().step()) throw std::runtime_error("number");
    const std::int64_t next = number.value().column_int64(0);
    if (!number.value().reset()) throw std::runtime_error("reset");
    const std::string id = bench::new_id("artefact-version");
    bench::run(c,
               "INSERT INTO artefact_versions(id,artefact_id,version_number,title,content,content_format,word_count,"
               "content_hash,metadata_json,created_by) VALUES(?1,?2,?3,'Draft',?4,'html',0,'hash','{}',NULL)",
               id, w.artefact, next, content);
    bench::run(c, "UPDATE artefacts SET title='Draft',current_version_id=?2,updated_at=datetime('now') WHERE id=?1",
               w.artefact, id);
    bench::run(c, "UPDATE domain_revisions SET revision=revision+1 WHERE scope_type='matter' AND scope_id=?1", matter);
    bench::run(c,
               "INSERT INTO audit_events (event_id, matter_id, actor_type, event_type, entity_type, entity_id, "
               "payload_json, event_version, revision, command_id, command_hash) VALUES (?1, ?2, 'local-user', "
               "'artefact.versionSaved', 'artefact', ?3, '{}', 1, 0, ?4, 'hash')",
               bench::new_id("event"), matter, w.artefact, id);
    bench::run(c, "COMMIT");
    seconds = since(start);
  });
  return seconds;
}

void save_benchmark() {
  const std::string content = html_draft();
  Workspace w("m-save");
  std::vector<double> door, bare;
  for (int round = 0; round < kSaveRounds; ++round) {
    door.push_back(door_save(w, "m-save", content, round));
    bare.push_back(bare_save(w, "m-save", content));
  }
  const double door_ms = bench::median(door) * 1e3, bare_ms = bench::median(bare) * 1e3;
  std::printf("artefactVersionSave of 1.5 MB of HTML: door %.1f ms, bare statements %.1f ms, ratio %.2f (goal <= 1.5)\n",
              door_ms, bare_ms, door_ms / bare_ms);
}

void get_benchmark() {
  const std::string content = html_draft();
  Workspace w("m-get");
  w.on_connection([&](db::Connection& c) {
    bench::run(c, "BEGIN IMMEDIATE");
    for (int i = 1; i <= kVersions; ++i) {
      bench::run(c,
                 "INSERT INTO artefact_versions(id,artefact_id,version_number,title,content,content_format,word_count,"
                 "content_hash,metadata_json,created_by) VALUES(?1,?2,?3,'Draft',?4,'html',?5,?6,'{\"n\":1}',NULL)",
                 "artefact-version:" + std::to_string(i), w.artefact, std::int64_t{i}, content, count_words(content),
                 sha256_hex(content));
    }
    bench::run(c, "COMMIT");
  });
  Json args = Json::object();
  args["workspacePath"] = w.folder;
  args["envelope"] = Json{{"version", 1}, {"query", Json{{"type", "artefactGet"}, {"matterId", "m-get"}, {"artefactId", w.artefact}}}};

  std::vector<double> door, bare;
  std::size_t answer_bytes = 0;
  for (int round = 0; round < kGetRounds; ++round) {
    const auto start = Clock::now();
    const auto reply = execute_repository_query(w.state, w.store, "main", CommandArgs(kExecuteRepositoryQuery, args));
    door.push_back(since(start));
    if (!reply.ok || !reply.text) throw std::runtime_error("the door answered " + reply.value.dump().substr(0, 200));
    answer_bytes = reply.text->size();

    w.on_connection([&](db::Connection& c) {
      const auto bare_start = Clock::now();
      std::size_t sum = 0;
      for (const char* sql :
           {"SELECT revision FROM domain_revisions WHERE scope_type='matter' AND scope_id=?2",
            "SELECT id,matter_id,kind,title,current_version_id,created_at,updated_at FROM artefacts WHERE id=?1 AND "
            "matter_id=?2",
            "SELECT id,artefact_id,version_number,title,content,content_format,word_count,content_hash,metadata_json,"
            "created_by,created_at FROM artefact_versions WHERE artefact_id=?1 ORDER BY version_number",
            "SELECT r.id,r.artefact_version_id,r.reviewer_id,r.reviewer_email,r.status,r.findings_json,r.note,"
            "r.submitted_at,r.decided_at,r.decision_of_review_id FROM reviews r JOIN artefact_versions v ON "
            "v.id=r.artefact_version_id WHERE v.artefact_id=?1 ORDER BY r.submitted_at,r.id"}) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(c.handle(), sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error("prepare");
        sqlite3_bind_text(s, 1, w.artefact.data(), static_cast<int>(w.artefact.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, 2, "m-get", 5, SQLITE_STATIC);
        while (sqlite3_step(s) == SQLITE_ROW) {
          for (int i = 0; i < sqlite3_column_count(s); ++i) {
            if (sqlite3_column_type(s, i) == SQLITE_INTEGER) {
              sum += static_cast<std::size_t>(sqlite3_column_int64(s, i));
            } else {
              sum += static_cast<std::size_t>(sqlite3_column_bytes(s, i));
              (void)sqlite3_column_text(s, i);
            }
          }
        }
        sqlite3_finalize(s);
      }
      bare.push_back(since(bare_start));
      if (sum < kContentBytes * kVersions) throw std::runtime_error("the bare read missed rows");
    });
  }
  const double door_ms = bench::median(door) * 1e3, bare_ms = bench::median(bare) * 1e3;
  std::printf(
      "artefactGet of 100 versions of 1.5 MB: door %.1f ms, bare C API %.1f ms, ratio %.2f (goal <= 1.5); "
      "answer %.1f MiB%s\n",
      door_ms, bare_ms, door_ms / bare_ms, static_cast<double>(answer_bytes) / (1024.0 * 1024.0),
      answer_bytes > 64u * 1024u * 1024u ? " (over 64 MiB: every version's content, as the answer is fixed)" : "");
}

}  // namespace

int main() {
  try {
    save_benchmark();
    get_benchmark();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "artefact_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
