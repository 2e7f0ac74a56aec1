// The legacy matter import, both halves, each against a baseline measured in the same run:
//  1. a legacyMatterImport of 10,000 records (500 documents, 500 tasks and 1,500 in each of six more lists)
//     through execute_repository_command on a migrated SQLCipher workspace (JSON decoding, every check, every
//     row, the workspace revision and the audit event), against the same rows written by prepared INSERTs on
//     the same connection in one transaction, interleaved; goal: at most 2x.
//  2. prepare of a 10 MiB matter.json (read, parse, hash, a flushed backup, its verification), against the
//     same file work by hand in this process: the file read, its SHA-256, a copy written, flushed, renamed
//     into place and its folder flushed, and the copy read back and hashed (the fair baseline; beside it the
//     same with the parse, and the earlier `sha256sum` and `cp` of the file, whose copy is never flushed).
// Prints the medians of five rounds and their ratios.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "common/json_reader.h"
#include "common/atomic_file.h"
#include "common/file_sha256.h"
#include "common/sha256.h"
#include "common/unique_fd.h"
#include "document_foundation/legacy_matter_file.h"
#include "repositories/audit.h"
#include "repositories/repository_commands.h"

namespace {

using namespace tessaron;
using namespace tessaron::repositories;

// payload_of and raw_round loop over these same three counts, so changing one changes both sides
// of the comparison alike: 500 + 500 + 6 * 1,500 = 10,000 records.
constexpr int kDocuments = 500;
constexpr int kTasks = 500;
constexpr int kPerList = 1'500;  // chronology, citations, deadlines, research notes, parties, billing entries
constexpr int kRounds = 5;

using bench::run;
using Workspace = bench::BenchWorkspace;

std::string n(int i) { return std::to_string(i); }

// Used by both sides so that they store paths of the same form. The matter id in the path keeps
// documents of different rounds apart: matter "raw-0" and i = 3 give legacy/raw-0/exhibit-3.pdf.
std::string document_path(const std::string& matter, int i) { return "legacy/" + matter + "/exhibit-" + n(i) + ".pdf"; }

// Builds the import's payload for one matter. Its texts and numbers are repeated as SQL literals
// and bindings in raw_round; a field changed here has to change there too, or the two sides no
// longer write the same rows. Each id is the matter id, a tag for the list and the index, such as
// door-0-c-7, so rounds that share one workspace never reuse an id.
Json payload_of(const std::string& matter) {
  Json p = Json::object();
  p["type"] = "legacyMatterImport";
  p["id"] = matter;
  p["name"] = "Legacy matter " + matter;
  Json documents = Json::array(), tasks = Json::array(), chronology = Json::array(), citations = Json::array(),
       deadlines = Json::array(), notes = Json::array(), parties = Json::array(), billing = Json::array();
  for (int i = 0; i < kDocuments; ++i) {
    documents.push_back({{"id", matter + "-d-" + n(i)}, {"path", document_path(matter, i)}, {"name", "exhibit-" + n(i) + ".pdf"},
                         {"sizeBytes", 4096 + i}, {"fingerprint", "legacy:" + n(i)}, {"mimeType", "application/pdf"},
                         {"needsOcr", false}});
  }
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back({{"id", matter + "-t-" + n(i)}, {"phase", "Pleadings"}, {"title", "Task " + n(i)},
                     {"description", "Prepare the reply to the application"}, {"status", "pending"}, {"isActive", false}});
  }
  // One pass fills six lists, so entry i of each carries the same number. In raw_round the billing
  // rows have a loop of their own.
  for (int i = 0; i < kPerList; ++i) {
    chronology.push_back({{"id", matter + "-c-" + n(i)}, {"date", "2021-01-02"}, {"event", "Hearing " + n(i)},
                          {"sourceReference", "matter.json"}});
    citations.push_back({{"id", matter + "-k-" + n(i)}, {"section", n(i)}, {"act", "Indian Penal Code"}, {"status", "active"},
                         {"equivalent", ""}, {"changeNote", ""}, {"sourceReference", "p. 4"}});
    deadlines.push_back({{"id", matter + "-dl-" + n(i)}, {"label", "Reply " + n(i)}, {"date", "2021-02-03"},
                         {"deadlineType", "filing"}, {"notified", false}});
    // The empty citations array here stands against the literal '[]' that raw_round puts into
    // citations_json.
    notes.push_back({{"id", matter + "-n-" + n(i)}, {"content", "Read the order of " + n(i)}, {"citations", Json::array()},
                     {"source", "Manual Note"}});
    parties.push_back({{"id", matter + "-p-" + n(i)}, {"name", "Party " + n(i)}, {"role", "Other"}, {"contactInfo", ""}});
    billing.push_back({{"id", matter + "-b-" + n(i)}, {"description", "Drafting"}, {"entryType", "Time"}, {"quantity", 1.5},
                       {"rate", 2000.0}, {"totalAmount", 3000.0}, {"entryDate", "2021-03-04"}, {"status", "Unbilled"}});
  }
  // The arrays are moved in because copying would duplicate thousands of small objects; the locals
  // are not read again after this.
  p["documents"] = std::move(documents);
  p["tasks"] = std::move(tasks);
  p["chronology"] = std::move(chronology);
  p["citations"] = std::move(citations);
  p["deadlines"] = std::move(deadlines);
  p["researchNotes"] = std::move(notes);
  p["parties"] = std::move(parties);
  p["billingEntries"] = std::move(billing);
  return p;
}

