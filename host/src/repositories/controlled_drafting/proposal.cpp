// controlledDraftingProposalPersist: a verified proposal becomes a new version of the legal draft that is
// not current, with a pending review and the proposal row that keys it by result and by run.
#include "common/canonical_json.h"
#include "common/digest_text.h"
#include "common/record_checks.h"
#include "common/sha256.h"
#include "repositories/artefact_repository/artefact_repository.h"
#include "repositories/controlled_drafting/contract/approval.h"
#include "repositories/controlled_drafting/contract/proposal.h"
#include "repositories/controlled_drafting/executor_internal.h"
#include "repositories/controlled_drafting/tables.h"
#include "repositories/record_checks.h"

namespace tessaron::repositories::controlled {

namespace {

// Upper limit handed to json_field_text for the metadata text; a failure there is answered as a
// validation error before any row is inserted.
constexpr std::size_t kProposalMetadataMaxBytes = 500'000;

}  // namespace

// Verifies first, then refuses a proposal already stored, then inserts version, review and
// proposal row in that order. It takes the whole command beside its payload because the payload
// digest covers the command's type and every member. The artefact's current version is left as it
// is, so authorize_export denies the new version until it has become current and approved.
RepositoryResult<ExecutorOutcome> persist_proposal(db::Connection& connection,
                                                   const ControlledDraftingProposalPersist& p,
                                                   const RepositoryCommand& whole, const Context& context) {
  if (auto checked = as_validation(require_text(p.matter_id, "matterId")); !checked) return fail(checked.error());
  if (auto checked = as_validation(require_text(p.desktop_request_id, "desktopRequestId")); !checked) {
    return fail(checked.error());
  }

  // A view of the payload's bytes, not a copy, valid only while p lives. The verifier gets these
  // exact bytes as well as the parsed result.
  const std::string_view result_bytes(reinterpret_cast<const char*>(p.result_bytes.data()), p.result_bytes.size());
  auto verified = verify_controlled_drafting_proposal(
      connection, ProposalInputs{p.matter_id, p.desktop_request_id, p.task, p.result, result_bytes},
      utc_instant(context.now), context.trust);
  if (!verified) return fail(std::move(verified).error());
  // From here on the title, content, metadata and base artefact come from the verified proposal,
  // not from the payload.
  const VerifiedProposal& proposal = verified.value();

  // The digest the repository core's replay check keys the command by.
  auto payload_digest = repository_command_value_digest(whole);
  if (!payload_digest) return fail(repository_validation_error(std::move(payload_digest).error()));

  // Must precede the lookup: in a database that has never held a proposal, the query would
  // otherwise fail on a missing table.
  if (auto created = run(connection, controlled_tables::kProposals); !created) return fail(std::move(created).error());
  auto stored = read_proposal_payload_digest(connection, proposal.result_digest, p.desktop_request_id);
  if (!stored) return fail(std::move(stored).error());
  // The dispatcher answers recorded repeats before it calls an executor, so a digest found here is
  // a conflict whatever its value. Without this test the collision would surface as a failed
  // insert on one of the table's unique columns.
  if (stored.value()) {
    return fail(repository_validation_error("controlled drafting proposal replay conflicts with the original command"));
  }

  // Read inside the dispatcher's immediate transaction, so no other connection can take the same
  // number before the insert below.
  auto version_number = next_version_number(connection, proposal.base_artefact_id);
  if (!version_number) return fail(std::move(version_number).error());
  // Both ids derive from the result digest: for "sha256:ab12..." the version is
  // "controlled-draft-version:ab12..." and the review "controlled-draft-review:ab12...". The same
  // result therefore leads to the same ids in every run.
  const std::string digits(strip_sha256_prefix(proposal.result_digest));
  const std::string version_id = "controlled-draft-version:" + digits;
  const std::string review_id = "controlled-draft-review:" + digits;
  auto metadata = json_field_text(proposal.metadata, "metadata", kProposalMetadataMaxBytes);
  if (!metadata) return fail(repository_validation_error(std::move(metadata).error()));
  // Bare hexadecimal, both in the row and in the reply; authorize_export adds the prefix when it
  // compares.
  const std::string content_hash = sha256_hex(proposal.content);

  if (auto inserted =
          run(connection,
              "INSERT INTO artefact_versions(id,artefact_id,version_number,title,content,content_format,word_count,"
              "content_hash,metadata_json,created_by) VALUES(?1,?2,?3,?4,?5,'html',?6,?7,?8,NULL)",
              version_id, proposal.base_artefact_id, version_number.value(), proposal.title, proposal.content,
              count_words(proposal.content), content_hash, metadata.value());
      !inserted) {
    return fail(std::move(inserted).error());
  }
  if (auto inserted = run(connection,
                          "INSERT INTO reviews(id,artefact_version_id,status,findings_json,note) VALUES(?1,?2,'pending',"
                          "'[]','Pending controlled drafting independent review')",
                          review_id, version_id);
      !inserted) {
    return fail(std::move(inserted).error());
  }
  // Comes last because its foreign keys name the version and the review inserted just above.
  if (auto inserted = run(connection,
                          "INSERT INTO controlled_drafting_proposals(proposal_digest,payload_digest,desktop_request_id,"
                          "matter_id,artefact_id,artefact_version_id,review_id) VALUES(?1,?2,?3,?4,?5,?6,?7)",
                          proposal.result_digest, payload_digest.value(), p.desktop_request_id, p.matter_id,
                          proposal.base_artefact_id, version_id, review_id);
      !inserted) {
    return fail(std::move(inserted).error());
  }

  // "created" is a constant true, since a proposal that was already stored has failed above.
  Json data = Json::object();
  data["artefactId"] = proposal.base_artefact_id;
  data["artefactVersionId"] = version_id;
  data["contentHash"] = content_hash;
  data["created"] = true;
  data["reviewId"] = review_id;
  return ExecutorOutcome{"controlledDrafting.proposalPersisted", std::move(data)};
}

}  // namespace tessaron::repositories::controlled
