/*
 * Recognises a command whose effect is already recorded and answers it from the stored rows. Both
 * entry points give one of three results: an error, an empty optional when there is nothing to
 * replay, or the reply to return. Drafting commands are looked up by a request or receipt id, and
 * the stored digest must then match before the audit event supplies the reply. A matter
 * intelligence bundle is looked up by its digest, and its reply is assembled from the bundle row,
 * the matter's revision and the latest audit event.
 */
#include "repositories/replay.h"

#include "common/canonical_json.h"
#include "common/digest_text.h"
#include "repositories/audit.h"
#include "repositories/statements.h"

namespace tessaron::repositories {

namespace {

using Replay = RepositoryResult<std::optional<CommandReply>>;

// A success holding no reply, which callers can tell apart from a failed lookup.
Replay does_not_apply() { return std::optional<CommandReply>{}; }

// What one drafting lookup needs: `key` is bound to ?1 of select_digest, while entity_id and
// event_type find the audit event afterwards. The two ids are equal for a proposal; for an
// approval the key is the receipt id and the entity is the candidate version. `receipt` points
// into the command envelope, which must outlive this struct.
struct DraftingKey {
  const char* table;
  const char* select_digest;
  const char* event_type;
  std::string key;
  std::string entity_id;
  const Json* receipt;  // the approval's digest input; a proposal digests the whole command
};

using statements::first_row;
using statements::table_exists;

// The key of a drafting command that has one; none for other variants.
RepositoryResult<std::optional<DraftingKey>> drafting_key(const CommandEnvelope& envelope) {
  if (const auto* proposal = std::get_if<ControlledDraftingProposalPersist>(&envelope.payload)) {
    return std::optional<DraftingKey>(DraftingKey{
        "controlled_drafting_proposals",
        "SELECT payload_digest FROM controlled_drafting_proposals WHERE desktop_request_id=?1",
        "controlledDrafting.proposalPersisted", proposal->desktop_request_id, proposal->desktop_request_id, nullptr});
  }
  if (const auto* approve = std::get_if<ControlledDraftingApprove>(&envelope.payload)) {
    const Json& receipt = approve->approval_receipt;
    // For a receipt that is not an object the iterator is a placeholder: the is_object test below
    // comes first and ends the condition before the iterator is used.
    const auto receipt_id = receipt.is_object() ? receipt.find("receiptId") : receipt.end();
    if (!receipt.is_object() || receipt_id == receipt.end() || !receipt_id->is_string()) {
      return fail(repository_validation_error("approval receiptId missing"));
    }
    const auto candidate = receipt.find("candidateVersionId");
    if (candidate == receipt.end() || !candidate->is_string()) {
      return fail(repository_validation_error("controlled approval candidate missing"));
    }
    return std::optional<DraftingKey>(DraftingKey{
        "controlled_approval_receipts", "SELECT payload_digest FROM controlled_approval_receipts WHERE receipt_id=?1",
        "controlledDrafting.approved", receipt_id->get<std::string>(), candidate->get<std::string>(), &receipt});
  }
  return std::optional<DraftingKey>{};
}

}  // namespace

Replay check_controlled_drafting_replay(db::Connection& connection, const CommandEnvelope& envelope) {
  auto key = drafting_key(envelope);
  if (!key) return fail(std::move(key).error());
  if (!key.value()) return does_not_apply();
  const DraftingKey& drafting = *key.value();

  // Without its table the command cannot have been recorded, so the check steps aside instead of
  // running a SELECT that would fail.
  auto exists = table_exists(connection, drafting.table);
  if (!exists) return fail(std::move(exists).error());
  if (!exists.value()) return does_not_apply();

  // The digest is computed before the row is looked up, so a payload that cannot be digested is an
  // error even when nothing is stored under the key.
  auto digest = drafting.receipt != nullptr ? canonical_digest(*drafting.receipt)
                                            : repository_command_value_digest(envelope.payload);
  if (!digest) return fail(repository_persistence_error());

  auto stored = first_row(connection, drafting.select_digest, drafting.key);
  if (!stored) return fail(std::move(stored).error());
  if (!stored.value()) return does_not_apply();
  // The same key with another payload is a conflict, not a replay: answering with the earlier
  // reply would hide that the new content was not applied.
  if (stored.value()->column_text(0) != digest.value()) {
    return fail(repository_validation_error("controlled drafting semantic replay conflicts with original payload"));
  }
  return find_audit_event_by_entity(connection, drafting.entity_id, drafting.event_type);
}

Replay replay_recorded_command(db::Connection& connection, const CommandEnvelope& envelope) {
  const auto* bundle = std::get_if<MatterIntelligenceBundlePersist>(&envelope.payload);
  if (bundle == nullptr) return does_not_apply();

  // The digest is part of the condition, so a bundle with other content finds no row and there is
  // no conflict to report. The matter is too: the same digest under another matter does not match.
  auto stored = first_row(connection,
                          "SELECT artefact_id,artefact_version_id,review_id FROM matter_intelligence_bundles "
                          "WHERE matter_id=?1 AND bundle_digest=?2",
                          bundle->matter_id, bundle->bundle_digest);
  if (!stored) return fail(std::move(stored).error());
  if (!stored.value()) return does_not_apply();
  Json data = Json::object();
  data["artefactId"] = stored.value()->column_text(0);
  data["artefactVersionId"] = stored.value()->column_text(1);
  // Tells the caller that the ids belong to a bundle that already existed.
  data["created"] = false;
  data["reviewId"] = stored.value()->column_text(2);

  // The revision is the one the matter has now, which later commands may have raised since the
  // bundle was stored. A stored bundle whose matter has no revision row is answered with the
  // persistence error.
  auto revision = first_row(connection, "SELECT revision FROM domain_revisions WHERE scope_type='matter' AND scope_id=?1",
                            bundle->matter_id);
  if (!revision) return fail(std::move(revision).error());
  if (!revision.value()) return fail(repository_persistence_error());

  CommandReply reply;
  // The reply carries the id of the command being answered now, not of the one that stored the
  // bundle.
  reply.command_id = envelope.command_id;
  reply.revision = revision.value()->column_int64(0);
  reply.data = std::move(data);

  // Several events may name this bundle; the descending id picks the latest. The selected columns
  // are in the order in which reply.event is filled below.
  auto event = first_row(connection,
                         "SELECT event_id,event_version,event_type,entity_type,entity_id FROM audit_events "
                         "WHERE matter_id=?1 AND entity_id=?2 ORDER BY id DESC LIMIT 1",
                         bundle->matter_id, bundle->bundle_digest);
  if (!event) return fail(std::move(event).error());
  if (event.value()) {
    db::Statement& s = *event.value();
    reply.event = {s.column_text(0), s.column_int64(1), s.column_text(2), s.column_text(3),
                   statements::optional_text(s, 4)};
  } else {
    // With no audit event recorded, one is made up for the reply and not stored. Its id derives
    // from the bundle digest alone, so repeating the command gives the same event id each time.
    reply.event = {"matter-intelligence-existing:" + std::string(strip_sha256_prefix(bundle->bundle_digest)), 1,
                   "matterIntelligence.bundlePersisted", "matterIntelligenceBundle", bundle->bundle_digest};
  }
  return std::optional<CommandReply>(std::move(reply));
}

}  // namespace tessaron::repositories