// Wraps the payload in the envelope of one command. The matter id also goes into commandId and
// entityId, so each round sends a command with its own id.
Json import_args(Workspace& w, const std::string& matter) {
  Json envelope = read_json(R"({"commandVersion":1,"actor":{"actorType":"local-user"},"entity":{"entityType":"matter"}})").value();
  envelope["commandId"] = "legacyMatterImport-" + matter;
  envelope["scope"] = Json{{"scopeType", "workspace"}, {"scopeId", w.workspace_id}};
  envelope["entity"]["entityId"] = matter;
  // Read anew for every envelope: raw_round raises the stored workspace revision between two door
  // rounds, so a number kept from an earlier round would be out of date.
  envelope["expectedRevision"] = w.workspace_revision();
  envelope["payload"] = payload_of(matter);
  Json args = Json::object();
  args["workspacePath"] = w.folder;
  args["envelope"] = std::move(envelope);
  return args;
}

double door_round(Workspace& w, int round) {
  // The arguments are built before the clock starts, so making 10,000 JSON records is not charged
  // to the import. The CommandArgs object is built inside the timed call.
  const Json args = import_args(w, "door-" + n(round));
  const auto start = std::chrono::steady_clock::now();
  const auto reply = execute_repository_command(w.state, w.store, "main", CommandArgs(kExecuteRepositoryCommand, args),
                                                repository_executors());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A refused import ends the whole run; otherwise a quick refusal would be counted as a fast
  // import.
  if (!reply.ok) throw std::runtime_error("the door refused the import: " + reply.value.dump());
  return seconds;
}

