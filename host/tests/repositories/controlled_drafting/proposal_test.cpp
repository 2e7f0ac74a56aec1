// The proposal check on a real SQLCipher workspace whose run-outbox and artefact rows the test writes:
// one failing fixture per step, in step order, and the rendering of the proposed version.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "common/json_reader.h"
#include "repositories/controlled_drafting/contract/proposal.h"
#include "support/controlled_documents.h"
#include "support/repository_workspace.h"

namespace tessaron::repositories {
namespace {

using testing::run_sql;
using testing_support::ControlledDocuments;
using testing_support::make_controlled_documents;

// The default time of the check. The fixture authorization must still be valid at this instant;
// the expiry case sets expiresAt to 06:59:59Z, one second earlier, to get it refused.
const UtcInstant kNow = *rfc3339_instant("2026-12-16T07:00:00Z");

// The rows a verified download leaves: the matter, its legal draft with the base version as current, and
// the run-outbox row of the request. `before_check` may change them.
struct ProposalWorkspace : testing::RepositoryWorkspace {
  // Takes every value from the documents as they are at the time of the call, including the hash
  // of the task, so a change made to them later leaves the rows behind. The artefact and its
  // version name each other, so the artefact goes in without a current version and is pointed at
  // the version afterwards. An ASSERT that fails in the callback leaves the callback only, not the
  // test.
  void write_rows(const ControlledDocuments& d) {
    add_matter(d.matter_id);
    on_connection([&](db::Connection& c) {
      ASSERT_TRUE(run_sql(c, "INSERT INTO artefacts (id, matter_id, kind, title) VALUES (?1, ?2, 'legal-draft', 'Claim')",
                          d.artefact_id, d.matter_id));
      // content_hash is stored as bare hex here, while the task's base version has to carry it
      // with the sha256: prefix. The step 12 cases turn on that difference.
      ASSERT_TRUE(run_sql(c,
                          "INSERT INTO artefact_versions (id, artefact_id, version_number, title, content, "
                          "content_format, word_count, content_hash) VALUES (?1, ?2, 1, 'Claim', ?3, 'html', 4, ?4)",
                          d.base_version_id, d.artefact_id, d.base_content, d.base_content_hash));
      ASSERT_TRUE(run_sql(c, "UPDATE artefacts SET current_version_id = ?2 WHERE id = ?1", d.artefact_id,
                          d.base_version_id));
      // ?6 is bound to both cloud_run_id and result_run_id, so the row says that the result came
      // from the run that was started. Step 4 needs the two to be equal, letter case included.
      ASSERT_TRUE(run_sql(c,
                          "INSERT INTO run_outbox (desktop_request_id, matter_id, task_hash, context_hash, payload_hash, "
                          "input_revisions_json, task_json, context_json, payload_json, state, cloud_run_id, "
                          "result_hash, result_run_id) VALUES (?1, ?2, ?3, 'sha256:c', 'sha256:p', '[]', ?4, '{}', "
                          "'{}', ?5, ?6, ?7, ?6)",
                          d.desktop_request_id, d.matter_id, testing_support::digest_of(d.task), d.task.dump(),
                          d.run_state, d.cloud_run_id, d.result_hash()));
    });
  }
  // Runs one statement with bound values and prints its text if it fails. Most cases leave out a
  // WHERE clause, which works because write_rows leaves a single run, a single artefact and a
  // single version.
  template <class... Values>
  void sql(std::string_view statement, const Values&... values) {
    on_connection([&](db::Connection& c) { ASSERT_TRUE(run_sql(c, statement, values...)) << statement; });
  }

