// The three controlled drafting commands through the repository core on a real SQLCipher workspace.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "common/base64.h"
#include "common/canonical_json.h"
#include "common/sha256.h"
#include "repositories/controlled_drafting/contract/approval.h"
#include "repositories/controlled_drafting/tables.h"
#include "support/drafting_workspace.h"

namespace tessaron::repositories {
namespace {

using testing::DraftingWorkspace;
using testing::envelope_of;
using testing::error_json;
using testing::matter_scope;
using testing::run_sql;
using testing_support::ControlledDocuments;
using testing_support::make_approval_receipt;
using testing_support::make_controlled_documents;
using testing_support::seal_approval_receipt;

// The whole error as error_json prints it. It carries no cause, so a test that expects it proves
// only that the operation failed below the validation rules.
const std::string kPersistence = R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})";
std::string validation(const std::string& message) {
  return Json{{"code", "VALIDATION_ERROR"}, {"message", message}}.dump();
}

TEST(ControlledDraftingExecutor, PersistApproveAndAuthorizeExport) {
  ControlledDocuments d = make_controlled_documents("flow");
  DraftingWorkspace w;
  w.write_base(d);
  w.write_run(d);
  // A fresh workspace has none of the three tables; each is created by the first command that
  // needs it.
  for (const char* table : {"controlled_drafting_proposals", "controlled_approval_receipts",
                            "controlled_export_capabilities"}) {
    EXPECT_FALSE(w.has_table(table)) << table;
  }

  // The proposal: a new version, not current, under a pending review.
  auto persisted = w.persist(d, "persist-1");
  ASSERT_TRUE(persisted) << error_json(persisted);
  const Json& data = persisted.value().data;
  // Drops the seven characters of "sha256:", so "sha256:ab12" gives "ab12". The candidate and
  // review ids are both built from these digits, which means the same result always maps to the
  // same ids.
  const std::string digits = d.result["resultDigest"].get<std::string>().substr(7);
  const std::string candidate = "controlled-draft-version:" + digits;
  EXPECT_EQ(data["artefactId"], d.artefact_id);
  EXPECT_EQ(data["artefactVersionId"], candidate);
  EXPECT_EQ(data["reviewId"], "controlled-draft-review:" + digits);
  EXPECT_EQ(data["created"], true);
  EXPECT_EQ(persisted.value().event.event_type, "controlledDrafting.proposalPersisted");
  const std::string candidate_hash = data["contentHash"].get<std::string>();
  // The contentHash in the answer is bare hex, equal to the column and to the hash of the stored
  // content. The export calls below need "sha256:" put in front of it.
  EXPECT_EQ(candidate_hash, w.text("SELECT content_hash FROM artefact_versions WHERE id='" + candidate + "'"));
  EXPECT_EQ(sha256_hex(w.text("SELECT content FROM artefact_versions WHERE id='" + candidate + "'")), candidate_hash);
  // Persisting must not move the current version: the base stays current until an approval
  // arrives.
  EXPECT_EQ(w.text("SELECT current_version_id FROM artefacts"), d.base_version_id);
  EXPECT_EQ(w.text("SELECT status FROM reviews WHERE artefact_version_id='" + candidate + "'"), "pending");
  // The query joins number and title without a space, so the leading 2 is the version number and
  // the rest is the title.
  EXPECT_EQ(w.text("SELECT version_number || title FROM artefact_versions WHERE id='" + candidate + "'"),
            "2Controlled draft 2026-12-16T06:30:00Z");
  EXPECT_TRUE(w.has_table("controlled_drafting_proposals"));
  EXPECT_FALSE(w.has_table("controlled_approval_receipts"));
  // Taken after the first persist; the repeats below must leave it unchanged.
  const std::int64_t revision = w.revision_of(d.matter_id);

  // Repeats: the same command id, or the same payload under another id, add no revision; another
  // run carrying the same result is refused.
  auto same_id = w.persist(d, "persist-1", 0);
  ASSERT_TRUE(same_id) << error_json(same_id);
  EXPECT_EQ(same_id.value().data, data);
  auto repeated = w.persist(d, "persist-2");
  ASSERT_TRUE(repeated) << error_json(repeated);
  EXPECT_EQ(repeated.value().data, data);
  EXPECT_EQ(w.revision_of(d.matter_id), revision);
  // Only the run's ids change and the result is kept, so this run would lead to the same candidate
  // id as the first. The receipts are sealed again to match the new ids, so that the refusal comes
  // from the replay check.
  ControlledDocuments other_run = d;
  other_run.desktop_request_id = "flow-request-2";
  other_run.cloud_run_id = "flow-cloud-run-2";
  other_run.seal_receipts();  // the same result digest under the other run's receipts
  w.write_run(other_run);
  EXPECT_EQ(error_json(w.persist(other_run)),
            validation("controlled drafting proposal replay conflicts with the original command"));
  // The same run with another payload is the core's conflict; the stored digest is the value form's.
  ControlledDocuments changed_task = d;
  // The run ids stay and only the instructions change, which makes this a different payload for a
  // run that already has its proposal.
  changed_task.task["draftingInstructions"] = "Draft the defence.";
  EXPECT_EQ(error_json(w.persist(changed_task)),
            validation("controlled drafting semantic replay conflicts with original payload"));
  EXPECT_EQ(w.text("SELECT payload_digest FROM controlled_drafting_proposals"),
            canonical_digest(repository_command_to_value(testing::proposal_command(d))).value());

  // No export before the approval.
  EXPECT_EQ(error_json(w.authorize(d, candidate, "sha256:" + candidate_hash)),
            validation("controlled export authorization denied"));

  // The approval makes the candidate current.
  Json receipt = make_approval_receipt(d);
  // Sealing binds the receipt to the candidate's content hash and signs it, so every edit to a
  // receipt has to come before this call.
  seal_approval_receipt(receipt, candidate_hash);
  auto approved = w.approve(d, receipt);
  ASSERT_TRUE(approved) << error_json(approved);
  EXPECT_EQ(approved.value().data, (Json{{"artefactId", d.artefact_id},
                                         {"artefactVersionId", candidate},
                                         {"decision", "approved"},
                                         {"receiptId", "flow-receipt-1"}}));
  // An approval has three visible effects: the candidate becomes current, a row appears in
  // approvals, and a decision review is stored. The ids of the last two are built from the receipt
  // id.
  EXPECT_EQ(w.text("SELECT current_version_id FROM artefacts"), candidate);
  EXPECT_EQ(w.integer("SELECT count(*) FROM approvals WHERE id='controlled-approval:flow-receipt-1'"), 1);
  EXPECT_EQ(w.text("SELECT status FROM reviews WHERE id='controlled-decision:flow-receipt-1'"), "approved");
  const std::int64_t approved_revision = w.revision_of(d.matter_id);
  // The identical receipt is accepted again as a replay, but adds neither a revision nor a second
  // receipt row.
  EXPECT_TRUE(w.approve(d, receipt));
  EXPECT_EQ(w.revision_of(d.matter_id), approved_revision);
  EXPECT_EQ(w.integer("SELECT count(*) FROM controlled_approval_receipts"), 1);

  // The export: only the host's renderer, only for the stored hash.
  const std::string hash = "sha256:" + candidate_hash;
  // Each of the next three calls departs from an acceptable request in one argument: 1 in place of
  // 0, "controlled-pdf" in place of "controlled-html", and a list that isn't empty. All three give
  // the same message.
  EXPECT_EQ(error_json(w.authorize(d, candidate, hash, 1)),
            validation("controlled export must use the code-owned native renderer"));
  EXPECT_EQ(error_json(w.authorize(d, candidate, hash, 0, "controlled-pdf")),
            validation("controlled export must use the code-owned native renderer"));
  EXPECT_EQ(error_json(w.authorize(d, candidate, hash, 0, "controlled-html", {1})),
            validation("controlled export must use the code-owned native renderer"));
  // A well-formed hash that isn't the stored one is denied, while an unknown version id is
  // reported as not found.
  EXPECT_EQ(error_json(w.authorize(d, candidate, "sha256:" + std::string(64, '0'))),
            validation("controlled export authorization denied"));
  EXPECT_EQ(error_json(w.authorize(d, "no-such-version", hash)),
            R"({"code":"NOT_FOUND","entity":"controlledExportVersion"})");
  // None of the refusals so far, not even those that reached the version lookup, may create the
  // capability table.
  EXPECT_FALSE(w.has_table("controlled_export_capabilities"));
  auto authorized = w.authorize(d, candidate, hash);
  ASSERT_TRUE(authorized) << error_json(authorized);
  const Json& export_data = authorized.value().data;
  EXPECT_TRUE(std::regex_match(export_data["authorization"].get<std::string>(), std::regex("controlled-export:[0-9a-f]{32}")));
  // This workspace runs on its default clock, so the pattern admits each permitted fraction
  // length. The exact values are checked under a fixed clock in ExportExpiryFractionDigits.
  EXPECT_TRUE(std::regex_match(export_data["expiresAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")));
  EXPECT_EQ(export_data["contentHash"], hash);
  const std::string content = w.text("SELECT content FROM artefact_versions WHERE id='" + candidate + "'");
  const std::string output = w.text("SELECT CAST(output_bytes AS TEXT) FROM controlled_export_capabilities");
  // The output is the content and the version id plus 114 bytes that depend on neither: an id of
  // 90 bytes and a content of 200 give 404. A change to the fixed part of the rendering has to
  // change this number too.
  EXPECT_EQ(output.size(), 114 + candidate.size() + content.size());
  EXPECT_NE(output.find(content), std::string::npos);
  // Two hashes are in play: contentHash covers the stored content, outputDigest the rendered bytes
  // kept with the capability.
  EXPECT_EQ(export_data["outputDigest"], "sha256:" + sha256_hex(output));
  // A new capability has NULL in consumed_at, which the query turns into 'open' so that it can be
  // read as text.
  EXPECT_EQ(w.text("SELECT ifnull(consumed_at, 'open') FROM controlled_export_capabilities"), "open");

  // A newer version saved after the approval: the approved one is no longer current.
  w.sql("INSERT INTO artefact_versions (id, artefact_id, version_number, title, content, content_format, word_count, "
        "content_hash) VALUES ('newer', ?1, 3, 'Claim', '<p>x</p>', 'html', 1, 'ab')",
        d.artefact_id);
  // The approval, the receipt and the hash all still hold; moving this pointer is the only thing
  // that makes the next request fail.
  w.sql("UPDATE artefacts SET current_version_id = 'newer'");
  EXPECT_EQ(error_json(w.authorize(d, candidate, hash)), validation("controlled export authorization denied"));
}

