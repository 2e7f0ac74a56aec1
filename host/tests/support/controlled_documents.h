// Signed controlled drafting documents for tests and end-to-end runs, built from a seed: the base version
// of a legal draft, the task with its signed drafting authorization, the result with its model operation
// and signed receipt graph, the result bytes and the run-outbox row of a verified download. After a
// test changes a document, the seal_* calls recompute the digests and signatures that cover the change,
// so that the check under test is the first one to see it.
#pragma once

#include <string>
#include <vector>

#include "common/canonical_json.h"
#include "common/digest_text.h"
#include "common/json.h"
#include "common/sha256.h"
#include "support/signing_keys.h"

namespace tessaron::testing_support {

inline std::string digest_of(const Json& value) { return canonical_digest(value).value(); }

// The value is taken by copy, so the caller's object keeps the members removed here. Names that
// are not present do no harm: a fresh receipt has no signature yet.
inline std::string digest_without(Json value, std::initializer_list<const char*> names) {
  for (const char* name : names) value.erase(name);
  return digest_of(value);
}

// Recomputes a signed object's payload digest, signature and receipt digest ("receiptDigest" unless
// another name is given).
inline void seal_signed(Json& object, const Signer& signer, const char* receipt_name = "receiptDigest") {
  // The order matters. The signer is named first, so that the digest covers whatever that adds.
  // The payload digest leaves out itself, the signature and the receipt digest, so old values from
  // an earlier sealing do not enter it and an object can be sealed again. The signature is made
  // once that digest is in place, and the receipt digest comes last because it covers the
  // signature too.
  signer.name_in(object);
  object["signedPayloadDigest"] = digest_without(object, {"signedPayloadDigest", "signature", receipt_name});
  object["signature"] = signer.signature_of(object);
  object[receipt_name] = digest_without(object, {receipt_name});
}

// The documents depend on each other in one direction, and nothing updates by itself. A changed
// task needs seal_task and then seal_result, because the result holds the digest of the whole
// task. A changed result needs seal_result. A changed component receipt needs only
// seal_upper_receipts, and a change that is meant to stay unsealed needs write_bytes, or
// result_bytes keeps the old text.
struct ControlledDocuments {
  std::string seed;
  std::string matter_id;
  std::string desktop_request_id;
  std::string cloud_run_id;
  std::string artefact_id;
  std::string base_version_id;
  std::string base_content;       // HTML of the base version
  std::string base_editable_text; // its editable text, written out by hand
  std::string base_content_hash;  // bare hex, as the version row stores it
  Json task;
  Json result;
  std::string result_bytes;
  std::string run_state = "downloaded";
  // Copied into the authorization receipt when the documents are built. Changing it later leaves
  // the task as it was.
  std::string expires_at = "2099-01-01T00:00:00Z";
  // Signs the authorization and every receipt for which seal_receipts is given no other signer.
  Signer runtime = fixture_signer("runtime");

  // Computed at each call from the bytes, not from the JSON, so a change to result shows here only
  // after write_bytes has run.
  std::string result_hash() const { return sha256_reference(result_bytes); }

  // Built from the fields at the time of the call. The task and the result each hold a copy, so a
  // later change to a base field reaches neither of them. The stored hash is bare hex, hence the
  // prefix added here.
  Json base_binding() const {
    return Json{{"documentId", artefact_id},
                {"documentVersionId", base_version_id},
                {"revision", 1},
                {"contentHash", "sha256:" + base_content_hash},
                {"lifecycle", "active"},
                {"editableTextDigest", sha256_reference(base_editable_text)},
                {"editableTextEncoding", "utf-8"},
                {"offsetUnit", "unicode_code_point"}};
  }

  // The policy digest, then the authorization receipt over the whole task.
  void seal_task() {
    // The policy digest has to be settled first, since the receipt repeats it and the selection
    // digest covers the policy as part of the task.
    Json& policy = task["policy"];
    policy["policyDigest"] = digest_without(policy, {"policyDigest"});
    Json& receipt = task["authorizationReceipt"];
    receipt["policyDigest"] = policy["policyDigest"];
    // The receipt is left out because it will contain this digest, and it could not cover itself.
    receipt["selectionDigest"] = digest_without(task, {"authorizationReceipt"});
    seal_signed(receipt, runtime);
  }