  // The callback has no return value, so the answer is built inside the optional and moved out
  // once the connection has been given back. The inputs are taken from the documents at this
  // moment, which lets a case change d after the rows were written and so make the two disagree.
  RepositoryResult<VerifiedProposal> check(const ControlledDocuments& d, const UtcInstant& now = kNow) {
    std::optional<RepositoryResult<VerifiedProposal>> answer;
    on_connection([&](db::Connection& c) {
      answer.emplace(verify_controlled_drafting_proposal(
          c, ProposalInputs{d.matter_id, d.desktop_request_id, d.task, d.result, d.result_bytes}, now,
          built_in_trust_anchors()));
    });
    return std::move(*answer);
  }
};

// Flattens an answer to one string so that a single table can hold successes and failures.
// Validation errors give their bare text; errors of another kind give their whole JSON, which is
// how the tests tell a missing run from a missing base.
std::string outcome(const RepositoryResult<VerifiedProposal>& answer) {
  if (answer) return "ok";
  return answer.error().code == RepositoryError::Code::validation ? answer.error().text
                                                                   : repository_error_to_json(answer.error()).dump();
}

// Compared as text with the dumped error, so the order of the members and the lack of spaces
// matter here.
const std::string kNotFoundRun = R"({"code":"NOT_FOUND","entity":"controlledDraftingRun"})";
const std::string kNotFoundBase = R"({"code":"NOT_FOUND","entity":"controlledDraftingBase"})";
const std::string kPersistence = R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})";

// One row of the step table. The two hooks differ in when they run: a change made in documents
// also reaches the rows, while a change made in rows leaves the stored rows and the documents at
// odds.
struct StepCase {
  const char* what;
  std::function<void(ControlledDocuments&)> documents;               // before the rows are written
  // Gets the documents as well, since some cases replace result_bytes only after the hash of the
  // former bytes has been stored.
  std::function<void(ProposalWorkspace&, ControlledDocuments&)> rows;  // after
  std::string expected;
};

// The table needs callable hooks even where a case changes nothing, because calling an empty
// std::function throws.
void nothing(ControlledDocuments&) {}
void no_rows(ProposalWorkspace&, ControlledDocuments&) {}

// A change of the task that keeps it authorized, and the result bound to it.
void retask(ControlledDocuments& d, const std::function<void(Json&)>& edit) {
  // The order matters: the result names the digest of the task, so the task has to be sealed
  // before the result.
  edit(d.task);
  d.seal_task();
  d.seal_result();
}
// A change of the result under its own digest and receipts, leaving the model operation as it was.
void reseal_result_only(ControlledDocuments& d) {
  // The digest leaves out its own member, which cannot cover itself, and the receipts, which are
  // sealed after it. With both renewed, steps 9 and 13 pass and a case gets as far as the model
  // operation in step 14.
  d.result["resultDigest"] = testing_support::digest_without(
      d.result, {"resultDigest", "componentReceipts", "subjectReceipt", "terminalReceipt"});
  d.seal_receipts();
}