TEST(ControlledDraftingExecutor, ARejectionLeavesTheCurrentVersion) {
  ControlledDocuments d = make_controlled_documents("reject");
  DraftingWorkspace w;
  w.write_base(d);
  w.write_run(d);
  auto persisted = w.persist(d);
  ASSERT_TRUE(persisted) << error_json(persisted);
  const std::string candidate_hash = persisted.value().data["contentHash"].get<std::string>();
  // The decision is set when the receipt is built, before sealing, so the rejection is as validly
  // signed as an approval would be.
  Json rejection = make_approval_receipt(d, "rejected");
  seal_approval_receipt(rejection, candidate_hash);
  auto rejected = w.approve(d, rejection);
  ASSERT_TRUE(rejected) << error_json(rejected);
  EXPECT_EQ(rejected.value().data["decision"], "rejected");
  // A rejection is recorded without a row in approvals, and the base remains current.
  EXPECT_EQ(w.text("SELECT current_version_id FROM artefacts"), d.base_version_id);
  EXPECT_EQ(w.integer("SELECT count(*) FROM approvals"), 0);
  // A second receipt for the decided candidate fails where the store refuses it.
  Json second = make_approval_receipt(d, "approved", "receipt-2");
  // The new receipt id keeps this from being taken as a replay, so the request goes on to the
  // store and fails there with the general persistence error.
  seal_approval_receipt(second, candidate_hash);
  EXPECT_EQ(error_json(w.approve(d, second)), kPersistence);
  // The first receipt's id with other content is a conflict.
  Json changed = rejection;
  // "senior-reviewer" is an accepted role and the receipt is sealed again, so the conflict comes
  // from using a known receipt id with other content.
  changed["role"] = "senior-reviewer";
  seal_approval_receipt(changed, candidate_hash);
  EXPECT_EQ(error_json(w.approve(d, changed)),
            validation("controlled drafting semantic replay conflicts with original payload"));
}

