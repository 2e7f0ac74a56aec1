// The check of a signed controlled approval receipt against the proposal it decides, and the lookups of
// the stored proposal, its run's task and its base that the check and the executor share. It writes
// nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/rfc3339.h"
#include "db/sqlite.h"
#include "repositories/controlled_drafting/contract/contract.h"
#include "repositories/repository_types.h"

namespace tessaron::repositories {

struct ControlledCandidate {
  std::string content_hash;  // bare lowercase hex, as stored
  std::string metadata_json;
  std::string review_id;
  std::string desktop_request_id;
};

struct ControlledBase {
  std::optional<std::string> current_version_id;
  std::string content_hash;
};

// The stored payload digest of a proposal with that result digest or desktop request id, if any.
RepositoryResult<std::optional<std::string>> read_proposal_payload_digest(db::Connection& connection,
                                                                          std::string_view proposal_digest,
                                                                          std::string_view desktop_request_id);
// The proposal version of the artefact in the matter; not found "controlledCandidate".
RepositoryResult<ControlledCandidate> read_controlled_candidate(db::Connection& connection, std::string_view matter_id,
                                                                std::string_view artefact_id,
                                                                std::string_view version_id);
// The run's stored task text; a missing row is a database failure like any other.
Result<std::string, std::string> read_run_task_json(db::Connection& connection, std::string_view desktop_request_id);
// The artefact's current version id and the version's stored hash; not found "controlledBase".
RepositoryResult<ControlledBase> read_controlled_base(db::Connection& connection, std::string_view artefact_id,
                                                      std::string_view version_id, std::string_view matter_id);

struct VerifiedControlledApproval {
  std::string receipt_id;
  std::string principal_id;
  std::string decision;
  std::string review_id;
  std::string candidate_artefact_id;
  std::string candidate_version_id;
};

// The receipt's 29 members, its validity at `now`, policy, digests and "controlled-approval" signature,
// then the separation of approver and author and every binding to the stored proposal, in that order.
RepositoryResult<VerifiedControlledApproval> verify_controlled_approval_receipt(db::Connection& connection,
                                                                               std::string_view matter_id,
                                                                               const Json& receipt,
                                                                               const UtcInstant& now,
                                                                               const TrustAnchors& trust);

}  // namespace tessaron::repositories
