// A run's context over a large matter: 300 finalized documents of 100 pages with 1,000,000 spans in all
// (words drawn with a fixed seed) and 100 case records, on a migrated SQLCipher workspace. One request of
// 300 page ranges, 600 exact spans (two on one page of each document) and the 100 records goes through
// assemble_local_context, against the same statements stepped bare through the SQLite C API on the same
// connection (prepared once, each round in one read transaction) plus one SHA-256 over the contents read,
// the rounds of both sides taking turns (beside the earlier statements, which read the matter's revision for
// each selection and record and an exact selection's pages twice). Then the manifest's 1,001 input
// revisions go through resolve_local_input_revisions against their bare statements (the matter's revision
// read once), beside the earlier statements, which read it for every entry, again in turns.
// Prints the medians, their ratios (goals: at most 1.3 for the context, 1.5 for the revisions), the time the
// connection's lock is held, the answer's size and the assembly's heap peak.
// Usage: context_assembly_bench [spans, default 1000000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bench_workspace.h"
#include "common/json_reader.h"
#include "common/sha256.h"
#include "context_assembler/assembler.h"
#include "heap_counter.h"

namespace {

using namespace tessaron;
using Clock = std::chrono::steady_clock;

constexpr int kDocuments = 300;
constexpr int kPages = 100;
// Four kinds of record are written, so 25 of each make the 100 records of the request.
constexpr int kRecordsPerKind = 25;
constexpr int kRounds = 15;
// Bound by bind_text without a copy, which works because this string lives as long as the program.
const std::string kMatter = "matter:bench";

// The prefix is 17 characters long, and the bare statements cut exactly that many to get from a
// version id to its document's id. A change of the prefix must change that cut too.
std::string version_id(int d) { return "document-version:" + std::to_string(d); }
// The database stores this digest as bare hex, while the request carries it behind "sha256:". The
// completion digest below has the prefix in both places.
std::string hash_of(int d) { return sha256_hex("document " + std::to_string(d)); }
std::string completion_of(int d) { return "sha256:" + sha256_hex("completion " + std::to_string(d)); }
std::string generation_of(int d) { return "extraction-generation:" + std::to_string(d); }
// 37 shares no factor with 100, so every hundred consecutive documents touch each page once.
// Document 3 gives 1 + 111 % 100 = page 12.
int page_of(int d) { return 1 + (d * 37) % kPages; }
// Document 3 gives 1 + 170 % 100 = page 71. This page never equals page_of(d): the two products
// differ by 16d + 11, which is odd and so no multiple of 100. A document's page range and its
// exact spans thus always read different pages.
int exact_page_of(int d) { return 1 + (d * 53 + 11) % kPages; }

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Writes the matter, its documents, spans and records in one transaction, and answers the number
// of spans per page, from which request_json works out the ordinals that lie on a given page.
long fill(db::Connection& c, long spans) {
  static const char* kWords[] = {"lease", "notice", "tenant", "rent", "clause", "premises", "term", "deposit",
                                 "breach", "cure", "landlord", "renewal", "survey", "arrears", "possession", "court"};
  // The generator's sequence is fixed by the C++ standard, so the same seed draws the same words
  // in every run and the hashed contents stay comparable.
  std::mt19937_64 random(20261216);
  // Both divisions round down: 1,000,000 spans give 3,333 per document and 33 per page. The page
  // count divides by per_page below, so the argument has to be at least 30,000 (300 documents of
  // 100 pages).
  const long per_document = spans / kDocuments;
  const long per_page = per_document / kPages;
  bench::run(c, "BEGIN");
  bench::run(c, "INSERT INTO matters (id, name) VALUES (?1, 'Bench')", kMatter);
  // Revision 3 is what the request later states for each issue, claim and chronology record; the
  // two have to agree.
  bench::run(c, "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', ?1, 3)", kMatter);
  for (int d = 0; d < kDocuments; ++d) {
    const std::string document = "document:" + std::to_string(d);
    bench::run(c,
               "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) "
               "VALUES (?1, ?2, ?1, 'd.pdf', 'pdf', 1, ?3)",
               document, kMatter, hash_of(d));
    // The completed extraction state, the generation and the digest written here are what the
    // version statement filters on and what the exact selections name. The source hash is the same
    // value as the fingerprint, and both repeat in each span.
    bench::run(c,
               "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
               "fingerprint, mime_type, source_hash, page_count, finalized_at, extraction_state, "
               "extraction_generation_id, extraction_completion_digest, extraction_revision) VALUES (?1, ?2, 1, ?1, "
               "'d.pdf', 'pdf', 1, ?3, 'application/pdf', ?3, ?4, '2026-01-01 00:00:00', 'complete', ?5, ?6, 2)",
               version_id(d), document, hash_of(d), std::int64_t{kPages}, generation_of(d), completion_of(d));
  }
  // Prepared once and reused for all spans. ?7 serves twice, so the end offset is the length of
  // the text that is stored.
  auto span = c.prepare(
      "INSERT INTO extraction_spans (matter_id, document_id, document_version_id, ordinal, page, source_hash, text, "
      "start_offset, end_offset) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, length(?7))");
  if (!span) throw std::runtime_error(span.error());
  long written = 0;
  for (int d = 0; d < kDocuments; ++d) {
    for (long n = 0; n < per_document; ++n) {
      std::string text;
      for (int w = 0; w < 12; ++w) {
        if (w > 0) text += ' ';
        text += kWords[random() % 16];
      }
      // Ordinals run through the pages in order: with 33 per page, 0 to 32 lie on page 1 and 33
      // starts page 2. The rest left by the rounding would reach page 101 (ordinals 3,300 to
      // 3,332), so it is held on page 100, which then has 66 spans.
      const std::int64_t page = std::min<long>(kPages, 1 + n / per_page);
      // SQLite refuses new values on a statement that was stepped and not reset, so the reset
      // comes first. Binding and running share one condition, which keeps the temporary strings
      // alive until the row is written.
      if (!span.value().reset() ||
          !span.value().bind_all(kMatter, "document:" + std::to_string(d), version_id(d), std::int64_t{n}, page,
                                 hash_of(d), text) ||
          !span.value().run()) {
        throw std::runtime_error("span insert failed: " + db::sqlite_error_text(c.handle()));
      }
      ++written;
    }
  }
  // Propositions carry a revision of their own, 9; the other three kinds have none here and answer
  // to the matter's.
  for (int r = 0; r < kRecordsPerKind; ++r) {
    const std::string n = std::to_string(r);
    bench::run(c, "INSERT INTO issues (id, matter_id, title, description) VALUES (?1, ?2, 'Issue ' || ?1, 'Whether')",
               "issue:" + n, kMatter);
    bench::run(c, "INSERT INTO matter_claims (id, matter_id, text, classification) VALUES (?1, ?2, 'Claim', 'admitted')",
               "claim:" + n, kMatter);
    bench::run(c, "INSERT INTO legal_propositions (id, matter_id, text, revision) VALUES (?1, ?2, 'Section', 9)",
               "proposition:" + n, kMatter);
    bench::run(c,
               "INSERT INTO chronology (id, matter_id, event_date, event_description) VALUES (?1, ?2, '2026-01-02', "
               "'Hearing')",
               "chronology:" + n, kMatter);
  }
  bench::run(c, "COMMIT");
  return per_page;
}

// The policy labels differ between selections in their source domain alone.
Json labels(const char* domain) {
  return Json{{"sourceDomain", domain},       {"authorityClass", "primary"},    {"verificationState", "verified"},
              {"sensitivity", "confidential"}, {"instructionTrust", "data_only"}, {"policyApproved", true}};
}

// Builds two selections per document, one of a whole page and one of two exact spans, so 600
// selections ask for 300 pages and 600 spans. It has to use the same id, hash and page functions
// as fill, or the selections would name rows that do not exist.
Json request_json(long per_page) {
  Json documents = Json::array();
  for (int d = 0; d < kDocuments; ++d) {
    const std::string hash = "sha256:" + hash_of(d);
    documents.push_back(Json{{"documentVersionId", version_id(d)}, {"sourceHash", hash}, {"startPage", page_of(d)},
                             {"endPage", page_of(d)}, {"policy", labels("matter_document")}});
    const int page = exact_page_of(d);
    // Page p starts at ordinal (p - 1) * per_page. For document 3 and 33 spans per page, page 71
    // starts at 2,310 and the ordinals are 2,313 and 2,317. The larger offset is 7, so both lie on
    // the page only while it has at least eight spans, which takes 240,000 spans in all.
    const std::int64_t first = (page - 1) * per_page + 3, second = (page - 1) * per_page + 7;
    // The ordinals are given in descending order, the reverse of how they are stored. The anchor
    // ids name the same spans in the same order, each as the generation, a colon and the ordinal.
    documents.push_back(Json{{"documentVersionId", version_id(d)},
                             {"sourceHash", hash},
                             {"startPage", page},
                             {"endPage", page},
                             {"policy", labels("matter_document")},
                             {"spanOrdinals", {second, first}},
                             {"anchorIds",
                              {generation_of(d) + ":" + std::to_string(second), generation_of(d) + ":" + std::to_string(first)}},
                             {"extractionGenerationId", generation_of(d)},
                             {"extractionCompletionDigest", completion_of(d)}});
  }
  Json entities = Json::array();
  for (int r = 0; r < kRecordsPerKind; ++r) {
    const std::string n = std::to_string(r);
    // The revision is the matter's for these kinds and the record's own for a proposition, as fill
    // wrote them: 3 and 9.
    entities.push_back(Json{{"entityType", "issue"}, {"entityId", "issue:" + n}, {"revision", 3}, {"policy", labels("user_statement")}});
    entities.push_back(Json{{"entityType", "matter_claim"}, {"entityId", "claim:" + n}, {"revision", 3}, {"policy", labels("user_statement")}});
    entities.push_back(Json{{"entityType", "legal_proposition"}, {"entityId", "proposition:" + n}, {"revision", 9}, {"policy", labels("official_legal")}});
    entities.push_back(Json{{"entityType", "chronology"}, {"entityId", "chronology:" + n}, {"revision", 3}, {"policy", labels("user_statement")}});
  }
  // The item limit of 1,024 lies just above the 1,000 pieces asked for: 300 pages, 600 spans and
  // 100 records.
  return Json{{"protocolVersion", 1}, {"runId", "run"}, {"desktopRequestId", "desk"}, {"matterId", kMatter},
              {"documents", documents}, {"entities", entities},
              {"limits", Json{{"maxItems", 1024}, {"maxBytes", 10'000'000}, {"maxTokens", 2'500'000}, {"minItems", 1}}}};
}

// The bare statements, prepared once on the connection.
struct Bare {
  // The connection is borrowed and the statements are owned. The destructor finalizes them, so a
  // Bare has to end before its connection is closed; in main the workspace is declared first and
  // so is destroyed last.
  sqlite3* db;
  std::vector<sqlite3_stmt*> all;
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    // The persistent flag tells SQLite that the statement will be kept for long, so that it spares
    // the connection's lookaside memory. A failed prepare leaves no statement behind, which is why
    // it is added to the list only afterwards.
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db));
    }
    all.push_back(s);
    return s;
  }
  ~Bare() {
    for (sqlite3_stmt* s : all) sqlite3_finalize(s);
  }
};

// SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. The string must stay
// alive and unchanged until the statement has been stepped, so callers pass named strings and no
// temporaries.
void bind_text(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
}

// Steps the statement to its end, feeding every text column to the hash; answers the rows.
int step_all(sqlite3_stmt* s, Sha256Stream* hash) {
  int rows = 0, rc = 0;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    for (int col = 0; col < sqlite3_column_count(s); ++col) {
      // The type is asked before the value is read, because reading a column as another type can
      // convert it. Without a hash, text too is read as an integer and adds nothing to the digest.
      if (sqlite3_column_type(s, col) == SQLITE_TEXT && hash != nullptr) {
        hash->update(sqlite3_column_text(s, col), static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
      } else {
        (void)sqlite3_column_int64(s, col);
      }
    }
    ++rows;
  }
  // Any end but SQLITE_DONE counts as failure, so a round cut short by an error cannot enter the
  // medians as a fast one.
  if (rc != SQLITE_DONE) throw std::runtime_error("bare step failed");
  // The reset ends the statement's read and lets the next call bind new values; SQLite keeps the
  // old bindings until then.
  sqlite3_reset(s);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const long spans = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  // Line buffering makes each progress line appear at once, also when the output goes to a pipe or
  // a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bench::BenchWorkspace workspace;
  long per_page = 0;
  workspace.on_connection([&](db::Connection& c) {
    const auto start = Clock::now();
    per_page = fill(c, spans);
    // Done before the first round, so that both sides are measured on a connection in the same
    // state.
    bench::warm_statement_cache(c);
    std::printf("%ld spans in %d documents of %d pages written in %.1f s\n", spans, kDocuments, kPages,
                ms_since(start) / 1000);
  });
  const Json text = request_json(per_page);
  // The request is decoded once, outside the timed part, so the rounds measure the assembly and
  // not the reading of its JSON.
  auto request = context_assembler::read_context_assembly_request(text);
  if (!request) throw std::runtime_error(request.error());

  // The command, and the lock's hold inside it: one round.
  std::vector<double> command, held;
  std::string answer_text;
  long long peak = 0;
  // Runs the assembly twice. The first run goes through the whole command and gives the time, the
  // heap growth and the answer; the second calls assemble_context directly on the locked
  // connection, so its time leaves out opening the workspace and waiting for the lock.
  const auto command_round = [&] {
    // The bytes already live are taken off the peak, so the figure shows what the assembly adds
    // and not what the benchmark holds. The largest growth of all rounds is kept.
    const long long before = heap::live.load();
    heap::reset_peak();
    const auto start = Clock::now();
    auto assembled = context_assembler::assemble_local_context(workspace.state, workspace.store, "main",
                                                               workspace.folder, request.value());
    // The time is taken before the checks and the move of the answer, which are no part of the
    // assembly.
    command.push_back(ms_since(start));
    if (!assembled) throw std::runtime_error(assembled.error().details.dump());
    peak = std::max(peak, heap::peak.load() - before);
    answer_text = std::move(assembled).value();
    workspace.on_connection([&](db::Connection& c) {
      const auto inner = Clock::now();
      auto again = context_assembler::assemble_context(c, request.value());
      held.push_back(ms_since(inner));
      if (!again) throw std::runtime_error(again.error());
    });
  };
  // This round runs ahead of the others because the input revisions measured below come from its
  // manifest. It counts as the first of the 15, so the loop further down leaves out its own first
  // call.
  command_round();
  auto answer = read_json(answer_text);
  if (!answer) throw std::runtime_error(answer.error());
  // Refers into the parsed answer, which therefore has to stay in scope to the last print.
  const Json& manifest = answer.value()["manifest"];
  std::printf("items %zu, omissions %zu, input revisions %zu, answer %zu bytes\n", manifest["items"].size(),
              manifest["omissions"].size(), manifest["inputRevisions"].size(), answer_text.size());

  // The same statements bare, and one SHA-256 over what they read. The rounds of the command and of the bare
  // statements take turns, so that a change of the machine's load between them moves both alike. The bare
  // statements are prepared once on the workspace connection and stepped while its lock is held.
  std::vector<double> bare, earlier;
  std::vector<double> bare_resolution, earlier_resolution, resolution;
  db::Connection* connection = nullptr;
  // Keeps the address of the connection, so that the statements can be prepared once for all
  // rounds. This relies on on_connection lending the same connection each time; the rounds call it
  // again to hold the lock while they step.
  workspace.on_connection([&](db::Connection& c) { connection = &c; });
  {
    db::Connection& c = *connection;
    Bare b{c.handle(), {}};
    sqlite3_stmt* matter = b.prepare("SELECT revision FROM domain_revisions WHERE scope_type='matter' AND scope_id=?1");
    sqlite3_stmt* version = b.prepare(
        "SELECT dv.source_hash,dv.page_count,dv.finalized_at,dv.document_id,dv.extraction_generation_id,"
        "dv.extraction_completion_digest,dv.extraction_revision FROM document_versions dv "
        "JOIN documents d ON d.id=dv.document_id WHERE dv.id=?1 AND d.matter_id=?2 AND d.lifecycle_state='active' "
        "AND dv.lifecycle_state IN ('active','superseded') AND dv.extraction_state IN ('complete','limited') "
        "AND dv.needs_ocr=0");
    sqlite3_stmt* page = b.prepare(
        "SELECT text FROM extraction_spans WHERE document_version_id=?1 AND matter_id=?2 AND source_hash=?3 "
        "AND page BETWEEN ?4 AND ?5 ORDER BY page,ordinal");
    sqlite3_stmt* exact = b.prepare(
        "SELECT ordinal,text FROM extraction_spans WHERE document_version_id=?1 AND matter_id=?2 AND source_hash=?3 "
        "AND document_id=?4 AND page BETWEEN ?5 AND ?6 ORDER BY ordinal");
    // The order of this array is the numbering of kind in bare_context: issue, claim, proposition,
    // chronology. Both have to change together.
    sqlite3_stmt* content[] = {
        b.prepare("SELECT title || CASE WHEN description='' THEN '' ELSE '\n' || description END FROM issues "
                  "WHERE id=?1 AND matter_id=?2"),
        b.prepare("SELECT text FROM matter_claims WHERE id=?1 AND matter_id=?2"),
        b.prepare("SELECT text FROM legal_propositions WHERE id=?1 AND matter_id=?2"),
        b.prepare("SELECT event_date || '\n' || event_description FROM chronology WHERE id=?1 AND matter_id=?2")};
    sqlite3_stmt* proposition = b.prepare("SELECT revision FROM legal_propositions WHERE id=?1 AND matter_id=?2");
    const auto matter_revision = [&] {
      bind_text(matter, 1, kMatter);
      step_all(matter, nullptr);
    };
    // With `per_item`, the statements of the earlier assembly: the matter's revision read again for each
    // document selection and each record but a proposition, and an exact selection's pages read by page before
    // they are read by ordinal; otherwise those of the assembly now: the revision once for the request, and an
    // exact selection's page range read once, by ordinal.
    const auto bare_context = [&](bool per_item) {
      const auto start = Clock::now();
      // One transaction gives all statements the same snapshot and saves each of them from
      // starting a read of its own. Its start and end are inside the measured time.
      sqlite3_exec(c.handle(), "BEGIN", nullptr, nullptr, nullptr);
      Sha256Stream hash;
      // Read once here in both modes. With per_item, the 600 selections and the 75 records that
      // are no propositions add one read each, 676 in all.
      matter_revision();
      for (const auto& s : request.value().documents) {
        bind_text(version, 1, s.document_version_id);
        bind_text(version, 2, kMatter);
        step_all(version, nullptr);
        // Cuts the 7 characters of "sha256:", since the column holds bare hex. Both strings are
        // named because bind_text keeps their addresses until the statement has been stepped.
        const std::string stored = s.source_hash.substr(7);
        const std::string document = "document:" + s.document_version_id.substr(17);
        if (!s.span_ordinals || per_item) {
          bind_text(page, 1, s.document_version_id);
          bind_text(page, 2, kMatter);
          bind_text(page, 3, stored);
          sqlite3_bind_int64(page, 4, s.start_page);
          sqlite3_bind_int64(page, 5, s.end_page);
          // The extra pass over an exact selection's pages is stepped without the hash, so both
          // modes hash the same contents once and differ only in their reads.
          step_all(page, s.span_ordinals ? nullptr : &hash);
        }
        if (s.span_ordinals) {
          bind_text(exact, 1, s.document_version_id);
          bind_text(exact, 2, kMatter);
          bind_text(exact, 3, stored);
          bind_text(exact, 4, document);
          sqlite3_bind_int64(exact, 5, s.start_page);
          sqlite3_bind_int64(exact, 6, s.end_page);
          step_all(exact, &hash);  // every span of the page range, as the assembler reads them
        }
        if (per_item) matter_revision();
      }
      for (const auto& e : request.value().entities) {
        // Whatever is none of the first three types counts as chronology, which is enough for the
        // four types request_json writes.
        const int kind = e.entity_type == "issue" ? 0 : e.entity_type == "matter_claim" ? 1
                         : e.entity_type == "legal_proposition"                           ? 2
                                                                                          : 3;
        bind_text(content[kind], 1, e.entity_id);
        bind_text(content[kind], 2, kMatter);
        step_all(content[kind], &hash);
        if (kind == 2) {
          bind_text(proposition, 1, e.entity_id);
          bind_text(proposition, 2, kMatter);
          step_all(proposition, nullptr);
        } else if (per_item) {
          matter_revision();
        }
      }
      (void)hash.finish();
      // Nothing was written, so the rollback merely ends the read. Each statement was reset by
      // step_all before this point.
      sqlite3_exec(c.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      return ms_since(start);
    };
    for (int round = 0; round < kRounds; ++round) {
      // Called outside on_connection, because the round takes the connection's lock itself.
      if (round != 0) command_round();  // the first ran above
      workspace.on_connection([&](db::Connection&) {
        bare.push_back(bare_context(false));
        earlier.push_back(bare_context(true));
      });
    }

    // The input revisions: each entry's bare statements.
    sqlite3_stmt* exists_document = b.prepare("SELECT EXISTS(SELECT 1 FROM documents WHERE id=?1 AND matter_id=?2)");
    // The order is issue, claim, chronology, as bare_round picks them. EXISTS answers one row, 0
    // or 1, even when the record is missing.
    sqlite3_stmt* exists[] = {b.prepare("SELECT EXISTS(SELECT 1 FROM issues WHERE id=?1 AND matter_id=?2)"),
                              b.prepare("SELECT EXISTS(SELECT 1 FROM matter_claims WHERE id=?1 AND matter_id=?2)"),
                              b.prepare("SELECT EXISTS(SELECT 1 FROM chronology WHERE id=?1 AND matter_id=?2)")};
    sqlite3_stmt* stored_hash = b.prepare(
        "SELECT dv.source_hash FROM document_versions dv JOIN documents d ON d.id=dv.document_id "
        "WHERE dv.id=?1 AND d.matter_id=?2 AND dv.finalized_at IS NOT NULL AND dv.lifecycle_state!='tombstoned'");
    // Takes the matter as ?1 and the generation as ?2, the reverse of the other statements here,
    // and therefore has a branch of its own in bare_round.
    sqlite3_stmt* generation = b.prepare(
        "SELECT dv.extraction_revision,dv.extraction_completion_digest FROM document_versions dv "
        "JOIN documents d ON d.id=dv.document_id WHERE d.matter_id=?1 AND dv.extraction_generation_id=?2 "
        "AND d.lifecycle_state='active' AND dv.lifecycle_state IN ('active','superseded')");
    const Json& entries = manifest["inputRevisions"];
    // Decoded once before the rounds, so both sides start from the same typed entries.
    auto revisions = context_assembler::read_input_revisions(entries);
    if (!revisions) throw std::runtime_error(revisions.error());
    // With `per_entry`, the matter's revision is read again for every entry that answers it, as the earlier
    // resolution did; otherwise once, when the first entry needs it, as the resolution does now.
    const auto bare_round = [&](bool per_entry) {
      const auto start = Clock::now();
      sqlite3_exec(c.handle(), "BEGIN", nullptr, nullptr, nullptr);
      bool matter_read = false;
      for (const auto& entry : revisions.value()) {
        const std::string& type = entry.entity_type;
        sqlite3_stmt* s = nullptr;
        // Holds for types whose revision is the matter's; propositions and document versions turn
        // it off. A type that matches no branch leaves the statement null and costs just the
        // matter's revision.
        bool with_matter = true;
        if (type == "document") s = exists_document;
        else if (type == "issue") s = exists[0];
        else if (type == "matter_claim") s = exists[1];
        else if (type == "chronology") s = exists[2];
        else if (type == "legal_proposition") s = proposition, with_matter = false;
        else if (type == "document_version") s = stored_hash, with_matter = false;
        if (type == "extraction_generation") {
          bind_text(generation, 1, kMatter);
          bind_text(generation, 2, entry.entity_id);
          step_all(generation, nullptr);
          // A generation's row holds its own revision and digest, so the matter's revision is not
          // needed.
          continue;
        }
        if (s != nullptr) {
          bind_text(s, 1, entry.entity_id);
          bind_text(s, 2, kMatter);
          step_all(s, nullptr);
        }
        // Without per_entry, the first entry that needs the revision reads it and the later ones
        // skip the statement.
        if (with_matter && (per_entry || !matter_read)) {
          matter_revision();
          matter_read = true;
        }
      }
      sqlite3_exec(c.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      return ms_since(start);
    };
    for (int round = 0; round < kRounds; ++round) {
      // The two bare rounds and the resolution follow each other under one hold of the lock, so
      // none of the three times includes waiting for it.
      workspace.on_connection([&](db::Connection&) {
        bare_resolution.push_back(bare_round(false));
        earlier_resolution.push_back(bare_round(true));
        const auto start = Clock::now();
        auto resolved = context_assembler::resolve_input_revisions(c, kMatter, revisions.value());
        resolution.push_back(ms_since(start));
        if (!resolved) throw std::runtime_error(resolved.error());
      });
    }
  }

  // With 15 rounds, the median is the eighth of the sorted times, so a few slow rounds do not move
  // it.
  const double command_ms = bench::median(command), bare_ms = bench::median(bare);
  std::printf("assemble_local_context: median %.1f ms (lock held %.1f ms); the same statements bare and one "
              "SHA-256: %.1f ms; ratio %.2f (goal <= 1.3); heap peak %.1f MB; the earlier statements bare (the "
              "matter's revision read for every selection and record, an exact selection's pages read twice): "
              "%.1f ms, ratio %.2f\n",
              command_ms, bench::median(held), bare_ms, command_ms / bare_ms, double(peak) / 1e6,
              bench::median(earlier), command_ms / bench::median(earlier));
  const double resolve_ms = bench::median(resolution), bare_resolve_ms = bench::median(bare_resolution);
  const double earlier_resolve_ms = bench::median(earlier_resolution);
  std::printf("resolve %zu input revisions: median %.2f ms; the same statements bare: %.2f ms; ratio %.2f "
              "(goal <= 1.5); the earlier statements bare (the matter's revision read for every entry): %.2f ms\n",
              manifest["inputRevisions"].size(), resolve_ms, bare_resolve_ms, resolve_ms / bare_resolve_ms,
              earlier_resolve_ms);
  // A goal that is missed shows in the printed ratios and leaves the exit code at 0.
  return 0;
}