  // The model operation's digests, the result digest and the receipt graph, then the bytes.
  void seal_result() {
    // Covers the whole task with its signed receipt, so seal_task must have run before this.
    result["taskDigest"] = digest_of(task);
    Json& operation = result["modelOperation"];
    // A missing member counts as null. A test that removes costMicros from the operation still
    // gets a usage digest, taken over a usage object whose costMicros is null.
    const auto member = [](const Json& from, const char* name) { return from.contains(name) ? from[name] : Json(); };
    Json usage = Json::object();
    for (const char* name : {"inputTokens", "outputTokens", "costMicros", "latencyMs"}) usage[name] = member(operation, name);
    operation["usageDigest"] = digest_of(usage);
    Json proposal = Json::object();
    for (const char* name : {"sections", "assertions", "authorities", "verificationStatus", "provenance", "confidence",
                             "outstandingIssues", "redlineProposals"}) {
      proposal[name] = member(result, name);
    }
    operation["proposalDigest"] = digest_of(proposal);
    // Taken after the usage and proposal digests, because it covers both.
    operation["operationDigest"] = digest_without(operation, {"operationDigest"});
    // The subject and terminal receipts carry this digest, so it cannot cover them; the component
    // receipts are left out too. Receipts can therefore be signed again without changing the
    // result digest.
    result["resultDigest"] = digest_without(result, {"resultDigest", "componentReceipts", "subjectReceipt",
                                                     "terminalReceipt"});
    seal_receipts();
  }

  // Signers are matched to sections by position, and sections past the end of the list fall back
  // to the runtime key: with one signer and two sections, the second receipt is signed by runtime.
  // The component receipts are built anew, so edits that a test made to them are lost.
  void seal_receipts(const std::vector<Signer>& component_signers = {}) {
    Json components = Json::array();
    for (std::size_t i = 0; i < result["sections"].size(); ++i) {
      const Json& section = result["sections"][i];
      // Each receipt vouches for one section through that section's digest and has no parents,
      // which makes it a leaf of the graph. The position goes into its id, as in
      // "s-receipt-component-0" for the seed "s".
      Json receipt = receipt_for("component", section["sectionId"].get<std::string>(), digest_of(section),
                                 Json::array(), i);
      seal_signed(receipt, i < component_signers.size() ? component_signers[i] : runtime);
      components.push_back(std::move(receipt));
    }
    result["componentReceipts"] = components;
    seal_upper_receipts();
  }

  // The subject receipt over the component receipts as they stand, and the terminal receipt over it.
  void seal_upper_receipts() {
    // The parents are listed in the order of the component receipts. Their digests are read as
    // they stand, so an edited component receipt must be sealed by the test itself before this
    // call.
    Json parents = Json::array();
    for (const Json& receipt : result["componentReceipts"]) parents.push_back(receipt["receiptDigest"]);
    const std::string result_id = result["resultId"].get<std::string>();
    const std::string result_digest = result["resultDigest"].get<std::string>();
    Json subject = receipt_for("subject", result_id, result_digest, parents, 1000);
    seal_signed(subject, runtime);
    // The terminal receipt names the subject receipt as its one parent, so the subject must be
    // sealed first: before that it has no receipt digest.
    Json terminal = receipt_for("terminal", result_id, result_digest, Json::array({subject["receiptDigest"]}), 1001);
    // Set before sealing, because the signature covers it; receipt_for starts every receipt with
    // false.
    terminal["terminal"] = true;
    seal_signed(terminal, runtime);
    result["subjectReceipt"] = std::move(subject);
    result["terminalReceipt"] = std::move(terminal);
    // The bytes come last, so that they contain the finished receipts.
    write_bytes();
  }

  // Useful by itself when a test changes the result and wants the bytes to carry the change
  // without new digests or signatures.
  void write_bytes() { result_bytes = result.dump(); }