// The number in each label is the step that should answer. To reach step n, a fixture must still
// pass the steps before it, so most cases seal their documents again after the edit. Where the
// edit is left unsealed, the stale digest is itself what the case is about, as in steps 8 and 9.
TEST(ProposalCheck, OneFailurePerStepInOrder) {
  const StepCase cases[] = {
      {"as built", nothing, no_rows, "ok"},
      {"1 shapes", [](ControlledDocuments& d) { d.task["notes"] = "x"; }, no_rows, "M8 strict shape invalid"},
      // The expired authorization is refused before the run outbox is read, which has no row here.
      {"2 expired authorization, no run row",
       [](ControlledDocuments& d) { retask(d, [](Json& t) { t["authorizationReceipt"]["expiresAt"] = "2026-12-16T06:59:59Z"; }); },
       [](ProposalWorkspace& w, ControlledDocuments&) { w.sql("DELETE FROM run_outbox"); },
       "drafting authorization binding invalid"},
      {"3 no run row", nothing, [](ProposalWorkspace& w, ControlledDocuments&) { w.sql("DELETE FROM run_outbox"); },
       kNotFoundRun},
      {"3 run row of another matter", nothing,
       [](ProposalWorkspace& w, ControlledDocuments&) {
         // The run row keeps its request id and moves to a matter that exists, so only the owner
         // is wrong. The answer is the same as for a missing row and does not tell the caller that
         // the run exists elsewhere.
         w.add_matter("elsewhere");
         w.sql("UPDATE run_outbox SET matter_id = 'elsewhere'");
       },
       kNotFoundRun},
      {"3 result hash NULL", nothing,
       [](ProposalWorkspace& w, ControlledDocuments&) { w.sql("UPDATE run_outbox SET result_hash = NULL"); }, kPersistence},
      {"4 result ready", nothing,
       [](ProposalWorkspace& w, ControlledDocuments&) { w.sql("UPDATE run_outbox SET state = 'result_ready'"); },
       "controlled drafting run is not a verified download"},
      {"4 failed", nothing, [](ProposalWorkspace& w, ControlledDocuments&) { w.sql("UPDATE run_outbox SET state = 'failed'"); },
       "controlled drafting run is not a verified download"},
      {"4 acknowledged", nothing,
       [](ProposalWorkspace& w, ControlledDocuments&) { w.sql("UPDATE run_outbox SET state = 'acknowledged'"); }, "ok"},
      {"4 result run id in other letter case", nothing,
       [](ProposalWorkspace& w, ControlledDocuments&) { w.sql("UPDATE run_outbox SET result_run_id = upper(cloud_run_id)"); },
       "controlled drafting run is not a verified download"},
      {"5 stored task is another", nothing,
       [](ProposalWorkspace& w, ControlledDocuments& d) {
         // Only task_json changes and task_hash still fits the given task, so the stored document
         // itself must be compared. The case with another task_hash covers the opposite: either
         // mismatch alone is enough for a refusal.
         Json other = d.task;
         other["draftingInstructions"] = "Other.";
         w.sql("UPDATE run_outbox SET task_json = ?1", other.dump());
       },
       "controlled drafting task does not match the outbox"},
      {"5 stored task with members reordered", nothing,
       [](ProposalWorkspace& w, ControlledDocuments& d) {
         // Puts the top-level members back last to first and indents the text, so the stored bytes
         // differ from d.task.dump() while the value is the same. The expected "ok" fixes that
         // tasks are compared by value, unlike the result bytes, where other white space is
         // refused.
         std::vector<std::pair<std::string, Json>> members;
         for (const auto& member : d.task.items()) members.emplace_back(member.key(), member.value());
         Json reordered = Json::object();
         for (auto m = members.rbegin(); m != members.rend(); ++m) reordered[m->first] = m->second;
         w.sql("UPDATE run_outbox SET task_json = ?1", reordered.dump(2));
       },
       "ok"},
      {"5 stored task hash another", nothing,
       [](ProposalWorkspace& w, ControlledDocuments&) { w.sql("UPDATE run_outbox SET task_hash = 'sha256:0'"); },
       "controlled drafting task does not match the outbox"},
      {"5 stored task unreadable", nothing,
       [](ProposalWorkspace& w, ControlledDocuments&) { w.sql("UPDATE run_outbox SET task_json = '{'"); }, kPersistence},
      {"6 bytes not JSON (hash differs too)", [](ControlledDocuments& d) { d.result_bytes = "not json"; }, no_rows,
       "controlled drafting result bytes are invalid"},
      {"6 same JSON, other white space",
       [](ControlledDocuments&) {},
       [](ProposalWorkspace&, ControlledDocuments& d) { d.result_bytes = d.result.dump(1); },
       "controlled drafting result does not match the verified download"},
      {"6 bytes of another result, hash matching",
       [](ControlledDocuments&) {},
       [](ProposalWorkspace& w, ControlledDocuments& d) {
         // The stored hash is renewed to fit the replaced bytes, so the hash comparison passes.
         // What remains to be refused is that the bytes parse to another value than the result
         // handed in beside them.
         Json other = d.result;
         other["completedAt"] = "2026-12-16T06:31:00Z";
         d.result_bytes = other.dump();
         w.sql("UPDATE run_outbox SET result_hash = ?1", d.result_hash());
       },
       "controlled drafting result does not match the verified download"},
      {"7 task type without the dot",
       [](ControlledDocuments& d) {
         // The task, its authorization receipt and the result all get the same type, so they agree
         // with each other. Only the type itself is left to refuse: without the final dot it does
         // not begin with "controlled_drafting.".
         retask(d, [](Json& t) {
           t["taskType"] = "controlled_drafting";
           t["authorizationReceipt"]["taskType"] = "controlled_drafting";
         });
         d.result["taskType"] = "controlled_drafting";
         d.seal_result();
       },
       no_rows, "controlled drafting matter or task binding is invalid"},
      {"7 task type of exactly the prefix",
       [](ControlledDocuments& d) {
         // The type is the prefix with nothing after the dot. It is accepted, so the check does
         // not ask for a name behind the prefix.
         retask(d, [](Json& t) { t["taskType"] = "controlled_drafting."; });
         d.result["taskType"] = "controlled_drafting.";
         d.seal_result();
       },
       no_rows, "ok"},
      {"7 result of another task type",
       [](ControlledDocuments& d) {
         // This type has the right prefix, so the refusal comes from the comparison with the
         // task's type.
         d.result["taskType"] = "controlled_drafting.review_proposal";
         d.seal_result();
       },
       no_rows, "controlled drafting matter or task binding is invalid"},
      {"7 task of another matter",
       [](ControlledDocuments& d) {
         // The task and its receipt agree on the other matter, which gets them past the
         // authorization step. The caller still passes d.matter_id, and the run row belongs to
         // that matter, so the clash shows up only in step 7.
         retask(d, [](Json& t) {
           t["matterReference"] = "other-matter";
           t["authorizationReceipt"]["matterReference"] = "other-matter";
         });
       },
       no_rows, "controlled drafting matter or task binding is invalid"},
      {"8 task digest",
       [](ControlledDocuments& d) {
         // Sixty-four zeros keep the digest well formed, so the shape check lets it through.
         // write_bytes renews the bytes without sealing: step 6 then passes, and the result
         // digest, now stale as well, is not reached because step 8 comes first.
         d.result["taskDigest"] = "sha256:" + std::string(64, '0');
         d.write_bytes();
       },
       no_rows, "controlled drafting task digest is invalid"},
      {"9 result digest",
       [](ControlledDocuments& d) {
         // The bytes follow the edit but resultDigest does not, which is what step 9 must notice.
         // seal_result here would repair the digest and hide the change.
         d.result["completedAt"] = "2026-12-16T06:31:00Z";
         d.write_bytes();
       },
       no_rows, "controlled drafting result digest is invalid"},
      {"10 base binding changed",
       [](ControlledDocuments& d) {
         // The result is sealed in full, so its digests hold. Only the base version in the task,
         // which was not edited, disagrees with it.
         d.result["baseVersion"]["revision"] = 2;
         d.seal_result();
       },
       no_rows, "controlled drafting base binding changed"},
      {"10 base revision written as a float",
       [](ControlledDocuments& d) {
         // Numerically 1.0 equals 1, and a plain comparison of JSON numbers would let this pass.
         // The refusal shows that the two base versions must match more strictly than by numeric
         // value.
         d.result["baseVersion"]["revision"] = 1.0;
         d.seal_result();
       },
       no_rows, "controlled drafting base binding changed"},
      {"11 document id not a text",
       [](ControlledDocuments& d) {
         // The result takes over the task's base version, so step 10 finds them equal and the
         // number is met only when the document id is read as text.
         retask(d, [](Json& t) { t["baseVersion"]["documentId"] = 5; });
         d.result["baseVersion"] = d.task["baseVersion"];
         d.seal_result();
       },
       no_rows, "controlled drafting object field is invalid"},
      {"11 base artefact of another kind", nothing,
       [](ProposalWorkspace& w, ControlledDocuments&) { w.sql("UPDATE artefacts SET kind = 'research-memo'"); },
       kNotFoundBase},
      {"11 base version of another artefact", nothing,
       [](ProposalWorkspace& w, ControlledDocuments& d) {
         // The second artefact has the same matter and the right kind. Moving the version to it
         // leaves only the link between artefact and version wrong.
         w.sql("INSERT INTO artefacts (id, matter_id, kind, title) VALUES ('second', ?1, 'legal-draft', 'B')", d.matter_id);
         w.sql("UPDATE artefact_versions SET artefact_id = 'second'");
       },
       kNotFoundBase},
      {"12 a newer current version", nothing,
       [](ProposalWorkspace& w, ControlledDocuments& d) {
         // The base version stays in place unchanged, but it is no longer the current one. A draft
         // made against it must be refused, or it would pass over the newer version.
         w.sql("INSERT INTO artefact_versions (id, artefact_id, version_number, title, content, content_format, "
               "word_count, content_hash) VALUES ('newer', ?1, 2, 'Claim', '<p>x</p>', 'html', 1, 'ab')",
               d.artefact_id);
         w.sql("UPDATE artefacts SET current_version_id = 'newer'");
       },
       "controlled drafting base is stale or cross-artefact"},
      {"12 no current version", nothing,
       [](ProposalWorkspace& w, ControlledDocuments&) { w.sql("UPDATE artefacts SET current_version_id = NULL"); },
       "controlled drafting base is stale or cross-artefact"},
      {"12 content hash written bare",
       [](ControlledDocuments& d) {
         // The bare hex is the very text in the content_hash column, yet the task is refused. The
         // document has to carry the prefixed form, whatever form the row uses.
         retask(d, [&d](Json& t) { t["baseVersion"]["contentHash"] = d.base_content_hash; });
         d.result["baseVersion"] = d.task["baseVersion"];
         d.seal_result();
       },
       no_rows, "controlled drafting base is stale or cross-artefact"},
      {"12 stored hash already prefixed is compared unchanged", nothing,
       [](ProposalWorkspace& w, ControlledDocuments& d) {
         // The column may hold either form: bare hex gets the prefix before the comparison, and a
         // value that already has it must not get a second one.
         w.sql("UPDATE artefact_versions SET content_hash = ?1", "sha256:" + d.base_content_hash);
       },
       "ok"},
      {"12 stored content changed", nothing,
       [](ProposalWorkspace& w, ControlledDocuments&) { w.sql("UPDATE artefact_versions SET content = '<p>Other</p>'"); },
       "controlled drafting base is stale or cross-artefact"},
      {"12 editable text counted in bytes",
       [](ControlledDocuments& d) {
         // The result copies the task's base version, so both agree on the unit and step 10
         // passes. The refusal is of the unit as such.
         retask(d, [](Json& t) { t["baseVersion"]["offsetUnit"] = "utf8_byte"; });
         d.result["baseVersion"] = d.task["baseVersion"];
         d.seal_result();
       },
       no_rows, "controlled drafting base is stale or cross-artefact"},
      {"13 receipts swapped",
       [](ControlledDocuments& d) {
         // Both receipts keep their valid signatures, and the receipts above them are sealed over
         // the new order. What fails is the position: each component receipt belongs to the
         // section at the same index.
         std::swap(d.result["componentReceipts"][0], d.result["componentReceipts"][1]);
         d.seal_upper_receipts();
       },
       no_rows, "controlled drafting receipt binding is invalid"},
      {"13 receipts of another run", nothing,
       [](ProposalWorkspace& w, ControlledDocuments&) {
         // Both run ids change together, so step 4 still finds them equal. The receipts go on
         // naming the run they were signed for, and that is where the mismatch comes to light.
         w.sql("UPDATE run_outbox SET cloud_run_id = 'another-run', result_run_id = 'another-run'");
       },
       "controlled drafting receipt binding is invalid"},
      {"14 outstanding issues changed after the model call",
       [](ControlledDocuments& d) {
         // seal_result would bring the model operation into line with the edit and the case would
         // pass. Sealing only the result keeps the operation bound to the earlier issues.
         d.result["outstandingIssues"] = Json::array();
         reseal_result_only(d);
       },
       no_rows, "drafting model operation closure invalid"},
      {"15 redline counted in bytes",
       [](ControlledDocuments& d) {
         // The unit of the task's base version is left alone, so step 12 passes and the refusal is
         // for the redline proposal's own unit.
         d.result["redlineProposals"][0]["offsetUnit"] = "utf8_byte";
         d.seal_result();
       },
       no_rows, "controlled redline editable text binding invalid"},
      {"15 redline of another version",
       [](ControlledDocuments& d) {
         d.result["redlineProposals"][0]["baseDocumentVersionId"] = "other";
         d.seal_result();
       },
       no_rows, "controlled redline editable text binding invalid"},
      {"16 heading not a text",
       [](ControlledDocuments& d) {
         // The second section is the one edited, so the case also needs the check to go on past
         // the first.
         d.result["sections"][1]["heading"] = 4;
         d.seal_result();
       },
       no_rows, "controlled drafting envelope field is invalid"},
      {"17 verification status not a text",
       [](ControlledDocuments& d) {
         // Json() is null. The field is present but holds no text, which is refused in the same
         // way as a number.
         d.result["verificationStatus"] = Json();
         d.seal_result();
       },
       no_rows, "controlled drafting envelope field is invalid"},
      {"18 completion time not a text",
       [](ControlledDocuments& d) {
         // Steps 16 to 18 answer with the same text, so these cases show that each field must be a
         // text but not which of the three is read first.
         d.result["completedAt"] = 20261216;
         d.seal_result();
       },
       no_rows, "controlled drafting envelope field is invalid"},
  };
  // Documents and workspace are made anew for each case, so no edit carries over to the next. The
  // order of the calls is fixed: change the documents, write the rows from them, change the rows,
  // then check.
  for (const auto& c : cases) {
    ControlledDocuments d = make_controlled_documents("proposal");
    c.documents(d);
    ProposalWorkspace workspace;
    workspace.write_rows(d);
    c.rows(workspace, d);
    EXPECT_EQ(outcome(workspace.check(d)), c.expected) << c.what;
  }
}