// The same rows by hand, each statement prepared once through the connection's statement cache.
double raw_round(Workspace& w, int round) {
  // The prefix differs from door_round's "door-", so the two sides can write to the same database
  // in the same round without their ids meeting.
  const std::string m = "raw-" + n(round);
  double seconds = 0;
  w.on_connection([&](db::Connection& c) {
    // The clock starts inside the callback, so whatever on_connection does before calling it is
    // left out of the time. The result leaves through `seconds`, captured by reference.
    const auto start = std::chrono::steady_clock::now();
    // Takes the write lock at the start. Without an explicit transaction SQLite would commit after
    // every INSERT, and the time would mostly measure thousands of commits.
    run(c, "BEGIN IMMEDIATE");
    // The matter's own row comes first, since the rows below refer to it through matter_id.
    run(c, "INSERT INTO matters (id, name, client_id, client_name, court, case_number, category, status, outcome, "
           "opposing_counsel, judge_notes, created_at, updated_at) VALUES (?1, ?2, NULL, '', '', '', '', 'Active', "
           "'None', '', '', datetime('now'), datetime('now'))",
        m, "Legacy matter " + m);
    run(c, "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', ?1, 0)", m);
    for (int i = 0; i < kDocuments; ++i) {
      bench::insert_bare_document(c, m, m + "-d-" + n(i), document_path(m, i), "exhibit-" + n(i) + ".pdf",
                                  std::int64_t{4096 + i}, "legacy:" + n(i));
    }
    // Five of the six long lists are written here, one row of each per pass, with the same id tags
    // as in payload_of.
    for (int i = 0; i < kPerList; ++i) {
      run(c, "INSERT INTO parties (id, matter_id, name, role, contact_info) VALUES (?1, ?2, ?3, 'Other', '')",
          m + "-p-" + n(i), m, "Party " + n(i));
      run(c, "INSERT INTO chronology (id, matter_id, document_id, event_date, event_description, source_reference) "
             "VALUES (?1, ?2, NULL, '2021-01-02', ?3, 'matter.json')",
          m + "-c-" + n(i), m, "Hearing " + n(i));
      run(c, "INSERT INTO citations (id, matter_id, document_id, source_snapshot_id, section, act, status, equivalent, "
             "change_note, source_reference) VALUES (?1, ?2, NULL, NULL, ?3, 'Indian Penal Code', 'active', '', '', 'p. 4')",
          m + "-k-" + n(i), m, n(i));
      run(c, "INSERT INTO deadlines (id, matter_id, label, deadline_date, type, notified) "
             "VALUES (?1, ?2, ?3, '2021-02-03', 'filing', 0)",
          m + "-dl-" + n(i), m, "Reply " + n(i));
      run(c, "INSERT INTO research_notes (id, matter_id, content, citations_json, source, created_at) "
             "VALUES (?1, ?2, ?3, '[]', 'Manual Note', datetime('now'))",
          m + "-n-" + n(i), m, "Read the order of " + n(i));
    }
    for (int i = 0; i < kTasks; ++i) {
      run(c, "INSERT INTO tasks (id, matter_id, phase, title, description, status, is_active) "
             "VALUES (?1, ?2, 'Pleadings', ?3, 'Prepare the reply to the application', 'pending', 0)",
          m + "-t-" + n(i), m, "Task " + n(i));
    }
    for (int i = 0; i < kPerList; ++i) {
      run(c, "INSERT INTO billing_entries (id, matter_id, description, entry_type, quantity, rate, total_amount, "
             "entry_date, status, created_at) VALUES (?1, ?2, 'Drafting', 'Time', 1.5, 2000.0, 3000.0, '2021-03-04', "
             "'Unbilled', datetime('now'))",
          m + "-b-" + n(i), m);
    }
    // Raises the workspace revision by one, as part of the same transaction. The next import_args
    // call reads the raised number.
    run(c, "UPDATE domain_revisions SET revision = revision + 1, updated_at = datetime('now') "
           "WHERE scope_type = 'workspace' AND scope_id = ?1",
        w.workspace_id);
    // The payload and the command hash are fixed texts, so this side spends no time on making a
    // digest or an audit payload.
    run(c, "INSERT INTO audit_events (event_id, matter_id, actor_type, actor_id, event_type, entity_type, entity_id, "
           "payload_json, event_version, revision, command_id, command_hash) "
           "VALUES (?1, NULL, 'local-user', NULL, 'matter.imported', 'matter', ?2, '{}', 1, 0, ?3, 'hash')",
        bench::new_id("event"), m, "raw-" + m);
    // The commit lies inside the timed span, because that is where the transaction's pages are
    // made permanent.
    run(c, "COMMIT");
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  return seconds;
}

// A matter.json of exactly 10 MiB: chronology entries of about 500 bytes, padded in the name.
std::string ten_mebibyte_matter() {
  std::string text = R"({"id":"m-legacy","chronology":[)";
  const std::string entry_text(420, 'e');
  // Stops once fewer than about 1,000 bytes are left. An entry with a five-digit index takes 497
  // bytes with its comma, so the last one leaves at least 504 bytes for the name and the closing
  // brackets. A longer entry_text needs a larger reserve here.
  for (int i = 0; text.size() < kLegacyMatterMaxBytes - 1'000; ++i) {
    if (i) text += ',';
    text += R"({"id":"c-)" + n(i) + R"(","date":"2021-01-02","event":")" + entry_text + R"(","sourceReference":"p. )" +
            n(i) + R"("})";
  }
  text += R"(],"name":")";
  // The 2 is the closing quote and brace added next. With 494 bytes left at this point, 492
  // letters and those 2 reach the limit exactly. The subtraction is unsigned: a text already over
  // the limit would wrap to a huge count.
  text += std::string(kLegacyMatterMaxBytes - text.size() - 2, 'n');
  text += R"("})";
  return text;
}