  // The task, manifest and operation digests are read from the result as it stands, so they have
  // to be final before any receipt is made. That is why seal_result calls seal_receipts at its
  // very end. The returned receipt is unsigned.
  Json receipt_for(const char* kind, const std::string& subject_id, const std::string& subject_digest, Json parents,
                   std::size_t index) const {
    return Json{{"receiptVersion", 1},
                {"receiptId", seed + "-receipt-" + kind + "-" + std::to_string(index)},
                {"receiptKind", kind},
                {"subjectId", subject_id},
                {"subjectDigest", subject_digest},
                {"taskDigest", result["taskDigest"]},
                {"executionManifestDigest", result["executionManifestDigest"]},
                {"parentReceiptDigests", std::move(parents)},
                {"modelOperationDigest", result["modelOperation"]["operationDigest"]},
                {"tenantId", task["tenantId"]},
                {"principalId", task["principalId"]},
                {"organizationId", task["organizationId"]},
                {"matterReference", task["matterReference"]},
                {"runId", cloud_run_id},
                {"terminal", false},
                {"issuedAt", "2026-12-16T06:00:00Z"}};
  }
};

// The ids repeat those that the task uses for its source span, template version and base version,
// so the provenance refers to things the task really lists.
inline Json provenance_of(const ControlledDocuments& d) {
  return Json{{"sourceSpanIds", Json::array({d.seed + "-span-1"})},
              {"priorResultIds", Json::array()},
              {"evidenceSlices", Json::array()},
              {"priorEvidencePaths", Json::array()},
              {"templateVersionId", d.seed + "-template-v1"},
              {"baseDocumentVersionId", d.base_version_id},
              {"matterRevision", 1}};
}

inline Json confidence_of() {
  return Json{{"score", 0.75}, {"band", "medium"}, {"uncertainty", "limited"}, {"rationale", "Drawn from the record."}};
}

// Documents for the seed with `sections` sections of `clauses` clauses each, sealed and signed.
inline ControlledDocuments make_controlled_documents(const std::string& seed, std::size_t sections = 2,
                                                     std::size_t clauses = 2) {
  // The ids and the base texts are set first because base_binding reads them while the task is
  // built. The task is then sealed before the result, which takes its digest. The same seed gives
  // the same ids, and different seeds keep the documents of several runs apart.
  ControlledDocuments d;
  d.seed = seed;
  d.matter_id = seed + "-matter";
  d.desktop_request_id = seed + "-request";
  d.cloud_run_id = seed + "-cloud-run";
  d.artefact_id = seed + "-draft";
  d.base_version_id = seed + "-draft-v1";
  d.base_content = "<h1>Claim</h1><p>Smith &amp; Jones&#39;s claim</p>";
  // The editable text drops the tags without putting anything between the blocks and decodes the
  // entities, so the heading runs straight into the paragraph: "Claim" and "Smith & Jones's claim"
  // give 26 characters. Whoever changes the HTML has to change the text by hand too.
  d.base_editable_text = "ClaimSmith & Jones's claim";
  d.base_content_hash = sha256_hex(d.base_content);

  // One binding goes into both the task and the result, so the two agree on the template.
  const Json template_binding{{"templateId", seed + "-template"}, {"templateVersionId", seed + "-template-v1"},
                              {"templateDigest", "sha256:" + std::string(64, 'c')},
                              {"schemaVersion", "1"}, {"revision", 1}, {"lifecycle", "active"}};
  // The empty policy digest is a placeholder that seal_task fills in. It also adds the members
  // that the authorization receipt lacks here, such as the selection digest and the signature.
  d.task = Json{{"protocolVersion", 1},
                {"taskType", "controlled_drafting.create_proposal"},
                {"taskVersion", "1"},
                {"tenantId", seed + "-tenant"},
                {"principalId", seed + "-principal"},
                {"organizationId", seed + "-organization"},
                {"matterReference", d.matter_id},
                {"matterRevision", 1},
                {"inputRevisions", Json::array({Json{{"entityId", d.base_version_id}, {"revision", 1}},
                                                Json{{"entityId", seed + "-document"}, {"revision", 1}}})},
                {"requestedSourceScope", Json::array({"documents"})},
                {"inputReferences", Json::array({Json{{"referenceId", "a"}}, Json{{"referenceId", "b"}}})},
                {"resourceBudget", Json{{"maximumTokens", 10000}}},
                {"documentType", "pleading"},
                {"proposalOnly", true},
                {"noCanonicalMutation", true},
                {"baseVersion", d.base_binding()},
                {"sourceSpans", Json::array({Json{{"spanId", seed + "-span-1"}}})},
                {"priorResults", Json::array()},
                {"template", template_binding},
                {"draftingInstructions", "Draft the claim."},
                {"policy", Json{{"policyVersion", "1"},
                                {"policyDigest", ""},
                                {"maximumSections", 1000},
                                {"maximumClauses", 10000},
                                {"maximumCharacters", 10000000},
                                {"maximumAuthorities", 100},
                                {"maximumModelAttempts", 3},
                                {"allowUnverifiedAuthorities", false},
                                {"forbiddenPrivacyTerms", Json::array()},
                                {"forbiddenPlaceholderPatterns", Json::array()}}},
                {"authorizationReceipt", Json{{"receiptVersion", 1},
                                              {"receiptId", seed + "-authorization"},
                                              {"tenantId", seed + "-tenant"},
                                              {"principalId", seed + "-principal"},
                                              {"organizationId", seed + "-organization"},
                                              {"matterReference", d.matter_id},
                                              {"matterRevision", 1},
                                              {"taskType", "controlled_drafting.create_proposal"},
                                              {"taskVersion", "1"},
                                              {"issuedAt", "2026-12-16T06:00:00Z"},
                                              {"expiresAt", d.expires_at}}}};
  d.seal_task();

  Json section_list = Json::array();
  for (std::size_t s = 0; s < sections; ++s) {
    Json clause_list = Json::array();
    for (std::size_t c = 0; c < clauses; ++c) {
      // The section comes first and then the clause, both counted from 0: for the seed "s" the
      // second section's first clause is "s-clause-1-0".
      const std::string id = seed + "-clause-" + std::to_string(s) + "-" + std::to_string(c);
      clause_list.push_back(Json{{"clauseId", id},
                                 {"text", "Clause " + std::to_string(s) + "." + std::to_string(c) + " of " + seed},
                                 {"assertionIds", Json::array()},
                                 {"authorityIds", Json::array()},
                                 {"provenance", provenance_of(d)},
                                 {"confidence", confidence_of()}});
    }
    section_list.push_back(Json{{"sectionId", seed + "-section-" + std::to_string(s)},
                                {"heading", "Section " + std::to_string(s)},
                                {"clauses", std::move(clause_list)}});
  }
  // The redline edit below cites this clause, so it needs at least one section with one clause.
  // With a count of zero, the cited id belongs to no clause.
  const std::string first_clause = seed + "-clause-0-0";
  // The empty digests and receipts are placeholders for seal_result. The redline edit replaces
  // offsets 0 to 5 of the editable text, which is "Claim", with "Claims"; the end offset is
  // exclusive. If the base text changes, these offsets have to follow it.
  d.result = Json{{"protocolVersion", 1},
                  {"resultVersion", 1},
                  {"resultId", seed + "-result"},
                  {"taskType", "controlled_drafting.create_proposal"},
                  {"documentType", "pleading"},
                  {"proposalOnly", true},
                  {"noCanonicalMutation", true},
                  {"matterReference", d.matter_id},
                  {"matterRevision", 1},
                  {"baseVersion", d.base_binding()},
                  {"template", template_binding},
                  {"taskDigest", ""},
                  {"executionManifestDigest", "sha256:" + std::string(64, 'e')},
                  {"modelOperation", Json{{"operationId", seed + "-operation"},
                                          {"attempt", 1},
                                          {"requestDigest", "sha256:" + std::string(64, '1')},
                                          {"egressDecisionDigest", "sha256:" + std::string(64, '2')},
                                          {"outputDigest", "sha256:" + std::string(64, '3')},
                                          {"proposalDigest", ""},
                                          {"usageDigest", ""},
                                          {"inputTokens", 1200},
                                          {"outputTokens", 800},
                                          {"costMicros", 4500},
                                          {"latencyMs", 2100},
                                          {"operationDigest", ""}}},
                  {"sections", std::move(section_list)},
                  {"assertions", Json::array()},
                  {"authorities", Json::array()},
                  {"verificationStatus", "not_applicable"},
                  {"provenance", provenance_of(d)},
                  {"confidence", confidence_of()},
                  {"outstandingIssues", Json::array({"Check the filing date."})},
                  {"redlineProposals", Json::array({Json{{"editId", seed + "-edit-1"},
                                                         {"operation", "replace"},
                                                         {"baseDocumentVersionId", d.base_version_id},
                                                         {"baseEditableTextDigest", sha256_reference(d.base_editable_text)},
                                                         {"offsetUnit", "unicode_code_point"},
                                                         {"startOffset", 0},
                                                         {"endOffset", 5},
                                                         {"proposedText", "Claims"},
                                                         {"rationale", "Plural."},
                                                         {"sourceClauseIds", Json::array({first_clause})}}})},
                  {"componentReceipts", Json::array()},
                  {"subjectReceipt", Json::object()},
                  {"terminalReceipt", Json::object()},
                  {"completedAt", "2026-12-16T06:30:00Z"},
                  {"resultDigest", ""}};
  // Fills in every digest and receipt left empty above and writes the bytes, so the documents
  // agree with each other when they are returned.
  d.seal_result();
  return d;
}

// A signed approval receipt deciding the candidate version that the documents' proposal stored (its ids
// follow from the result digest), by an approver other than the task's principal.
inline Json make_approval_receipt(const ControlledDocuments& d, const std::string& decision = "approved",
                                  const std::string& receipt_id = "receipt-1") {
  // Skips the seven characters of "sha256:", so that a digest "sha256:ab12..." leads to the
  // version id "controlled-draft-version:ab12...". The ids follow the digest at this moment: after
  // a change to the result, seal_result has to run before the receipt is made.
  const std::string digits = d.result["resultDigest"].get<std::string>().substr(7);
  // At this point the receipt has an empty candidate content hash and no signature;
  // seal_approval_receipt adds both. Until then a test may change any member, and the signature
  // will cover the change. Several receipts for one run need different values of receipt_id to
  // keep their ids apart.
  Json receipt{{"receiptVersion", 1},
               {"receiptId", d.seed + "-" + receipt_id},
               {"tenantId", d.task["tenantId"]},
               {"principalId", d.seed + "-partner"},
               {"organizationId", d.task["organizationId"]},
               {"matterReference", d.matter_id},
               {"candidateArtefactId", d.artefact_id},
               {"candidateVersionId", "controlled-draft-version:" + digits},
               {"candidateContentHash", ""},
               {"baseArtefactId", d.artefact_id},
               {"baseVersionId", d.base_version_id},
               {"baseContentHash", "sha256:" + d.base_content_hash},
               {"resultId", d.result["resultId"]},
               {"resultDigest", d.result["resultDigest"]},
               {"runId", d.cloud_run_id},
               {"reviewId", "controlled-draft-review:" + digits},
               {"role", "partner"},
               {"entitlement", "controlled_drafting.approve"},
               {"decision", decision},
               {"selfApprovalAllowed", false},
               {"issuedAt", "2020-01-01T00:00:00Z"},
               {"expiresAt", "2099-01-01T00:00:00Z"}};
  return receipt;
}

// Signs the receipt with the test build's approval key (or another signer), its candidate content hash
// given as the stored hash of the candidate version.
inline void seal_approval_receipt(Json& receipt, const std::string& candidate_content_hash,
                                  const Signer& signer = fixture_signer("controlled-approval")) {
  // Expects bare hex, as the prefix is added here. The hash is set before signing because the
  // signature covers it, so a later change to it needs this call again.
  receipt["candidateContentHash"] = "sha256:" + candidate_content_hash;
  seal_signed(receipt, signer);
}

}  // namespace tessaron::testing_support