// Covers what a successful check hands back. All edits are made before the one seal_result call
// and before write_rows, so digests, receipts and rows fit the edited result.
TEST(ProposalCheck, AnswersTheRenderedVersionAndItsMetadata) {
  ControlledDocuments d = make_controlled_documents("render");
  d.result["sections"][0]["heading"] = "Facts <and> law";
  // The quote would end the data-clause-id attribute if it were written as it is. The expected
  // content has &quot; in its place.
  d.result["sections"][0]["clauses"][0]["clauseId"] = "c\"1";
  // A clause may have a heading of its own, but the rendered content below shows only the clause's
  // text.
  d.result["sections"][0]["clauses"][0]["heading"] = "not rendered";
  // The redline proposal refers to clauses by id, so its reference has to follow the changed
  // clauseId.
  d.result["redlineProposals"][0]["sourceClauseIds"] = Json::array({"c\"1"});
  // One authority is unverified and one is not_applicable; only the first counts, which gives the
  // 1 expected in unresolvedAuthorityCount.
  d.result["authorities"] = Json::array(
      {Json{{"authorityId", "a1"}, {"citation", "A v B"}, {"verificationStatus", "unverified"}, {"proposition", "p"},
            {"provenance", Json::object()}},
       Json{{"authorityId", "a2"}, {"citation", "C v D"}, {"verificationStatus", "not_applicable"}, {"proposition", "p"},
            {"provenance", Json::object()}}});
  d.result["verificationStatus"] = "requires_verification";
  d.seal_result();
  ProposalWorkspace workspace;
  workspace.write_rows(d);

  auto answer = workspace.check(d);
  ASSERT_TRUE(answer) << outcome(answer);
  const VerifiedProposal& proposal = answer.value();
  EXPECT_EQ(proposal.result_digest, d.result["resultDigest"]);
  EXPECT_EQ(proposal.base_artefact_id, d.artefact_id);
  // The title ends with the result's completedAt, written as it stands in the result, not with the
  // time of the check.
  EXPECT_EQ(proposal.title, "Controlled draft 2026-12-16T06:30:00Z");
  EXPECT_EQ(proposal.content,
            "<section><h2>Facts &lt;and&gt; law</h2><p data-clause-id=\"c&quot;1\">Clause 0.0 of render</p>"
            "<p data-clause-id=\"render-clause-0-1\">Clause 0.1 of render</p></section>"
            "<section><h2>Section 1</h2><p data-clause-id=\"render-clause-1-0\">Clause 1.0 of render</p>"
            "<p data-clause-id=\"render-clause-1-1\">Clause 1.1 of render</p></section>");

  // The attestation digest covers the request, the task, the result, the hash of its bytes and the
  // run, so it ties the proposal to one particular download.
  const Json attestation{{"desktopRequestId", d.desktop_request_id}, {"task", d.task}, {"result", d.result},
                         {"resultHash", d.result_hash()}, {"runId", d.cloud_run_id}};
  EXPECT_EQ(proposal.attestation_digest, testing_support::digest_of(attestation));
  const Json& m = proposal.metadata;
  std::vector<std::string> names;
  for (const auto& member : m.items()) names.push_back(member.key());
  // The whole list is compared, in order. A member that is added, dropped or renamed in the
  // metadata therefore fails here and has to be changed in this list too.
  EXPECT_EQ(names, (std::vector<std::string>{"baseVersion", "candidate", "confidence", "controlled",
                                             "desktopAttestationDigest", "draftAuthorPrincipalId",
                                             "executionManifestDigest", "organizationId", "outstandingIssues",
                                             "provenance", "resultDigest", "resultId", "runId", "taskDigest",
                                             "template", "tenantId", "terminalReceiptDigest",
                                             "unresolvedAuthorityCount", "verificationStatus"}));
  EXPECT_EQ(m["controlled"], true);
  EXPECT_EQ(m["candidate"], true);
  EXPECT_EQ(m["unresolvedAuthorityCount"], 1);
  EXPECT_EQ(m["verificationStatus"], "requires_verification");
  EXPECT_EQ(m["taskDigest"], d.result["taskDigest"]);
  EXPECT_EQ(m["terminalReceiptDigest"], d.result["terminalReceipt"]["receiptDigest"]);
  EXPECT_EQ(m["desktopAttestationDigest"], proposal.attestation_digest);
  EXPECT_EQ(m["runId"], d.cloud_run_id);
  EXPECT_EQ(m["tenantId"], "render-tenant");
  EXPECT_EQ(m["organizationId"], "render-organization");
  EXPECT_EQ(m["draftAuthorPrincipalId"], "render-principal");
  EXPECT_EQ(m["outstandingIssues"], d.result["outstandingIssues"]);
  // Compared as text, so the order of the members counts: the metadata holds the base version with
  // its members sorted, whatever order the task had.
  EXPECT_EQ(m["baseVersion"].dump(), with_sorted_members(d.task["baseVersion"]).dump());
}

