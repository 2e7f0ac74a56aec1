// A real migrated SQLCipher workspace with finalized, extracted document versions, their spans (kept true
// to their version by the schema's trigger) and case records, written by fixed SQL; and builders of
// context requests as the page sends them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json_reader.h"
#include "common/sha256.h"
#include "context_assembler/assembler.h"
#include "support/repository_workspace.h"

namespace tessaron::context_assembler::testing {

using repositories::testing::run_sql;

// Hashes a readable seed, so that tests can compute the expected hash from a name such as "bytes
// of v-1" without holding any real file.
inline std::string hex_of(const std::string& seed) { return sha256_hex(seed); }
inline std::string digest_of(const std::string& seed) { return "sha256:" + sha256_hex(seed); }

// One stored version; the defaults make a finalized, extracted version of 4 pages.
struct VersionRow {
  // Also the seed for the default generation and completion, so the id alone settles both: v-1
  // gets "gen-v-1" and digest_of("done-v-1").
  std::string id;
  std::string document;
  std::string stored_hash;  // as stored: bare, or with "sha256:"
  // An empty optional is stored as NULL, the state of a version whose page count is not known.
  std::optional<std::int64_t> page_count = 4;
  // Stored as a timestamp in finalized_at, or as NULL when false; a NULL there makes the version
  // count as mutable.
  bool finalized = true;
  std::string lifecycle = "active";
  std::string extraction = "complete";
  int needs_ocr = 0;
  std::optional<std::string> generation;  // "gen-<id>" when not given
  std::optional<std::string> completion;  // digest_of("done-<id>") when not given
  // Comes back as the revision of the extraction_generation entry in a manifest, so a new default
  // would change the expected texts of the tests.
  std::int64_t extraction_revision = 4;
  // An empty generation already means the default name, so a version without one needs this
  // separate flag. It also wins over a generation that was given.
  bool no_generation = false;
  bool no_completion = false;
};

// Adds the rows a context request needs to the repository fixture and runs both commands on them.
// The writers check with ASSERT inside a lambda, which marks the test as failed but leaves only
// the lambda, so the test body goes on after a failed insert.
struct ContextWorkspace : repositories::testing::RepositoryWorkspace {
  void add_document(const std::string& matter, const std::string& id, const std::string& lifecycle = "active") {
    on_connection([&](db::Connection& c) {
      ASSERT_TRUE(run_sql(c,
                          "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint, "
                          "lifecycle_state) VALUES (?1, ?2, 'documents/' || ?1, ?1, 'pdf', 0, 'f', ?3)",
                          id, matter, lifecycle));
    });
  }

  // Settles the optional columns first and then inserts one row. The version number is one more
  // than the versions the document already has, so a first version gets 1 and calls for the same
  // document count upwards.
  void add_version(const VersionRow& v) {
    const std::optional<std::string> generation =
        v.no_generation ? std::nullopt : std::optional(v.generation.value_or("gen-" + v.id));
    const std::optional<std::string> completion =
        v.no_completion ? std::nullopt : std::optional(v.completion.value_or(digest_of("done-" + v.id)));
    // A fixed time keeps the rows the same from run to run.
    const std::optional<std::string> finalized =
        v.finalized ? std::optional<std::string>("2026-01-01 00:00:00") : std::nullopt;
    on_connection([&](db::Connection& c) {
      ASSERT_TRUE(run_sql(c,
                          "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, "
                          "size_bytes, fingerprint, mime_type, source_hash, page_count, finalized_at, lifecycle_state, "
                          "extraction_state, needs_ocr, extraction_generation_id, extraction_completion_digest, "
                          "extraction_revision) VALUES (?1, ?2, (SELECT count(*) + 1 FROM document_versions WHERE "
                          "document_id = ?2), 'documents/' || ?1, ?1, 'pdf', 10, 'f', 'application/pdf', ?3, ?4, ?5, "
                          "?6, ?7, ?8, ?9, ?10, ?11)",
                          v.id, v.document, v.stored_hash, v.page_count, finalized, v.lifecycle, v.extraction,
                          v.needs_ocr, generation, completion, v.extraction_revision));
    });
  }

  // A span of the version; matter, document and hash are the version's own.
  void add_span(const std::string& version, std::int64_t ordinal, std::int64_t page, const std::string& text) {
    on_connection([&](db::Connection& c) {
      // INSERT from a SELECT writes one span for the version it finds. An unknown version id
      // selects nothing and inserts nothing without an SQL error, so the version must be added
      // before its spans.
      ASSERT_TRUE(run_sql(c,
                          "INSERT INTO extraction_spans (matter_id, document_id, document_version_id, ordinal, page, "
                          "source_hash, text, start_offset, end_offset) SELECT d.matter_id, d.id, dv.id, ?2, ?3, "
                          "dv.source_hash, ?4, 0, length(?4) FROM document_versions dv JOIN documents d "
                          "ON d.id = dv.document_id WHERE dv.id = ?1",
                          version, ordinal, page, text));
    });
  }

