/*
 * Decides whether a downloaded drafting result may become a proposal, and builds that proposal's
 * title, HTML content and metadata. The main check moves from the documents alone to the stored
 * run, then to the stored base version, then to receipts, redlines and rendering, and stops at the
 * first failure. Later steps rely on values that earlier ones proved, such as the task and result
 * digests, so the order matters. The database is only read here. The text helpers convert between
 * stored HTML and the plain text that the base and redline digests refer to.
 */
#include "repositories/controlled_drafting/contract/proposal.h"

#include "repositories/controlled_drafting/contract/check_steps.h"

#include "common/canonical_json.h"
#include "common/digest_text.h"
#include "common/json_equal.h"
#include "common/json_reader.h"
#include "common/sha256.h"
#include "repositories/statements.h"

namespace tessaron::repositories {

namespace {

// The column order must match the pointer array in read_proposal_run_row, which fills its fields
// by position.
constexpr std::string_view kRunRowStatement =
    "SELECT task_json,task_hash,cloud_run_id,result_hash,result_run_id,state FROM run_outbox\n"
    "         WHERE desktop_request_id=?1 AND matter_id=?2";
// The join requires the version to belong to the artefact, so a version id of another artefact
// gives no row. It does not require the version to be the current one; current_version_id is
// returned so that the caller can compare.
constexpr std::string_view kBaseStatement =
    "SELECT a.current_version_id,v.content_hash,v.content FROM artefacts a JOIN artefact_versions v ON v.id=?3 AND "
    "v.artefact_id=a.id\n"
    "         WHERE a.id=?1 AND a.matter_id=?2 AND a.kind='legal-draft'";

// A text column that must hold text: NULL (or any other storage class) is a database failure.
bool take_text(db::Statement& row, int column, std::string& out) {
  if (row.column_type(column) != db::ColumnType::Text) return false;
  out = row.column_text(column);
  return true;
}

// Each input character is replaced at most once and the output is not read again, so the "&" of an
// entity just written is not escaped a second time. The quotes are included because the result is
// also used inside an attribute value.
void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

}  // namespace

RepositoryResult<std::optional<ProposalRunRow>> read_proposal_run_row(db::Connection& connection,
                                                                      std::string_view desktop_request_id,
                                                                      std::string_view matter_id) {
  auto row = statements::first_row(connection, kRunRowStatement, desktop_request_id, matter_id);
  if (!row) return fail(std::move(row).error());
  // No row is a success holding an empty optional. The caller decides which not-found error that
  // means.
  if (!row.value()) return std::optional<ProposalRunRow>{};
  db::Statement& statement = *row.value();
  ProposalRunRow run;
  std::string* columns[] = {&run.task_json, &run.task_hash, &run.cloud_run_id, &run.result_hash, &run.result_run_id,
                            &run.state};
  // The bound 6 is both the number of selected columns and the size of the pointer array. One
  // column without text fails the whole row, so a returned run has all its fields filled from
  // text.
  for (int i = 0; i < 6; ++i) {
    if (!take_text(statement, i, *columns[i])) return fail(repository_persistence_error());
  }
  return std::optional<ProposalRunRow>(std::move(run));
}

RepositoryResult<std::optional<ProposalBase>> read_proposal_base(db::Connection& connection,
                                                                 std::string_view artefact_id,
                                                                 std::string_view matter_id,
                                                                 std::string_view version_id) {
  auto row = statements::first_row(connection, kBaseStatement, artefact_id, matter_id, version_id);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return std::optional<ProposalBase>{};
  db::Statement& statement = *row.value();
  ProposalBase base;
  // Only this column may be NULL, for an artefact with no current version. The empty optional
  // keeps that apart from a version id that is an empty string.
  if (!statement.column_is_null(0)) {
    base.current_version_id.emplace();
    if (!take_text(statement, 0, *base.current_version_id)) return fail(repository_persistence_error());
  }
  if (!take_text(statement, 1, base.content_hash) || !take_text(statement, 2, base.content)) {
    return fail(repository_persistence_error());
  }
  return std::optional<ProposalBase>(std::move(base));
}

std::string html_to_editable_text(std::string_view html) {
  // Tags: "<" opens one, ">" closes it; both and everything between are dropped, and so is a ">" outside
  // a tag. The bytes of "<" and ">" never occur inside a longer UTF-8 sequence, so bytes stand for code
  // points here.
  std::string retained;
  retained.reserve(html.size());
  // Tags are removed before entities are decoded. "<p>a &lt; b</p>" first becomes "a &lt; b" and
  // then "a < b"; in the other order the decoded "<" would open a tag and swallow the rest. A "<"
  // that is never closed drops everything after it.
  bool in_tag = false;
  for (const char c : html) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      retained += c;
    }
  }
  // Matching is exact and case-sensitive, and any other entity stays as written. The output is
  // hashed and compared with the binding's editableTextDigest, so adding an entry here changes
  // which bases are accepted.
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", "\xc2\xa0"}};
  std::string text;
  text.reserve(retained.size());
  // Decoding is a single pass: after a match the index jumps past the entity and the decoded
  // character is not looked at again. "&amp;lt;" therefore becomes "&lt;" and not "<".
  for (std::size_t i = 0; i < retained.size();) {
    bool decoded = false;
    if (retained[i] == '&') {
      for (const auto& [entity, character] : kEntities) {
        // The compared range is cut off at the end of the string, so a truncated entity such as a
        // final "&am" simply does not match and its "&" is copied as it is.
        if (retained.compare(i, entity.size(), entity) == 0) {
          text += character;
          i += entity.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) text += retained[i++];
  }
  return text;
}

std::string escape_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

// Counts only objects whose status is exactly the string "unverified". Entries of another type,
// and those with a missing or non-string status, are passed over and not reported as errors.
std::size_t count_unverified_authorities(const Json& authorities) {
  std::size_t count = 0;
  if (!authorities.is_array()) return 0;
  for (const Json& authority : authorities) {
    if (!authority.is_object()) continue;
    const auto status = authority.find("verificationStatus");
    if (status != authority.end() && status->is_string() && status->get_ref<const std::string&>() == "unverified") {
      ++count;
    }
  }
  return count;
}

// A section with heading "A&B" and one clause with id "c1" and text "x" gives
// <section><h2>A&amp;B</h2><p data-clause-id="c1">x</p></section>. All document text goes through
// the escaping, so it cannot add markup of its own. An empty array gives an empty string.
RepositoryResult<std::string> render_proposal_html(const Json& sections) {
  std::string html;
  const auto too_large = [&html] { return html.size() > kProposalContentLimit; };
  if (!sections.is_array()) return fail(invalid("controlled drafting envelope array is invalid"));
  for (const Json& section : sections) {
    TESSARON_TAKE(heading, require_string_field(section, "heading"));
    TESSARON_TAKE(clauses, require_array_field(section, "clauses"));
    html += "<section><h2>";
    append_escaped(html, heading);
    html += "</h2>";
    for (const Json& clause : clauses) {
      TESSARON_TAKE(clause_id, require_string_field(clause, "clauseId"));
      TESSARON_TAKE(text, require_string_field(clause, "text"));
      html += "<p data-clause-id=\"";
      append_escaped(html, clause_id);
      html += "\">";
      append_escaped(html, text);
      html += "</p>";
      // Checking after every clause stops the string from growing far past the limit before the
      // failure is noticed. The limit counts bytes of escaped HTML, and content of exactly that
      // size is accepted.
      if (too_large()) return fail(invalid("content is too large"));
    }
    html += "</section>";
    // Needed besides the check in the loop, because a section without clauses never enters that
    // loop and the closing tag adds bytes as well.
    if (too_large()) return fail(invalid("content is too large"));
  }
  return html;
}

RepositoryResult<VerifiedProposal> verify_controlled_drafting_proposal(db::Connection& connection,
                                                                      const ProposalInputs& inputs,
                                                                      const UtcInstant& now,
                                                                      const TrustAnchors& trust) {
  const Json& task = inputs.task;
  const Json& result = inputs.result;

  // 1-2: the documents' own shapes and the task's authorization need no database.
  TESSARON_CHECK(check_contract_shapes(task, result));
  // `now` serves only this step. The other checks do not depend on the time of the call.
  TESSARON_CHECK(verify_authorization_receipt(task, now, trust));

  // 3-4: the run is a verified download of this matter.
  auto run_row = read_proposal_run_row(connection, inputs.desktop_request_id, inputs.matter_id);
  if (!run_row) return fail(std::move(run_row).error());
  if (!run_row.value()) return fail(repository_not_found("controlledDraftingRun"));
  const ProposalRunRow& run = *run_row.value();
  // The two run ids must agree as well as the state, so a result recorded for one run cannot be
  // used under another.
  if ((run.state != "downloaded" && run.state != "acknowledged") || run.result_run_id != run.cloud_run_id) {
    return fail(invalid("controlled drafting run is not a verified download"));
  }

  // 5: the task is the one the outbox recorded. Its digest serves steps 5, 8 and the metadata.
  auto task_digest_taken = contract_digest(task);
  if (!task_digest_taken) return fail(std::move(task_digest_taken).error());
  const std::string& task_digest = task_digest_taken.value();
  {
    auto stored = read_json(run.task_json);
    // Stored text that cannot be parsed is a database failure, whereas a readable task that
    // differs is the input's fault and gets a validation error.
    if (!stored) return fail(repository_persistence_error());
    if (!json_equal(stored.value(), task) || task_digest != run.task_hash) {
      return fail(invalid("controlled drafting task does not match the outbox"));
    }
  }

  // 6: the result is the downloaded bytes, read from the caller's view; the parsed copy is dropped here.
  {
    const std::string bytes_hash = sha256_reference(inputs.result_bytes);
    auto downloaded = read_json(inputs.result_bytes);
    if (!downloaded) return fail(invalid("controlled drafting result bytes are invalid"));
    // Two links are needed. The hash ties the raw bytes to the recorded download, and the JSON
    // comparison ties the parsed result to those bytes. Every later step reads the parsed result,
    // so without the second link it could differ from what was downloaded.
    if (bytes_hash != run.result_hash || !json_equal(downloaded.value(), result)) {
      return fail(invalid("controlled drafting result does not match the verified download"));
    }
  }

  // 7: matter and task type.
  TESSARON_TAKE(task_type, require_string_field(task, "taskType"));
  TESSARON_TAKE(task_matter, require_string_field(task, "matterReference"));
  TESSARON_TAKE(result_matter, require_string_field(result, "matterReference"));
  TESSARON_TAKE(result_task_type, require_string_field(result, "taskType"));
  // The prefix "controlled_drafting." is 20 characters long, which is where both constants come
  // from; they must change together with the text. The matter is compared with the caller's id in
  // both documents, not just between them.
  if (task_type.size() < 20 || task_type.compare(0, 20, "controlled_drafting.") != 0 ||
      task_matter != inputs.matter_id || result_matter != inputs.matter_id || result_task_type != task_type) {
    return fail(invalid("controlled drafting matter or task binding is invalid"));
  }

  // 8-9: the result's digests of the task and of itself.
  TESSARON_TAKE(result_task_digest, require_string_field(result, "taskDigest"));
  if (task_digest != result_task_digest) return fail(invalid("controlled drafting task digest is invalid"));
  // The receipts are left out because they are bound to the result digest and so cannot be part of
  // it. The next check of them, verify_component_receipts, takes the digest as already proved.
  auto own_digest = contract_digest_without(result, {"resultDigest", "componentReceipts", "subjectReceipt",
                                                     "terminalReceipt"});
  if (!own_digest) return fail(std::move(own_digest).error());
  TESSARON_TAKE(result_digest, require_string_field(result, "resultDigest"));
  if (own_digest.value() != result_digest) return fail(invalid("controlled drafting result digest is invalid"));

  // 10-12: the base binding is unchanged and is the current version of a legal draft of the matter.
  TESSARON_TAKE(base_binding, require_object_field(task, "baseVersion"));
  TESSARON_TAKE(result_base_binding, require_object_field(result, "baseVersion"));
  if (!json_equal(base_binding, result_base_binding)) return fail(invalid("controlled drafting base binding changed"));
  TESSARON_TAKE(document_id, require_nested_string_field(base_binding, "documentId"));
  TESSARON_TAKE(document_version_id, require_nested_string_field(base_binding, "documentVersionId"));
  TESSARON_TAKE(content_hash, require_nested_string_field(base_binding, "contentHash"));
  auto base_taken = read_proposal_base(connection, document_id, inputs.matter_id, document_version_id);
  if (!base_taken) return fail(std::move(base_taken).error());
  if (!base_taken.value()) return fail(repository_not_found("controlledDraftingBase"));
  const std::optional<ProposalBase>& base_row = base_taken.value();
  {
    const auto stale = [] { return fail(invalid("controlled drafting base is stale or cross-artefact")); };
    // The test for a missing current version comes before the dereference. Requiring the current
    // version means a draft made against an older one is refused once the artefact has moved on.
    if (!base_row->current_version_id || *base_row->current_version_id != document_version_id) return stale();
    // The stored hash gets its prefix here so that both sides have the same form before they are
    // compared.
    if (with_sha256_prefix(base_row->content_hash) != content_hash) return stale();
    TESSARON_TAKE(editable_digest, require_nested_string_field(base_binding, "editableTextDigest"));
    // The digest is recomputed from the stored HTML, so it proves that the plain text the offsets
    // refer to can be derived from the base held here.
    if (sha256_reference(html_to_editable_text(base_row->content)) != editable_digest) return stale();
    TESSARON_TAKE(encoding, require_nested_string_field(base_binding, "editableTextEncoding"));
    if (encoding != "utf-8") return stale();
    TESSARON_TAKE(offset_unit, require_nested_string_field(base_binding, "offsetUnit"));
    if (offset_unit != "unicode_code_point") return stale();
  }

  // 13-14: the receipt graph and the model operation.
  TESSARON_CHECK(verify_component_receipts(result, task, run.cloud_run_id, result_digest, trust));
  // The operation's proposal digest covers the sections, authorities and redlines, so this runs
  // before any of them is read for content or metadata.
  TESSARON_CHECK(verify_model_operation(result));

  // 15: every redline starts from the base's editable text.
  TESSARON_TAKE(redlines, require_array_field(result, "redlineProposals"));
  // Read again because the earlier reference ended with its block. Its value was already proved
  // against the stored content there.
  TESSARON_TAKE(base_editable_digest, require_nested_string_field(base_binding, "editableTextDigest"));
  for (const Json& redline : redlines) {
    TESSARON_TAKE(redline_version, require_string_field(redline, "baseDocumentVersionId"));
    TESSARON_TAKE(redline_digest, require_string_field(redline, "baseEditableTextDigest"));
    TESSARON_TAKE(redline_unit, require_string_field(redline, "offsetUnit"));
    // Each redline must name the same version, text digest and offset unit as the base, since its
    // offsets would point at other characters in any other text. An empty list passes.
    if (redline_version != document_version_id || redline_digest != base_editable_digest ||
        redline_unit != "unicode_code_point") {
      return fail(invalid("controlled redline editable text binding invalid"));
    }
  }

  // 16: the content.
  TESSARON_TAKE(sections, require_array_field(result, "sections"));
  auto content = render_proposal_html(sections);
  if (!content) return fail(std::move(content).error());

  // 17: the metadata, gathered in the contract's order and written in ascending byte order of names.
  TESSARON_TAKE(terminal, require_object_field(result, "terminalReceipt"));
  TESSARON_TAKE(authorities, require_array_field(result, "authorities"));
  // The number is recorded and not judged: unverified authorities do not make the proposal fail.
  const std::size_t unresolved = count_unverified_authorities(authorities);
  const Json desktop_request_id(std::string(inputs.desktop_request_id));
  const Json result_hash(run.result_hash);
  const Json run_id(run.cloud_run_id);
  // The list holds addresses, which is why the three strings above are named Json values that live
  // until the digest is done. Unlike the result digest, this one takes in the whole result with
  // its receipts, along with the request id and the run.
  auto attestation = canonical_digest_of_members(
      {{"desktopRequestId", &desktop_request_id}, {"task", &task}, {"result", &result},
       {"resultHash", &result_hash}, {"runId", &run_id}});
  if (!attestation) return fail(repository_validation_error(std::move(attestation).error()));

  TESSARON_TAKE(result_id, require_string_field(result, "resultId"));
  TESSARON_TAKE(manifest_digest, require_string_field(result, "executionManifestDigest"));
  TESSARON_TAKE(template_binding, require_object_field(result, "template"));
  TESSARON_TAKE(provenance, require_object_field(result, "provenance"));
  TESSARON_TAKE(verification_status, require_string_field(result, "verificationStatus"));
  TESSARON_TAKE(confidence, require_object_field(result, "confidence"));
  TESSARON_TAKE(terminal_digest, require_string_field(terminal, "receiptDigest"));
  TESSARON_TAKE(outstanding, require_array_field(result, "outstandingIssues"));
  TESSARON_TAKE(tenant_id, require_string_field(task, "tenantId"));
  TESSARON_TAKE(organization_id, require_string_field(task, "organizationId"));
  TESSARON_TAKE(principal_id, require_string_field(task, "principalId"));
  Json gathered = Json::object();
  gathered["controlled"] = true;
  gathered["candidate"] = true;
  gathered["resultId"] = result_id;
  gathered["resultDigest"] = result_digest;
  gathered["taskDigest"] = task_digest;
  gathered["executionManifestDigest"] = manifest_digest;
  gathered["baseVersion"] = base_binding;
  gathered["template"] = template_binding;
  gathered["provenance"] = provenance;
  gathered["verificationStatus"] = verification_status;
  // The cast fixes the number as an unsigned 64-bit integer whatever the width of size_t.
  gathered["unresolvedAuthorityCount"] = static_cast<std::uint64_t>(unresolved);
  gathered["confidence"] = confidence;
  gathered["terminalReceiptDigest"] = terminal_digest;
  gathered["outstandingIssues"] = outstanding;
  // Taken from the stored run and not from the documents, so the metadata names the run whose
  // download was checked.
  gathered["runId"] = run.cloud_run_id;
  // Copied here, and it must stay ahead of the move into attestation_digest below, which leaves
  // the source without a dependable value.
  gathered["desktopAttestationDigest"] = attestation.value();
  gathered["tenantId"] = tenant_id;
  gathered["organizationId"] = organization_id;
  gathered["draftAuthorPrincipalId"] = principal_id;

  // 18: the title.
  TESSARON_TAKE(completed_at, require_string_field(result, "completedAt"));

  VerifiedProposal proposal;
  // The name refers into the caller's result, so this assignment makes a copy. The finished
  // proposal keeps no reference to the input documents.
  proposal.result_digest = result_digest;
  proposal.attestation_digest = std::move(attestation).value();
  proposal.base_artefact_id = document_id;
  proposal.title = "Controlled draft " + completed_at;
  proposal.content = std::move(content).value();
  // Sorting happens once, at the end, so the order of the assignments above has no effect on the
  // stored metadata.
  proposal.metadata = with_sorted_members(gathered);
  return proposal;
}


}  // namespace tessaron::repositories