// The prepare's file work by hand: the file read whole, its SHA-256, a copy written to a new temporary name,
// flushed, renamed into place without replacing and its folder flushed, and the copy read back and hashed.
// With `parse`, the bytes are parsed too, as the prepare does.
double by_hand(const std::filesystem::path& source, const std::filesystem::path& folder, bool parse) {
  const auto start = std::chrono::steady_clock::now();
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!in.valid() || ::fstat(in.get(), &info) != 0) throw std::runtime_error("the source did not open");
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  // read may return fewer bytes than asked for, so the loop goes on until the size from fstat is
  // reached. A count of 0 also throws: the file ended early, and the loop would otherwise never
  // finish.
  for (std::size_t filled = 0; filled < bytes.size();) {
    const ssize_t count = ::read(in.get(), bytes.data() + filled, bytes.size() - filled);
    if (count <= 0) throw std::runtime_error("the source did not read");
    filled += static_cast<std::size_t>(count);
  }
  // The parsed value is dropped at once; only the time it takes and its success matter.
  if (parse && !read_json(bytes)) throw std::runtime_error("the source did not parse");
  const std::string hash = sha256_hex(bytes);
  std::filesystem::create_directories(folder);
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string name = hash + ".json";
  {
    // O_EXCL makes this fail if copy.tmp is already there, so the caller clears the folder before
    // each call.
    UniqueFd out(::openat(directory.get(), "copy.tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    // The order matters, and the first failure stops the chain. The bytes are flushed before the
    // rename, so the final name never stands for contents not yet on the disk; the folder is
    // flushed after it, so that the new name itself lasts. close is checked because it can still
    // report a write error.
    if (!out.valid() || write_all(out.get(), bytes) != 0 || ::fsync(out.get()) != 0 || out.close() != 0 ||
        rename_no_replace(directory.get(), "copy.tmp", directory.get(), name) != 0 || ::fsync(directory.get()) != 0) {
      throw std::runtime_error("the copy by hand failed");
    }
  }
  // Opened by its final name, so the check covers the rename as well as the bytes.
  UniqueFd copy(::openat(directory.get(), name.c_str(), O_RDONLY | O_CLOEXEC));
  auto verified = file_sha256_hex(copy.get());
  if (!verified || verified.value() != hash) throw std::runtime_error("the copy did not verify");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void prepare_benchmark() {
  tessaron::testing_support::TempFolder temp;
  const std::string folder = temp.make_folder("workspace");
  const std::filesystem::path source = std::filesystem::path(folder) / "matter.json";
  const std::string bytes = ten_mebibyte_matter();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the size is read below.
  std::ofstream(source, std::ios::binary) << bytes;
  if (std::filesystem::file_size(source) != kLegacyMatterMaxBytes) throw std::runtime_error("the fixture is not 10 MiB");
  const std::filesystem::path backups = std::filesystem::path(folder) / ".tessaron" / "legacy-import";
  const std::filesystem::path hand = std::filesystem::path(folder) / "by-hand";
  const std::string copy = (std::filesystem::path(folder) / "copy.json").string();

  std::vector<double> prepares, fair, parsed, earlier;
  for (int round = 0; round < kRounds; ++round) {
    // Cleared outside the timed span, so every round starts without the backup of the round
    // before.
    std::filesystem::remove_all(backups);
    const auto start = std::chrono::steady_clock::now();
    auto prepared = prepare_legacy_matter_file(folder);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Both layers are tested: an error, and an answer that holds no prepared file, each end the
    // run.
    if (!prepared || !prepared.value()) throw std::runtime_error("prepare failed");
    prepares.push_back(seconds);
    std::filesystem::remove_all(hand);
    fair.push_back(by_hand(source, hand, false));
    // The source is the same, so its hash and the copy's name are too; rename_no_replace would
    // refuse the name left by the call above.
    std::filesystem::remove_all(hand);
    parsed.push_back(by_hand(source, hand, true));
    std::filesystem::remove(copy);
    // Both times include starting a process, which the work by hand does not have.
    const double baseline =
        bench::seconds_of_command({"sha256sum", source.string()}, true) + bench::seconds_of_command({"cp", source.string(), copy});
    if (baseline < 0) throw std::runtime_error("sha256sum or cp failed");
    earlier.push_back(baseline);
  }
  const double prepare_ms = bench::median(prepares) * 1e3, fair_ms = bench::median(fair) * 1e3;
  const double parsed_ms = bench::median(parsed) * 1e3, earlier_ms = bench::median(earlier) * 1e3;
  std::printf("prepare of a 10 MiB matter.json %.1f ms; read, SHA-256, flushed copy and its verification by hand "
              "%.1f ms, ratio %.2f; the same with the parse %.1f ms, ratio %.2f; sha256sum + cp of it %.1f ms, "
              "ratio %.2f\n",
              prepare_ms, fair_ms, prepare_ms / fair_ms, parsed_ms, prepare_ms / parsed_ms, earlier_ms,
              prepare_ms / earlier_ms);
}

}  // namespace

int main() {
  try {
    {
      // The inner block destroys the workspace before the prepare half starts, so the two halves
      // do not overlap.
      Workspace w;
      std::vector<double> door, raw;
      // The two sides take turns on one growing database, so a slow spell of the machine or a
      // larger file weighs on both.
      for (int round = 0; round < kRounds; ++round) {
        door.push_back(door_round(w, round));
        raw.push_back(raw_round(w, round));
      }
      const double door_ms = bench::median(door) * 1e3;
      const double raw_ms = bench::median(raw) * 1e3;
      std::printf("legacyMatterImport of %d records: execute_repository_command %.1f ms, the same rows by prepared "
                  "INSERTs in one transaction %.1f ms, ratio %.2f (goal: at most 2)\n",
                  kDocuments + kTasks + 6 * kPerList, door_ms, raw_ms, door_ms / raw_ms);
    }
    prepare_benchmark();
    return 0;
  } catch (const std::exception& error) {
    // Failures in either half are thrown as exceptions and end here with exit code 1; medians
    // already printed for the first half stay on the output.
    std::fprintf(stderr, "legacy_import_bench: %s\n", error.what());
    return 1;
  }
}