  // Takes several statements in one string, and a failure prints the text along with the
  // database's message.
  void sql(const std::string& statements) {
    on_connection([&](db::Connection& c) {
      auto ran = c.execute_batch(statements);
      ASSERT_TRUE(ran.ok()) << ran.error() << ": " << statements;
    });
  }

  // The command's answer: the result, or the message of its NativeError.
  Result<Json, std::string> assemble(const Json& request) {
    // Reads the request as a separate step, and the prefix keeps a failure here apart from a
    // refusal by the command itself.
    auto read = read_context_assembly_request(request);
    if (!read) return fail("reading: " + read.error());
    auto answer = assemble_local_context(state, store, "main", folder, read.value());
    // Only the message from the error's details is passed on, or "?" when there is none, so a
    // missing message shows up as a failed comparison.
    if (!answer) return fail(answer.error().details.value("message", std::string("?")));
    // The command answers with text. Parsing it again means that the tests judge what was really
    // written out, key order and number forms included.
    auto value = read_json(answer.value());  // the text the bridge sends
    if (!value) return fail("answer: " + value.error());
    return std::move(value).value();
  }
  // Takes the same path as assemble for the second command: read the input, run, then parse the
  // answer's text.
  Result<Json, std::string> resolve(const std::string& matter, const Json& revisions) {
    auto read = read_input_revisions(revisions);
    if (!read) return fail("reading: " + read.error());
    auto answer = resolve_local_input_revisions(state, store, "main", folder, matter, read.value());
    if (!answer) return fail(answer.error().details.value("message", std::string("?")));
    auto value = read_json(answer.value());  // the text the bridge sends
    if (!value) return fail("answer: " + value.error());
    return std::move(value).value();
  }
};

// ---- Request builders ----

inline Json labels(const std::string& domain = "matter_document") {
  // A complete set of labels that the assembler accepts. Tests change one of them to provoke a
  // refusal; the default domain is the one required of local documents.
  return Json{{"sourceDomain", domain},       {"authorityClass", "primary"}, {"verificationState", "verified"},
              {"sensitivity", "confidential"}, {"instructionTrust", "data_only"}, {"policyApproved", true}};
}

inline Json page_selection(const std::string& version, const std::string& hash, std::int64_t start,
                           std::int64_t end) {
  return Json{{"documentVersionId", version}, {"sourceHash", hash}, {"startPage", start},
              {"endPage", end},               {"policy", labels()}};
}

// Extends a page selection, so the page range still applies: an ordinal outside it is refused even
// if the version has that span.
inline Json exact_selection(const std::string& version, const std::string& hash, std::int64_t start,
                            std::int64_t end, const std::vector<std::int64_t>& ordinals,
                            const std::string& generation, const std::string& completion) {
  Json selection = page_selection(version, hash, start, end);
  Json anchors = Json::array();
  // An anchor is the generation, a colon and the ordinal, for example "gen-v-1:9". Building one
  // for each ordinal in the same order keeps the two lists aligned, as the command demands.
  for (const std::int64_t ordinal : ordinals) anchors.push_back(generation + ":" + std::to_string(ordinal));
  selection["spanOrdinals"] = ordinals;
  selection["anchorIds"] = anchors;
  selection["extractionGenerationId"] = generation;
  selection["extractionCompletionDigest"] = completion;
  return selection;
}

inline Json entity_selection(const std::string& type, const std::string& id, std::int64_t revision,
                             const std::string& domain = "user_statement") {
  // The revision is the proposition's own for a legal_proposition and the matter's for an issue;
  // any other number is refused as a mismatch.
  return Json{{"entityType", type}, {"entityId", id}, {"revision", revision}, {"policy", labels(domain)}};
}

// The first three defaults are the largest values accepted, so a test that leaves them alone is
// not held back by the budget, and one more item, byte or token is invalid.
inline Json limits(std::uint64_t max_items = 1024, std::uint64_t max_bytes = 10'000'000,
                   std::uint64_t max_tokens = 2'500'000, std::uint64_t min_items = 0) {
  return Json{{"maxItems", max_items}, {"maxBytes", max_bytes}, {"maxTokens", max_tokens}, {"minItems", min_items}};
}

// A list left out, or given as {}, is empty.
inline Json request(const std::string& matter, Json documents = Json::array(), Json entities = Json::array(),
                    Json bounds = limits()) {
  // A {} argument arrives as a null value, not as an empty list, and is replaced here so that the
  // request carries arrays in both places.
  if (documents.is_null()) documents = Json::array();
  if (entities.is_null()) entities = Json::array();
  return Json{{"protocolVersion", 1}, {"runId", "run-1"},       {"desktopRequestId", "desk-1"},
              {"matterId", matter},   {"documents", documents}, {"entities", entities},
              {"limits", bounds}};
}

}  // namespace tessaron::context_assembler::testing
