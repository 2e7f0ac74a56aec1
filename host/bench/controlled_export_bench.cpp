// consume_controlled_export of a 1.5 MB rendering on a migrated SQLCipher workspace, against the same checks
// and file work by hand (the fair baseline): the export lock file taken, the journal's table made and its
// pending rows read, the destination and temporary names looked up, the capability read, both digests
// checked, the capability consumed and the journal row written in one synced transaction, then the file
// written to a new temporary name, flushed, renamed onto the destination without replacing, the folder
// flushed and the journal row completed. Beside it the earlier baseline, the file work alone. Interleaved in
// the same run (the ratios).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "common/atomic_file.h"
#include "common/digest_text.h"
#include "common/sha256.h"
#include "common/unique_fd.h"
#include "native_services/controlled_export.h"
#include "common/workspace_files.h"
#include "repositories/controlled_drafting/tables.h"
#include "workspace_access/picker_grants.h"

namespace {

using namespace tessaron;

// This counts the whole source including its paragraph tags. The rendered output wraps that
// source, so the size printed at the end is somewhat larger.
constexpr std::size_t kContentBytes = 1'500'000;
constexpr int kRounds = 15;

// The steady clock never goes backwards, so a change of the system time cannot distort a sample.
// The result is in seconds and becomes milliseconds only when printed.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An approved current version of a legal draft with its proposal row: what a capability must name.
void write_approved_draft(tessaron::db::Connection& c, const std::string& content) {
  bench::run(c, "INSERT INTO matters (id, name) VALUES ('m', 'Bench')");
  bench::run(c, "INSERT INTO artefacts (id, matter_id, kind, title) VALUES ('a', 'm', 'legal-draft', 'Claim')");
  bench::run(c, "INSERT INTO artefact_versions (id, artefact_id, version_number, title, content, content_format, "
                "word_count, content_hash) VALUES ('v', 'a', 1, 'Claim', ?1, 'html', 1, ?2)",
             content, sha256_hex(content));
  // The artefact and its version name each other, so the version goes in first and the pointer is
  // set afterwards. The query in checks_by_hand joins on this pointer and would find no capability
  // without it.
  bench::run(c, "UPDATE artefacts SET current_version_id = 'v' WHERE id = 'a'");
  bench::run(c, "INSERT INTO reviews (id, artefact_version_id, status, findings_json, note) VALUES ('r', 'v', "
                "'pending', '[]', '')");
  bench::run(c, repositories::controlled_tables::kProposals);
  bench::run(c, "INSERT INTO controlled_drafting_proposals (proposal_digest, payload_digest, desktop_request_id, "
                "matter_id, artefact_id, artefact_version_id, review_id) VALUES ('p', 'd', 'q', 'm', 'a', 'v', 'r')");
  bench::run(c, repositories::controlled_tables::kExportCapabilities);
}

// A capability of the version, as the executor issues it.
std::string issue(bench::BenchWorkspace& w, const std::string& content, const std::string& output) {
  // Each call makes a new token because a consumed capability cannot be used again. A round needs
  // two, one for each of the two consuming paths.
  const std::string token = bench::new_id("controlled-export");
  w.on_connection([&](tessaron::db::Connection& c) {
    // Source and output are both stored with their digests, so the consumer can recompute and
    // compare them. consumed_at is not set here, and the hand query accepts the row only while it
    // is NULL.
    bench::run(c, "INSERT INTO controlled_export_capabilities (token, matter_id, artefact_version_id, source_hash, "
                  "source_bytes, output_digest, format, output_bytes, expires_at) VALUES (?1, 'm', 'v', ?2, ?3, ?4, "
                  "'controlled-html', ?5, '2999-01-01T00:00:00+00:00')",
               token, sha256_reference(content), db::BlobView{content.data(), content.size()},
               sha256_reference(output), db::BlobView{output.data(), output.size()});
  });
  return token;
}

// No database is touched here. The temporary file sits in the destination folder, so the rename
// stays within one directory and the final name never shows a half-written file.
void by_hand(const std::string& folder, const std::string& name, const std::string& bytes) {
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string temporary = "." + name + ".tmp";
  // O_EXCL makes the open fail if the temporary name already exists, so a leftover file is never
  // written into.
  UniqueFd file(::openat(directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600));
  // The chain stops at the first failure and its order matters: the bytes are flushed before the
  // rename, so the final name cannot outlive its data in a crash, and the folder flush then makes
  // the rename itself durable.
  if (!file.valid() || write_all(file.get(), bytes) != 0 || ::fsync(file.get()) != 0 || file.close() != 0 ||
      rename_no_replace(directory.get(), temporary, directory.get(), name) != 0 || ::fsync(directory.get()) != 0) {
    throw std::runtime_error("the export by hand failed");
  }
}

// Runs the bare statement with its text parameters; answers the changed rows, or throws.
int bare_change(sqlite3* db, const char* sql, std::initializer_list<std::string_view> values) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error("bare prepare");
  int i = 0;
  // SQLite numbers parameters from 1, hence the increment before use. SQLITE_STATIC means the text
  // is not copied, which holds because the statement is finalized before the caller's values go
  // away.
  for (std::string_view v : values) sqlite3_bind_text(s, ++i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  // A single step must run the statement to its end, so this suits changes only: a statement that
  // returns a row would give SQLITE_ROW and throw.
  const int rc = sqlite3_step(s);
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("bare statement failed: ") + sqlite3_errmsg(db));
  // An UPDATE whose WHERE matches nothing still succeeds and gives 0 here, which is why callers
  // compare the result with 1.
  return sqlite3_changes(db);
}