TEST(ControlledDraftingExecutor, ExportWithoutAnyProposalIsDenied) {
  ControlledDocuments d = make_controlled_documents("bare");
  DraftingWorkspace w;
  // Only the base is written: no run, no proposal, and therefore no proposal table. The id and
  // hash are correct, and the answer must still be a plain denial, not a persistence error about a
  // table that isn't there.
  w.write_base(d);
  EXPECT_EQ(error_json(w.authorize(d, d.base_version_id, "sha256:" + d.base_content_hash)),
            validation("controlled export authorization denied"));
}

// Each table appears with the first command that needs it, made by exactly its statement.
TEST(ControlledDraftingExecutor, TablesAreMadeByTheirStatements) {
  ControlledDocuments d = make_controlled_documents("tables");
  DraftingWorkspace w;
  // The inner select yields NULL when the table is absent, and the outer one turns that into
  // 'none'. The query thus gives one row either way.
  const auto stored_sql = [&w](const char* name) {
    return w.text(std::string("SELECT ifnull((SELECT sql FROM sqlite_master WHERE name='") + name + "'),'none')");
  };
  const auto as_stored = [](std::string statement) {  // the engine keeps the text without IF NOT EXISTS
    // "IF NOT EXISTS " is 14 characters long with its trailing space. The statement must contain
    // it, or find returns npos and replace throws.
    return statement.replace(statement.find("IF NOT EXISTS "), 14, "");
  };
  // This helper goes through persist and approval, so two tables exist afterwards and the third
  // has to wait for the export token below.
  const auto candidate = w.approved_candidate(d);
  EXPECT_EQ(stored_sql("controlled_drafting_proposals"), as_stored(controlled_tables::kProposals));
  EXPECT_EQ(stored_sql("controlled_approval_receipts"), as_stored(controlled_tables::kApprovalReceipts));
  EXPECT_EQ(stored_sql("controlled_export_capabilities"), "none");
  EXPECT_FALSE(w.export_token(d, candidate).empty());
  EXPECT_EQ(stored_sql("controlled_export_capabilities"), as_stored(controlled_tables::kExportCapabilities));
}