TEST(ProposalRendering, LimitIsOneAndAHalfMillionBytes) {
  // Builds sections that render to exactly the wanted number of bytes. The size must not be below
  // that of the empty rendering, or the unsigned subtraction would wrap round.
  const auto sections_of_size = [](std::size_t size) {
    Json sections = Json::array({Json{{"sectionId", "s"}, {"heading", "H"},
                                      {"clauses", Json::array({Json{{"clauseId", "c"}, {"text", ""}}})}}});
    // The size of the markup around an empty clause. Here it is 55 bytes, so a target of 1,500,000
    // takes 1,499,945 letters; 'x' needs no escaping and adds one byte each.
    const std::size_t overhead = render_proposal_html(sections).value().size();
    sections[0]["clauses"][0]["text"] = std::string(size - overhead, 'x');
    return sections;
  };
  // The limit is inclusive: 1,500,000 bytes still render, one more is refused. It counts the
  // rendered HTML and not the clause text alone.
  EXPECT_EQ(render_proposal_html(sections_of_size(1'500'000)).value().size(), 1'500'000u);
  EXPECT_EQ(render_proposal_html(sections_of_size(1'500'001)).error().text, "content is too large");
  // An empty list of sections is no error for the renderer; it gives empty content.
  EXPECT_EQ(render_proposal_html(Json::array()).value(), "");

  // The same limit through the whole check.
  for (const std::size_t size : {std::size_t{1'500'000}, std::size_t{1'500'001}}) {
    ControlledDocuments d = make_controlled_documents("limit", 1, 1);
    // This measurement already includes the clause's own text, so the padding is appended to that
    // text and does not replace it.
    const std::size_t overhead = render_proposal_html(d.result["sections"]).value().size();
    // A reference into d.result itself, so the append changes the document in place. The result
    // must be sealed afterwards, or the check would stop at a stale digest long before the size.
    std::string& text = d.result["sections"][0]["clauses"][0]["text"].get_ref<std::string&>();
    text += std::string(size - overhead, 'y');
    d.seal_result();
    ProposalWorkspace workspace;
    workspace.write_rows(d);
    EXPECT_EQ(outcome(workspace.check(d)), size == 1'500'000 ? "ok" : "content is too large");
  }
}

