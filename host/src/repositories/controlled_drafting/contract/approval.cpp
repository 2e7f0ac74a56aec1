/*
 * Decides whether a signed approval receipt may be acted on, and reads the stored rows needed for
 * that decision. The verifier first judges the receipt by itself: shape, time window, policy,
 * digests and signature. Only then does it query the database, where the candidate row leads to
 * the run's task, and the task's baseVersion leads to the base artefact. Each lookup needs a value
 * from the one before, so the order is fixed. The readers only select; they report a missing row
 * differently from a column of the wrong type, and the verifier returns the values its caller
 * writes with.
 */
#include "repositories/controlled_drafting/contract/approval.h"

#include "common/digest_text.h"
#include "common/json_reader.h"
#include "repositories/controlled_drafting/contract/check_steps.h"
#include "repositories/statements.h"

namespace tessaron::repositories {

namespace {

// The member names given to the strict shape check. Three of them, signedPayloadDigest, signature
// and receiptDigest, are treated specially later, when the digests are recomputed without them.
const std::vector<std::string_view> kApprovalReceipt = {
    "receiptVersion",      "receiptId",         "tenantId",           "principalId",
    "organizationId",      "matterReference",   "candidateArtefactId", "candidateVersionId",
    "candidateContentHash", "baseArtefactId",   "baseVersionId",      "baseContentHash",
    "resultId",            "resultDigest",      "runId",              "reviewId",
    "role",                "entitlement",       "decision",           "selfApprovalAllowed",
    "issuedAt",            "expiresAt",         "issuer",             "issuerCapabilityDigest",
    "signingKeyId",        "signatureAlgorithm", "signedPayloadDigest", "signature",
    "receiptDigest"};

// A text column that must hold text: NULL is a database failure.
bool text_column(db::Statement& row, int column, std::string& out) {
  // The type is tested before the text is read, so an integer 5 is refused and not taken as "5".
  // On failure out keeps its old value.
  if (row.column_type(column) != db::ColumnType::Text) return false;
  out = row.column_text(column);
  return true;
}

// Accepts the number 1 whether the JSON value holds it as signed or unsigned. The values 1.0, true
// and "1" are all refused.
bool is_integer_one(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == 1;
  if (value.is_number_integer()) return value.get<std::int64_t>() == 1;
  return false;
}

// The metadata member as text, when the metadata is an object holding it as a text.
const std::string* metadata_text(const Json& metadata, const char* name) {
  if (!metadata.is_object()) return nullptr;
  const auto found = metadata.find(name);
  if (found == metadata.end() || !found->is_string()) return nullptr;
  // The pointer refers into metadata, so it is valid only while that document lives and is
  // unchanged.
  return &found->get_ref<const std::string&>();
}

}  // namespace

// Either identifier is enough for a match. No match gives an empty optional, which is a success,
// while a matching row whose digest is not text is a persistence failure.
RepositoryResult<std::optional<std::string>> read_proposal_payload_digest(db::Connection& connection,
                                                                          std::string_view proposal_digest,
                                                                          std::string_view desktop_request_id) {
  auto row = statements::first_row(
      connection, "SELECT payload_digest FROM controlled_drafting_proposals WHERE proposal_digest=?1 OR desktop_request_id=?2",
      proposal_digest, desktop_request_id);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return std::optional<std::string>{};
  std::string digest;
  if (!text_column(*row.value(), 0, digest)) return fail(repository_persistence_error());
  return std::optional<std::string>(std::move(digest));
}

// Matter, artefact and version must all match the same proposal row, so a candidate that belongs
// to another matter is reported as not found.
RepositoryResult<ControlledCandidate> read_controlled_candidate(db::Connection& connection, std::string_view matter_id,
                                                                std::string_view artefact_id,
                                                                std::string_view version_id) {
  auto row = statements::first_row(
      connection,
      "SELECT v.content_hash,v.metadata_json,c.review_id,c.desktop_request_id FROM controlled_drafting_proposals c "
      "JOIN artefact_versions v ON v.id=c.artefact_version_id WHERE c.matter_id=?1 AND c.artefact_id=?2 AND "
      "c.artefact_version_id=?3",
      matter_id, artefact_id, version_id);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return fail(repository_not_found("controlledCandidate"));
  ControlledCandidate candidate;
  db::Statement& s = *row.value();
  if (!text_column(s, 0, candidate.content_hash) || !text_column(s, 1, candidate.metadata_json) ||
      !text_column(s, 2, candidate.review_id) || !text_column(s, 3, candidate.desktop_request_id)) {
    return fail(repository_persistence_error());
  }
  return candidate;
}

// Errors are plain strings here, not repository errors; the verifier turns every one of them into
// a persistence failure. A missing row is an error too, because a candidate cannot be checked
// without its task.
Result<std::string, std::string> read_run_task_json(db::Connection& connection, std::string_view desktop_request_id) {
  auto statement = connection.prepare("SELECT task_json FROM run_outbox WHERE desktop_request_id=?1");
  if (!statement) return fail(std::move(statement).error());
  if (auto bound = statement.value().bind(1, desktop_request_id); !bound) return fail(std::move(bound).error());
  auto row = statement.value().step();
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return fail(std::string(db::kNoRowsText));
  std::string task;
  if (!text_column(statement.value(), 0, task)) return fail(std::string("task_json is NULL"));
  return task;
}

// The join requires the version to belong to the artefact, and the artefact to the matter. It does
// not require the version to be the current one; the current id is returned so that the caller can
// compare.
RepositoryResult<ControlledBase> read_controlled_base(db::Connection& connection, std::string_view artefact_id,
                                                      std::string_view version_id, std::string_view matter_id) {
  auto row = statements::first_row(connection,
                                   "SELECT a.current_version_id,v.content_hash FROM artefacts a JOIN artefact_versions v "
                                   "ON v.id=?2 AND v.artefact_id=a.id WHERE a.id=?1 AND a.matter_id=?3",
                                   artefact_id, version_id, matter_id);
  if (!row) return fail(std::move(row).error());
  if (!row.value()) return fail(repository_not_found("controlledBase"));
  ControlledBase base;
  db::Statement& s = *row.value();
  // A NULL current version is a legal state and leaves the optional empty. Any other value must be
  // text, or the read fails.
  if (!s.column_is_null(0)) {
    base.current_version_id.emplace();
    if (!text_column(s, 0, *base.current_version_id)) return fail(repository_persistence_error());
  }
  if (!text_column(s, 1, base.content_hash)) return fail(repository_persistence_error());
  return base;
}

RepositoryResult<VerifiedControlledApproval> verify_controlled_approval_receipt(db::Connection& connection,
                                                                               std::string_view matter_id,
                                                                               const Json& receipt,
                                                                               const UtcInstant& now,
                                                                               const TrustAnchors& trust) {
  // 1-4: shape and the two instants.
  TESSARON_CHECK(check_strict_shape(receipt, kApprovalReceipt));
  const auto text = [&receipt](std::string_view name) { return require_string_field(receipt, name); };
  TESSARON_TAKE(issued_text, text("issuedAt"));
  // Both times are parsed so that the window is compared as instants, not as text. For example,
  // 10:00+02:00 sorts after 09:00Z as text but is the earlier moment, 08:00Z.
  const auto issued = rfc3339_instant(issued_text);
  if (!issued) return fail(invalid("approval issuedAt invalid"));
  TESSARON_TAKE(expires_text, text("expiresAt"));
  const auto expires = rfc3339_instant(expires_text);
  if (!expires) return fail(invalid("approval expiry invalid"));

  // 5: policy.
  {
    // Every policy refusal carries the same message, so the error does not tell which rule failed.
    const auto policy = [] { return fail(invalid("controlled approval policy invalid")); };
    // Indexing a const JSON object by a missing key is undefined behaviour, so this line depends
    // on the shape check having run first.
    if (!is_integer_one(receipt["receiptVersion"])) return policy();
    TESSARON_TAKE(matter, text("matterReference"));
    if (matter != matter_id) return policy();
    TESSARON_TAKE(entitlement, text("entitlement"));
    if (entitlement != "controlled_drafting.approve") return policy();
    TESSARON_TAKE(role, text("role"));
    if (role != "partner" && role != "controlled-draft-approver" && role != "senior-reviewer") return policy();
    TESSARON_TAKE(decision, text("decision"));
    if (decision != "approved" && decision != "rejected") return policy();
    // The window includes its start and excludes its end. With issuedAt 10:00 and expiresAt 11:00,
    // a receipt passes at exactly 10:00 and is refused at exactly 11:00.
    if (*issued > now) return policy();
    if (!(*expires > now)) return policy();
  }

  // 6-8: digests and signature.
  auto payload = contract_digest_without(receipt, {"signedPayloadDigest", "signature", "receiptDigest"});
  if (!payload) return fail(std::move(payload).error());
  TESSARON_TAKE(signed_payload_digest, text("signedPayloadDigest"));
  if (payload.value() != signed_payload_digest) return fail(invalid("controlled approval signed digest invalid"));
  // Only receiptDigest is left out here, so this digest also covers the signature and
  // signedPayloadDigest.
  auto whole = contract_digest_without(receipt, {"receiptDigest"});
  if (!whole) return fail(std::move(whole).error());
  TESSARON_TAKE(receipt_digest, text("receiptDigest"));
  if (whole.value() != receipt_digest) return fail(invalid("controlled approval receipt digest invalid"));
  // Matching digests show only that the receipt agrees with itself. This check ties it to the
  // trust anchors and to the approval purpose.
  if (!verify_trusted_signature(receipt, kControlledApprovalPurpose, trust.bundle_text, trust.build)) {
    return fail(invalid("controlled approval signature untrusted"));
  }

  // 9-12: the stored candidate and its run's task.
  TESSARON_TAKE(candidate_version_id, text("candidateVersionId"));
  TESSARON_TAKE(candidate_artefact_id, text("candidateArtefactId"));
  auto candidate_taken = read_controlled_candidate(connection, matter_id, candidate_artefact_id, candidate_version_id);
  if (!candidate_taken) return fail(std::move(candidate_taken).error());
  const ControlledCandidate& candidate = candidate_taken.value();
  auto metadata_parsed = read_json(candidate.metadata_json);
  // Stored JSON that cannot be parsed is a persistence failure, not an invalid receipt, because
  // the receipt did not cause it.
  if (!metadata_parsed) return fail(repository_persistence_error());
  const Json& metadata = metadata_parsed.value();
  auto task_text = read_run_task_json(connection, candidate.desktop_request_id);
  if (!task_text) return fail(repository_persistence_error());
  auto task_parsed = read_json(task_text.value());
  if (!task_parsed) return fail(repository_persistence_error());
  const Json& task = task_parsed.value();

  // 13-14: separation of approver and author.
  const auto self = receipt.find("selfApprovalAllowed");
  // Only a boolean true allows self approval. A string "true" or the number 1 counts as no.
  const bool self_allowed = self != receipt.end() && self->is_boolean() && self->get<bool>();
  // Tenant and organisation must match the task even when self approval is allowed; the flag lifts
  // only the principal comparison below.
  for (const char* name : {"tenantId", "organizationId"}) {
    TESSARON_TAKE(theirs, text(name));
    TESSARON_TAKE(ours, require_string_field(task, name));
    if (theirs != ours) return fail(invalid("controlled self approval denied"));
  }
  if (!self_allowed) {
    TESSARON_TAKE(approver, text("principalId"));
    TESSARON_TAKE(author, require_string_field(task, "principalId"));
    if (approver == author) return fail(invalid("controlled self approval denied"));
  }

  // 15-16: the base and every binding.
  TESSARON_TAKE(binding, require_object_field(task, "baseVersion"));
  TESSARON_TAKE(document_id, require_nested_string_field(binding, "documentId"));
  TESSARON_TAKE(document_version_id, require_nested_string_field(binding, "documentVersionId"));
  auto base_taken = read_controlled_base(connection, document_id, document_version_id, matter_id);
  if (!base_taken) return fail(std::move(base_taken).error());
  const ControlledBase& base = base_taken.value();
  {
    const auto unbound = [] { return fail(invalid("controlled approval candidate binding invalid")); };
    // The base must still be the artefact's current version. If the run started from v1 and the
    // artefact has since moved to v2, the approval is refused, as it is when there is no current
    // version.
    if (!base.current_version_id || *base.current_version_id != document_version_id) return unbound();
    TESSARON_TAKE(content_hash, require_nested_string_field(binding, "contentHash"));
    // The stored hash is brought to the prefixed form first, since the task and receipt hashes are
    // compared as written.
    if (with_sha256_prefix(base.content_hash) != content_hash) return unbound();
    TESSARON_TAKE(candidate_hash, text("candidateContentHash"));
    if (with_sha256_prefix(candidate.content_hash) != candidate_hash) return unbound();
    TESSARON_TAKE(base_artefact_id, text("baseArtefactId"));
    if (document_id != base_artefact_id) return unbound();
    TESSARON_TAKE(base_version_id, text("baseVersionId"));
    if (document_version_id != base_version_id) return unbound();
    TESSARON_TAKE(base_content_hash, text("baseContentHash"));
    // The task's hash already equals the stored one, so this comparison ties receipt, task and
    // database to the same base content.
    if (content_hash != base_content_hash) return unbound();
    for (const char* name : {"resultId", "resultDigest", "runId"}) {
      TESSARON_TAKE(stated, text(name));
      const std::string* stored = metadata_text(metadata, name);
      // A metadata member that is absent or not text refuses the approval in the same way as a
      // differing value.
      if (stored == nullptr || *stored != stated) return unbound();
    }
    TESSARON_TAKE(review_id, text("reviewId"));
    // The caller uses this id to find the pending review, so it must be the one recorded with the
    // candidate.
    if (review_id != candidate.review_id) return unbound();
  }

  // 17.
  TESSARON_TAKE(receipt_id, text("receiptId"));
  TESSARON_TAKE(principal_id, text("principalId"));
  TESSARON_TAKE(decision, text("decision"));
  // The fields are filled by position, and swapping two strings would still compile, so keep this
  // order in step with the struct.
  return VerifiedControlledApproval{receipt_id,        principal_id,          decision,
                                    candidate.review_id, candidate_artefact_id, candidate_version_id};
}

}  // namespace tessaron::repositories