// The metadata text may hold 500,000 bytes and no more: an outstanding issue fills it to the byte.
TEST(ControlledDraftingExecutor, MetadataHoldsUpTo500000Bytes) {
  const auto documents = [](std::size_t issue_bytes) {
    ControlledDocuments d = make_controlled_documents("metadata");
    // The issue text is part of the result, so the result is sealed again after the edit;
    // otherwise its digest would no longer match.
    d.result["outstandingIssues"] = Json::array({std::string(issue_bytes, 'i')});
    d.seal_result();
    return d;
  };
  std::int64_t measured = 0;
  {
    // The first pass measures how large the metadata gets with a 10-byte issue, so the test needs
    // no fixed figure for the surrounding JSON.
    DraftingWorkspace w;
    const ControlledDocuments d = documents(10);
    w.write_base(d);
    w.write_run(d);
    ASSERT_TRUE(w.persist(d));
    // The cast to BLOB makes length() count bytes; on text it would count characters.
    measured = w.integer("SELECT length(CAST(metadata_json AS BLOB)) FROM artefact_versions WHERE id LIKE 'controlled-draft-version:%'");
  }
  for (const auto& [extra, expected] : {std::pair{0, std::string("ok")},
                                       std::pair{1, validation("metadata is too large")}}) {
    // A new workspace for each size keeps the proposals apart, since both use the same run ids
    // with different results.
    DraftingWorkspace w;
    // Each 'i' adds exactly one byte, as it needs no JSON escape. If the first pass measured 2,000
    // bytes, the issue becomes 10 + 500,000 - 2,000 = 498,010 bytes and the metadata exactly
    // 500,000; with extra at 1 it is one byte too long.
    const ControlledDocuments d = documents(static_cast<std::size_t>(10 + 500'000 - measured + extra));
    w.write_base(d);
    w.write_run(d);
    EXPECT_EQ(error_json(w.persist(d)), expected) << extra;
    if (extra == 0) {
      EXPECT_EQ(w.integer("SELECT length(CAST(metadata_json AS BLOB)) FROM artefact_versions WHERE id LIKE "
                          "'controlled-draft-version:%'"),
                500'000);
    }
  }
}

// The expiry is 300 seconds after the clock, with the fewest of 0, 3, 6 or 9 fraction digits.
TEST(ControlledDraftingExecutor, ExportExpiryFractionDigits) {
  using std::chrono::nanoseconds;
  const auto base = std::chrono::system_clock::from_time_t(4039372800);  // 2098-01-01T00:00:00Z
  // Half a second needs three digits (.500), 123,000 ns are 123 microseconds and need six
  // (.000123), and 7 ns need all nine. A whole second has no fraction and no point.
  const struct {
    nanoseconds offset;
    const char* expires_at;
  } cases[] = {
      {nanoseconds(0), "2098-01-01T00:05:00+00:00"},
      {nanoseconds(500'000'000), "2098-01-01T00:05:00.500+00:00"},
      {nanoseconds(123'000), "2098-01-01T00:05:00.000123+00:00"},
      {nanoseconds(7), "2098-01-01T00:05:00.000000007+00:00"},
  };
  for (const auto& c : cases) {
    // The cast goes to the clock's own tick. The 7 ns case depends on nanosecond ticks; a coarser
    // clock would cut it to zero.
    const auto now = base + std::chrono::duration_cast<std::chrono::system_clock::duration>(c.offset);
    // The clock returns the same instant on every call, so the time spent on persisting and
    // approving doesn't shift the expiry.
    DraftingWorkspace w([now] { return now; });
    ControlledDocuments d = make_controlled_documents("expiry");
    // The pair holds the candidate's id and its bare hash, hence the prefix added in the next
    // call.
    const auto candidate = w.approved_candidate(d);
    auto authorized = w.authorize(d, candidate.first, "sha256:" + candidate.second);
    ASSERT_TRUE(authorized) << error_json(authorized);
    EXPECT_EQ(authorized.value().data["expiresAt"], c.expires_at);
    EXPECT_EQ(w.text("SELECT expires_at FROM controlled_export_capabilities"), c.expires_at);
  }
}

// The approval check in step order, at a fixed instant.
TEST(ControlledApprovalReceipt, StepsInOrder) {
  // The instant is handed straight to the verification, so the boundary cases can sit exactly on
  // it or one nanosecond past it.
  const UtcInstant now = *rfc3339_instant("2026-12-16T07:00:00Z");
  ControlledDocuments d = make_controlled_documents("approval");
  DraftingWorkspace w;
  w.write_base(d);
  w.write_run(d);
  auto persisted = w.persist(d);
  ASSERT_TRUE(persisted) << error_json(persisted);
  const std::string candidate_hash = persisted.value().data["contentHash"].get<std::string>();
  const std::string candidate = persisted.value().data["artefactVersionId"].get<std::string>();
  // Kept so that the loop can put the row back after a case that edits the stored metadata.
  const std::string metadata = w.text("SELECT metadata_json FROM artefact_versions WHERE id='" + candidate + "'");

  using Change = std::function<void(Json&)>;
  // Applies an edit and then seals again, so that the digests and the signature fit the edited
  // receipt and the case reaches the rule it is about. An unsealed edit would stop at the digest
  // check. The edit and the hash are captured by value because the returned function outlives this
  // call.
  const auto resealed = [&](Change edit) {
    return [edit, candidate_hash](Json& r) {
      edit(r);
      seal_approval_receipt(r, candidate_hash);
    };
  };
  // Each case may edit the receipt, the stored rows, or both; a null rows leaves the database
  // alone. The expected text names the first step that fails, so a case also fixes the order of
  // the checks.
  const struct {
    const char* what;
    Change change;
    std::function<void(DraftingWorkspace&)> rows;
    std::string expected;
  } cases[] = {
      {"as built", [](Json&) {}, nullptr, "ok"},
      {"a thirtieth member", [](Json& r) { r["note"] = 1; }, nullptr, "M8 strict shape invalid"},
      {"issuedAt not a date", resealed([](Json& r) { r["issuedAt"] = "soon"; }), nullptr, "approval issuedAt invalid"},
      {"expiresAt not a date", resealed([](Json& r) { r["expiresAt"] = "2026-02-30T00:00:00Z"; }), nullptr,
       "approval expiry invalid"},
      {"receipt version 1.0", resealed([](Json& r) { r["receiptVersion"] = 1.0; }), nullptr,
       "controlled approval policy invalid"},
      {"another matter", resealed([](Json& r) { r["matterReference"] = "other"; }), nullptr,
       "controlled approval policy invalid"},
      {"role in other letter case", resealed([](Json& r) { r["role"] = "Partner"; }), nullptr,
       "controlled approval policy invalid"},
      {"senior reviewer", resealed([](Json& r) { r["role"] = "senior-reviewer"; }), nullptr, "ok"},
      {"decision deferred", resealed([](Json& r) { r["decision"] = "deferred"; }), nullptr,
       "controlled approval policy invalid"},
      {"issued at now", resealed([](Json& r) { r["issuedAt"] = "2026-12-16T07:00:00Z"; }), nullptr, "ok"},
      {"issued a nanosecond after now", resealed([](Json& r) { r["issuedAt"] = "2026-12-16T07:00:00.000000001Z"; }),
       nullptr, "controlled approval policy invalid"},
      {"expires at now", resealed([](Json& r) { r["expiresAt"] = "2026-12-16T07:00:00Z"; }), nullptr,
       "controlled approval policy invalid"},
      {"payload digest stale",
       [&](Json& r) {
         // Sealed first and edited afterwards, the reverse of resealed, which leaves the signed
         // digest describing the old runId.
         seal_approval_receipt(r, candidate_hash);
         r["runId"] = "other";
       },
       nullptr, "controlled approval signed digest invalid"},
      {"re-signed without a new receipt digest",
       [&](Json& r) {
         // The new signature is replaced after sealing, so the payload digest still fits but the
         // receipt digest doesn't. The signature is bad as well, yet the expected message shows
         // that the receipt digest is checked before it.
         seal_approval_receipt(r, candidate_hash);
         r["signature"] = base64url_encode(testing_support::fixture_signer("controlled-approval").key.sign("x"));
       },
       nullptr, "controlled approval receipt digest invalid"},
      {"signed with the runtime key",
       [&](Json& r) {
         // Sealed by hand because seal_approval_receipt doesn't take a signer. Both digests fit,
         // and only the key is wrong for an approval.
         r["candidateContentHash"] = "sha256:" + candidate_hash;
         testing_support::seal_signed(r, testing_support::fixture_signer("runtime"));
       },
       nullptr, "controlled approval signature untrusted"},
      {"a version saved by hand", resealed([](Json& r) { r["candidateVersionId"] = "approval-draft-v1"; }), nullptr,
       R"({"code":"NOT_FOUND","entity":"controlledCandidate"})"},
      {"self approval not allowed", resealed([](Json& r) { r["principalId"] = "approval-principal"; }), nullptr,
       "controlled self approval denied"},
      {"self approval allowed only by true",
       resealed([](Json& r) {
         // The string "true" must not count as permission; the case below passes with the same
         // principal because its value is the boolean true.
         r["principalId"] = "approval-principal";
         r["selfApprovalAllowed"] = "true";
       }),
       nullptr, "controlled self approval denied"},
      {"self approval allowed",
       resealed([](Json& r) {
         r["principalId"] = "approval-principal";
         r["selfApprovalAllowed"] = true;
       }),
       nullptr, "ok"},
      {"another tenant", resealed([](Json& r) { r["tenantId"] = "other"; }), nullptr, "controlled self approval denied"},
      {"base no longer current", resealed([](Json&) {}),
       [](DraftingWorkspace& w) { w.sql("UPDATE artefacts SET current_version_id = NULL"); },
       "controlled approval candidate binding invalid"},
      {"candidate hash of another text", [&](Json& r) {
         // The zero hash is set before signing, so the receipt is consistent in itself and fails
         // only when compared with the stored candidate.
         r["candidateContentHash"] = "sha256:" + std::string(64, '0');
         testing_support::seal_signed(r, testing_support::fixture_signer("controlled-approval"));
       },
       nullptr, "controlled approval candidate binding invalid"},
      {"metadata without runId", resealed([](Json&) {}),
       [candidate](DraftingWorkspace& w) {
         // The receipt is untouched here. Removing runId from the row shows that the binding is
         // also checked against the candidate's stored metadata.
         w.sql("UPDATE artefact_versions SET metadata_json = json_remove(metadata_json, '$.runId') WHERE id = ?1",
               candidate);
       },
       "controlled approval candidate binding invalid"},
      {"another review", resealed([](Json& r) { r["reviewId"] = "other"; }), nullptr,
       "controlled approval candidate binding invalid"},
      {"purged task", resealed([](Json&) {}),
       [](DraftingWorkspace& w) { w.sql("UPDATE run_outbox SET task_json = '{}'"); },
       "controlled drafting envelope field is invalid"},
      {"no run row", resealed([](Json&) {}), [](DraftingWorkspace& w) { w.sql("DELETE FROM run_outbox"); },
       kPersistence},
  };
  // Each case starts from a newly built and sealed receipt, so edits don't carry over from one to
  // the next.
  for (const auto& c : cases) {
    Json receipt = make_approval_receipt(d);
    seal_approval_receipt(receipt, candidate_hash);
    c.change(receipt);
    std::string outcome;
    if (c.rows) c.rows(w);
    // Only the verification runs, not the approve command, so a case that ends in "ok" doesn't
    // make the candidate current and the later cases still find the base in place.
    w.on_connection([&](db::Connection& connection) {
      auto verified = verify_controlled_approval_receipt(connection, d.matter_id, receipt, now,
                                                         built_in_trust_anchors());
      // Validation errors are reduced to their bare message, while other kinds keep their full
      // JSON. That is why the NOT_FOUND and persistence cases expect a JSON text.
      outcome = verified ? "ok"
                         : (verified.error().code == RepositoryError::Code::validation
                                ? verified.error().text
                                : repository_error_to_json(verified.error()).dump());
    });
    EXPECT_EQ(outcome, c.expected) << c.what;
    if (c.rows) {
      // The rows as the proposal left them, for the next case.
      w.sql("UPDATE artefacts SET current_version_id = ?1", d.base_version_id);
      w.sql("UPDATE artefact_versions SET metadata_json = ?2 WHERE id = ?1", candidate, metadata);
      // This update restores the task only while the run row exists. The case that deletes the row
      // therefore has to stay last; one placed after it would find no run.
      w.sql("UPDATE run_outbox SET task_json = ?1", d.task.dump());
    }
  }
}

}  // namespace
}  // namespace tessaron::repositories