// For statements without parameters; the text may hold several, and they run in order.
void bare_batch(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
}

// The consume's checks, statements and file work by hand on the same connection.
void checks_by_hand(tessaron::db::Connection& c, const std::string& workspace, const std::string& token,
                    const std::string& folder, const std::string& name) {
  const std::string locks = workspace + "/" + std::string(kOperationLocksFolder);
  const std::string lock_path = locks + "/" + std::string(kControlledExportLockKey) + ".lock";
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  // LOCK_NB makes a held lock an immediate error instead of a wait that would end up in the
  // timing. The lock lasts as long as this descriptor stays open.
  if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("the lock by hand");
  sqlite3* db = c.handle();
  // This runs in every round on the same database, so the statement has to tolerate a table that
  // already exists.
  bare_batch(db, kControlledExportJournalTable);
  {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT token,destination_path,temporary_path,output_digest FROM "
                               "controlled_export_journal WHERE status='pending' ORDER BY reserved_at",
                           -1, &s, nullptr) != SQLITE_OK) {
      throw std::runtime_error("bare prepare");
    }
    // The rows are stepped through and dropped, since only the cost of reading them counts here.
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
    sqlite3_finalize(s);
  }
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string temporary = "." + name + ".tmp";
  struct stat metadata {};
  // A result of 0 means the name exists. With AT_SYMLINK_NOFOLLOW even a dangling symbolic link
  // counts as taken.
  if (::fstatat(directory.get(), name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) == 0 ||
      ::fstatat(directory.get(), temporary.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) == 0) {
    throw std::runtime_error("the destination is taken");
  }
  // A synced commit: the level raised to FULL for it when it is lower, as the consume's transaction does.
  int level = 2;
  {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA synchronous", -1, &s, nullptr) != SQLITE_OK || sqlite3_step(s) != SQLITE_ROW) {
      throw std::runtime_error("bare synchronous");
    }
    level = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
  }
  // SQLite's levels are 0 OFF, 1 NORMAL, 2 FULL and 3 EXTRA, so a level of 1 is raised and 3 is
  // left alone. This has to come before BEGIN, because the level cannot be changed inside a
  // transaction.
  if (level < 2) bare_batch(db, "PRAGMA synchronous = FULL");
  // IMMEDIATE takes the write lock before the capability is read, so no other connection can
  // consume it between the check and the update.
  bare_batch(db, "BEGIN IMMEDIATE");
  std::string output;
  {
    sqlite3_stmt* s = nullptr;
    // A row comes back only if the token is unconsumed and unexpired, its version has a proposal,
    // and that version is still the artefact's current one.
    if (sqlite3_prepare_v2(db,
                           "SELECT e.output_bytes,e.output_digest,e.source_bytes,e.source_hash FROM "
                           "controlled_export_capabilities e JOIN controlled_drafting_proposals c ON "
                           "c.artefact_version_id=e.artefact_version_id JOIN artefacts a ON a.id=c.artefact_id AND "
                           "a.current_version_id=e.artefact_version_id WHERE e.token=?1 AND e.consumed_at IS NULL "
                           "AND datetime(e.expires_at)>datetime('now')",
                           -1, &s, nullptr) != SQLITE_OK) {
      throw std::runtime_error("bare prepare");
    }
    sqlite3_bind_text(s, 1, token.data(), static_cast<int>(token.size()), SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_ROW) throw std::runtime_error("no capability");
    // The length is passed explicitly because a blob may contain zero bytes. The copy is needed
    // because SQLite's pointer is no longer valid once the statement is finalized.
    const auto blob = [&](int column) {
      return std::string(static_cast<const char*>(sqlite3_column_blob(s, column)),
                         static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
    };
    const auto text = [&](int column) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, column))); };
    output = blob(0);
    if (sha256_reference(blob(2)) != text(3) || sha256_reference(output) != text(1)) {
      throw std::runtime_error("the digests by hand");
    }
    sqlite3_finalize(s);
  }
  const std::string destination = folder + "/" + name, temporary_path = folder + "/" + temporary;
  // Consuming the token and recording both paths commit together, so a consumed token always has a
  // journal row saying where its file belongs.
  if (bare_change(db, "UPDATE controlled_export_capabilities SET consumed_at=datetime('now') WHERE token=?1 AND "
                      "consumed_at IS NULL", {token}) != 1 ||
      bare_change(db, "INSERT INTO controlled_export_journal(token,destination_path,temporary_path,output_digest) "
                      "VALUES(?1,?2,?3,?4)", {token, destination, temporary_path, sha256_reference(output)}) != 1) {
    throw std::runtime_error("the consume by hand");
  }
  // The commit comes before any file work. A crash after it leaves a pending row that names the
  // temporary and final paths.
  bare_batch(db, "COMMIT");
  if (level < 2) bare_batch(db, ("PRAGMA synchronous = " + std::to_string(level)).c_str());
  UniqueFd file(::openat(directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600));
  // The rename refuses an existing destination, which also covers a file that appeared after the
  // earlier lookup.
  if (!file.valid() || write_all(file.get(), output) != 0 || ::fsync(file.get()) != 0 || file.close() != 0 ||
      rename_no_replace(directory.get(), temporary, directory.get(), name) != 0 || ::fsync(directory.get()) != 0) {
    throw std::runtime_error("the export by hand failed");
  }
  // This runs outside the transaction above and commits by itself, only after the folder flush, so
  // a completed row means the file is in place.
  if (bare_change(db, "UPDATE controlled_export_journal SET finalized_at=datetime('now'),status='completed' WHERE "
                      "token=?1 AND status='pending'", {token}) != 1) {
    throw std::runtime_error("the completion by hand");
  }
  (void)::unlink(lock_path.c_str());
}