TEST(EditableText, SharedVectorsAndEscaping) {
  std::ifstream file(std::string(TESSARON_TESTDATA) + "/editable-text-vectors.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const Json vectors = read_json(text.str()).value();
  // Keeps the loop below from passing on a file that has lost its cases.
  ASSERT_GE(vectors["cases"].size(), 10u);
  for (const Json& c : vectors["cases"]) {
    const std::string editable = html_to_editable_text(c["html"].get<std::string>());
    EXPECT_EQ(editable, c["text"].get<std::string>()) << c["name"];
    // The digest is taken over the editable text, not over the HTML, so a single differing
    // character in the conversion shows up here too.
    EXPECT_EQ(sha256_reference(editable), c["digest"].get<std::string>()) << c["name"];
  }
  EXPECT_EQ(escape_html_text("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  // An entity in the input is ordinary text to the escaper, so its ampersand is escaped again.
  EXPECT_EQ(escape_html_text("&amp;"), "&amp;amp;");
  // What the renderer escapes, the editable text gives back once.
  const std::string awkward = "Smith & Jones <\"quoted\"> it's &amp; done";
  // The sample contains "&amp;" as literal text. Decoding once gives it back, while decoding twice
  // would turn it into a lone "&".
  EXPECT_EQ(html_to_editable_text("<p>" + escape_html_text(awkward) + "</p>"), awkward);
}

TEST(ProposalCheck, CountsOnlyUnverifiedAuthorities) {
  // Of the seven entries only the first and the last count. Another status, a status that is a
  // number, a missing status and an entry that is a bare string are passed over without an error.
  const Json authorities = Json::array({Json{{"verificationStatus", "unverified"}},
                                        Json{{"verificationStatus", "not_applicable"}},
                                        Json{{"verificationStatus", "verified"}}, Json{{"verificationStatus", 1}},
                                        Json::object(), Json("unverified"), Json{{"verificationStatus", "unverified"}}});
  EXPECT_EQ(count_unverified_authorities(authorities), 2u);
}

}  // namespace
}  // namespace tessaron::repositories
