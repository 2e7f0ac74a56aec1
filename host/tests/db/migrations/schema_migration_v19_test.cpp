/*
 * Checks that rebuilding the full-text index of spans after schema version 18 changes how its rows
 * are keyed and tagged but not what a search answers. The fixture migrates a workspace to version
 * 18 and fills it with rows in the old form. The old statements record their answers first, then
 * the remaining migrations run, and today's search must give the same strings. A second test ends
 * a child process partway through the migration and expects the database still at version 18, with
 * its old answers, and ready to be migrated again.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/span_index_match.h"
#include "document_foundation/operations/span_search.h"
#include "support/schema_fixture.h"

namespace tessaron {
namespace {

using namespace testing_support;
using db::migrations::run_schema_migrations;
namespace fs = std::filesystem;

// Spans of three matters as the version-18 writers left them: each span's index row with its span id as
// text, the index's own rowids in another order than the span ids; a tombstoned version whose index rows are
// gone; a running extraction job; and one index row that names no span.
constexpr const char* kVersion18Workspace =
    "INSERT INTO matters (id, name) VALUES ('matter:a-1', 'A'), ('matter:b-2', 'B'), ('matter:c-3', 'C');"
    "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) VALUES "
    "('d1', 'matter:a-1', 'p1', 'a.txt', 'txt', 1, 'f1'), ('d2', 'matter:a-1', 'p2', 'b.txt', 'txt', 1, 'f2'), "
    "('d3', 'matter:b-2', 'p3', 'c.txt', 'txt', 1, 'f3'), ('d4', 'matter:c-3', 'p4', 'd.txt', 'txt', 1, 'f4');"
    "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
    "fingerprint, mime_type, source_hash, extraction_state, lifecycle_state) VALUES "
    "('v1', 'd1', 1, 'p1', 'a.txt', 'txt', 1, 'f1', 'text/plain', 'h1', 'complete', 'active'), "
    "('v2', 'd2', 1, 'p2', 'b.txt', 'txt', 1, 'f2', 'text/plain', 'h2', 'complete', 'tombstoned'), "
    "('v3', 'd3', 1, 'p3', 'c.txt', 'txt', 1, 'f3', 'text/plain', 'h3', 'complete', 'active'), "
    "('v4', 'd4', 1, 'p4', 'd.txt', 'txt', 1, 'f4', 'text/plain', 'h4', 'running', 'active');"
    "INSERT INTO extraction_spans (id, matter_id, document_id, document_version_id, ordinal, page, paragraph, "
    "source_hash, text, start_offset, end_offset) VALUES "
    "(1, 'matter:a-1', 'd1', 'v1', 0, 1, 1, 'h1', 'The contract was signed in March.', 0, 33), "
    "(2, 'matter:a-1', 'd1', 'v1', 1, 2, NULL, 'h1', 'A breach of contract gives notice rights.', 33, 74), "
    "(3, 'matter:a-1', 'd2', 'v2', 0, 1, 1, 'h2', 'The removed contract and its notice.', 0, 36), "
    "(4, 'matter:b-2', 'd3', 'v3', 0, 1, 1, 'h3', 'Notice of breach of contract served.', 0, 36), "
    "(5, 'matter:b-2', 'd3', 'v3', 1, 1, 2, 'h3', 'The contract holds.', 36, 55), "
    "(6, 'matter:c-3', 'd4', 'v4', 0, 3, 4, 'h4', 'No contract here, only a notice.', 0, 32);"
    "INSERT INTO extraction_spans_fts (rowid, text, matter_id, document_id, document_version_id, page, paragraph, "
    "source_hash, span_id) VALUES "
    "(10, 'The contract was signed in March.', 'matter:a-1', 'd1', 'v1', 1, 1, 'h1', '1'), "
    "(11, 'A breach of contract gives notice rights.', 'matter:a-1', 'd1', 'v1', 2, '', 'h1', '2'), "
    "(12, 'Notice of breach of contract served.', 'matter:b-2', 'd3', 'v3', 1, 1, 'h3', '4'), "
    "(13, 'The contract holds.', 'matter:b-2', 'd3', 'v3', 1, 2, 'h3', '5'), "
    "(14, 'No contract here, only a notice.', 'matter:c-3', 'd4', 'v4', 3, 4, 'h4', '6'), "
    "(15, 'An orphan row.', 'matter:a-1', 'd9', 'v9', 1, 1, 'h9', NULL);"
    "INSERT INTO document_jobs (id, kind, document_version_id, status) VALUES ('j1', 'extract', 'v4', 'running');";

// The statements of version 18: the matter compared on every row of the term's postings, the span joined
// through the span id held as text.
constexpr const char* kVersion18FullText =
    "SELECT document_id, document_version_id, CAST(page AS INTEGER), "
    "CASE WHEN paragraph = '' THEN NULL ELSE CAST(paragraph AS INTEGER) END, source_hash, "
    "snippet(extraction_spans_fts, 0, '[', ']', '...', 24) "
    "FROM extraction_spans_fts WHERE matter_id = ?1 AND extraction_spans_fts MATCH ?2 LIMIT 25";
// The index match narrows the rows to candidates, and instr then requires the phrase itself in the
// span, without regard to case. The excerpt begins 60 characters before the phrase but not before
// character 1: for a phrase at position 3, 3 - 60 is -57, so it begins at 1. It runs for at most
// 240 characters.
constexpr const char* kVersion18Phrase =
    "SELECT e.document_id, e.document_version_id, e.page, e.paragraph, e.source_hash, "
    "substr(e.text, max(instr(lower(e.text), lower(?3)) - 60, 1), 240) "
    "FROM extraction_spans_fts f JOIN extraction_spans e ON e.id = CAST(f.span_id AS INTEGER) "
    "WHERE extraction_spans_fts MATCH ?2 AND e.matter_id = ?1 AND instr(lower(e.text), lower(?3)) > 0 "
    "ORDER BY e.document_version_id, e.ordinal LIMIT 25";

struct Query {
  std::string text;
  bool exact;
};
// "orphan" finds only the index row that names no span: the old full-text statement does not join
// the spans, so it answers that row for matter:a-1, and the rebuilt index must keep doing so.
// "nothing" has no hit in any matter and covers the empty answer.
const std::vector<Query> kQueries = {
    {"contract", false}, {"notice contract", false}, {"breach of contract", true}, {"orphan", false},
    {"march", false},    {"nothing", false},
};
const std::vector<std::string> kMatters = {"matter:a-1", "matter:b-2", "matter:c-3"};

// Each of the six columns is followed by a bar, with NULL spelled out. current_answers writes its
// hits in the same form, and the two must stay alike or the comparison fails without any change in
// the search.
std::string hit_text(const db::Statement& row) {
  std::string text;
  for (int column = 0; column < 6; ++column) {
    text += row.column_is_null(column) ? "NULL" : row.column_text(column);
    text += '|';
  }
  return text;
}

// Every answer of the version-18 statements, matter by matter and query by query.
std::vector<std::string> version18_answers(db::Connection& connection) {
  std::vector<std::string> answers;
  for (const std::string& matter : kMatters) {
    for (const Query& query : kQueries) {
      auto statement = connection.prepare(query.exact ? kVersion18Phrase : kVersion18FullText);
      // A failure becomes the sole element, so it shows up as a wrong size or a differing list and
      // carries its cause.
      if (!statement) return {"prepare failed: " + statement.error()};
      // The phrase statement needs the text twice: in double quotes as one phrase for the index,
      // and bare for instr.
      if (query.exact) {
        (void)statement.value().bind_all(matter, "\"" + query.text + "\"", query.text);
      } else {
        (void)statement.value().bind_all(matter, default_match_expression(query.text));
      }
      // The label is kept even when no row follows, so there is one answer for each matter and
      // query, 3 * 6 = 18, at a fixed place.
      std::string answer = matter + " " + query.text + ":";
      auto read = db::for_each_row(statement.value(), [&](db::Statement& row) -> Status<std::string> {
        answer += " " + hit_text(row);
        return ok_unit();
      });
      if (!read) return {"step failed: " + read.error()};
      answers.push_back(answer);
    }
  }
  return answers;
}

// The same through the search of today's schema.
std::vector<std::string> current_answers(db::Connection& connection) {
  std::vector<std::string> answers;
  for (const std::string& matter : kMatters) {
    for (const Query& query : kQueries) {
      auto hits = search_document_spans(connection, SearchInput{"", matter, query.text, query.exact, {}});
      if (!hits) return {"search failed: " + hits.error()};
      std::string answer = matter + " " + query.text + ":";
      for (const SearchHit& hit : hits.value()) {
        answer += " " + hit.document_id + "|" + hit.document_version_id + "|" + std::to_string(hit.page) + "|" +
                  (hit.paragraph ? std::to_string(*hit.paragraph) : "NULL") + "|" + hit.source_hash + "|" +
                  hit.snippet + "|";
      }
      answers.push_back(answer);
    }
  }
  return answers;
}

class SchemaMigration19 : public SchemaFixture {
 protected:
  // Stops the migrations at 18 before adding the rows, since they are written for that version's
  // tables. Failures are reported with EXPECT because ASSERT returns without a value and cannot be
  // used in a function that returns a connection.
  db::Connection version18_workspace(const TempFolder& folder) {
    enroll(folder);
    auto connection = open_workspace(fs::path(folder.path()) / "ombra_matter.db");
    auto migrated = db::migrations::detail::run_schema_migrations_with(connection, kUuid, take_archive(),
                                                                       steps_up_to(18));
    EXPECT_TRUE(migrated.ok()) << migrated.error().message;
    auto filled = connection.execute_batch(kVersion18Workspace);
    EXPECT_TRUE(filled.ok()) << filled.error();
    return connection;
  }
};

TEST_F(SchemaMigration19, TheRebuiltIndexAnswersEveryMatterAsBeforeWithTagsAndSpanRowids) {
  TempFolder folder;
  auto connection = version18_workspace(folder);
  const std::vector<std::string> before = version18_answers(connection);
  ASSERT_EQ(before.size(), kMatters.size() * kQueries.size());
  // One answer is written out, for the first matter and the second query, so that two equally
  // empty lists of hits cannot pass as equal.
  EXPECT_EQ(before[1], "matter:a-1 notice contract: d1|v1|2|NULL|h1|A breach of [contract] gives [notice] rights.|");
  const auto rows_before = texts(connection, "SELECT count(*) FROM extraction_spans_fts");

  auto migrated = run_schema_migrations(connection, kUuid, take_archive());
  ASSERT_TRUE(migrated.ok()) << migrated.error().message;
  EXPECT_EQ(recorded_versions(connection), versions_up_to(26));
  EXPECT_EQ(current_answers(connection), before);

  EXPECT_EQ(texts(connection, "SELECT count(*) FROM extraction_spans_fts"), rows_before);
  // Each row that names a span has the span's id as rowid; the orphan keeps a rowid no span can have.
  EXPECT_EQ(texts(connection, "SELECT rowid || ' ' || ifnull(span_id, 'NULL') FROM extraction_spans_fts ORDER BY rowid"),
            (std::vector<std::string>{"-15 NULL", "1 1", "2 2", "4 4", "5 5", "6 6"}));
  // The tags stored in the index must equal those the function computes. DISTINCT has to leave one
  // value for each matter, and for matter:a-1 that takes in the orphan's row as well.
  for (const std::string& matter : kMatters) {
    EXPECT_EQ(texts(connection, "SELECT DISTINCT matter_tag FROM extraction_spans_fts WHERE matter_id = '" + matter + "'"),
              std::vector<std::string>{span_index_matter_tag(matter)});
  }
  EXPECT_EQ(span_index_matter_tag("matter:a-1").size(), 65u);
  EXPECT_EQ(texts(connection, "SELECT status FROM document_jobs"), std::vector<std::string>{"running"});
  EXPECT_EQ(texts(connection, "SELECT count(*) FROM extraction_spans"), std::vector<std::string>{"6"});
}

// The kill comes halfway through the work a whole migration does, counted in the engine's steps.
TEST_F(SchemaMigration19, AKillDuringTheRebuildLeavesVersion18AndTheNextOpenCompletesIt) {
  // Counted in a trial run on a folder of its own, so that the real one is still at version 18 for
  // the kill.
  std::int64_t whole = 0;
  {
    TempFolder trial;
    auto connection = version18_workspace(trial);
    // The engine calls the handler about once per 10 virtual machine steps. It returns 0 after
    // counting, as another value would interrupt the statement.
    sqlite3_progress_handler(
        connection.handle(), 10, [](void* count) { return ++*static_cast<std::int64_t*>(count), 0; }, &whole);
    ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());
    sqlite3_progress_handler(connection.handle(), 0, nullptr, nullptr);
  }
  ASSERT_GT(whole, 10);

  TempFolder folder;
  std::vector<std::string> before;
  {
    // The scope closes this connection before the fork: an SQLite connection must not be carried
    // into a child process.
    auto connection = version18_workspace(folder);
    ASSERT_TRUE(connection.execute_batch("PRAGMA journal_mode = WAL;").ok());
    before = version18_answers(connection);
  }
  const fs::path path = folder / "ombra_matter.db";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Static, because the handler is passed as a plain function pointer and its lambda cannot
    // capture.
    static std::int64_t left = whole / 2;
    auto connection = db::Connection::open(path, db::OpenMode::MustExist);
    // Exit code 1 means that the database could not be opened or unlocked, 7 that the child died
    // within the migration and 0 that it ran to the end. _exit runs no destructors, so the
    // connection is not closed and no rollback is made, as in a kill.
    if (!connection || !unlock_database(connection.value(), kKey).ok()) _exit(1);
    sqlite3_progress_handler(connection.value().handle(), 10, [](void*) -> int {
      if (--left <= 0) _exit(7);
      return 0;
    }, nullptr);
    (void)run_schema_migrations(connection.value(), kUuid, take_archive());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 7);

  auto connection = open_workspace(path);
  // Nothing of the unfinished work may remain. The recorded version, leftover tables and the
  // answers are checked apart, since a version number of 18 alone would not rule out a half-built
  // index.
  EXPECT_EQ(recorded_versions(connection), versions_up_to(18));
  EXPECT_EQ(texts(connection, "SELECT count(*) FROM sqlite_master WHERE name LIKE '%v19%'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(version18_answers(connection), before);
  ASSERT_TRUE(run_schema_migrations(connection, kUuid, take_archive()).ok());
  EXPECT_EQ(recorded_versions(connection), versions_up_to(26));
  EXPECT_EQ(current_answers(connection), before);
}

}  // namespace
}  // namespace tessaron