int run_bench() {
  bench::BenchWorkspace w;
  // The tags take 3 + 4 = 7 bytes, so 1,499,993 letters bring the source to exactly 1,500,000
  // bytes.
  const std::string content = "<p>" + std::string(kContentBytes - 7, 'x') + "</p>";
  const std::string output = "<!doctype html><meta charset=\"utf-8\"><title>Controlled legal draft</title><main "
                             "data-controlled-version=\"v\">" + content + "</main>";
  w.on_connection([&](tessaron::db::Connection& c) { write_approved_draft(c, content); });
  const std::string out = w.temp.make_folder("out");

  std::vector<double> consumes, baselines, files;
  for (int round = 0; round < kRounds; ++round) {
    const std::string token = issue(w, content, output);
    const std::string destination = out + "/export-" + std::to_string(round) + ".html";
    // The token and the grant for this exact path are prepared before the clock starts, so their
    // cost stays out of the sample.
    if (!record_native_picker_grant(w.state.picker_grants, destination)) throw std::runtime_error("no grant");
    auto start = std::chrono::steady_clock::now();
    auto consumed = consume_controlled_export(w.state, w.store, "main", {w.folder, token, destination});
    consumes.push_back(seconds_since(start));
    if (!consumed) throw std::runtime_error("consume failed: " + consumed.error());

    const std::string hand_token = issue(w, content, output);
    w.on_connection([&](tessaron::db::Connection& c) {
      // The clock starts inside the callback, so what on_connection does around it is not counted.
      start = std::chrono::steady_clock::now();
      checks_by_hand(c, w.folder, hand_token, out, "checked-" + std::to_string(round) + ".html");
      baselines.push_back(seconds_since(start));
    });

    start = std::chrono::steady_clock::now();
    // The three paths write under different prefixes, such as export-0, checked-0 and hand-0,
    // because none may replace an existing file.
    by_hand(out, "hand-" + std::to_string(round) + ".html", output);
    files.push_back(seconds_since(start));
  }
  // Medians keep one slow flush from dominating. A ratio above 1 means the consume was slower: 12
  // ms against 10 ms prints 1.20.
  const double consume = bench::median(consumes), baseline = bench::median(baselines), file = bench::median(files);
  std::printf("%zu-byte controlled export: consume_controlled_export %.2f ms; the same checks, statements and file "
              "work by hand %.2f ms, ratio %.2f; write + fsync + no-replace rename + folder fsync by hand %.2f ms, "
              "ratio %.2f\n",
              output.size(), consume * 1000, baseline * 1000, consume / baseline, file * 1000, consume / file);
  return 0;
}

}  // namespace

int main() {
  try {
    return run_bench();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "controlled_export_bench: %s\n", error.what());
    return 1;
  }
}
