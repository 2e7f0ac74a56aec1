// The check of a controlled drafting proposal against its run-outbox row and its base version, in a fixed
// order of 19 steps, and the rendering of the proposed version (content, title, metadata). It reads the
// workspace through the command's connection and writes nothing.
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

inline constexpr std::size_t kProposalContentLimit = 1'500'000;

struct ProposalRunRow {
  std::string task_json;
  std::string task_hash;
  std::string cloud_run_id;
  std::string result_hash;
  std::string result_run_id;
  std::string state;
};

struct ProposalBase {
  std::optional<std::string> current_version_id;
  std::string content_hash;  // bare lowercase hex, as stored
  std::string content;       // HTML
};

struct VerifiedProposal {
  std::string result_digest;
  std::string attestation_digest;
  std::string base_artefact_id;
  std::string title;
  std::string content;
  Json metadata;  // 19 members in ascending byte order of their names
};

// The run_outbox row of the request in the matter; none when there is none. A NULL column is a failure.
RepositoryResult<std::optional<ProposalRunRow>> read_proposal_run_row(db::Connection& connection,
                                                                      std::string_view desktop_request_id,
                                                                      std::string_view matter_id);

// The legal-draft artefact of the matter with that version; none when either is missing.
RepositoryResult<std::optional<ProposalBase>> read_proposal_base(db::Connection& connection,
                                                                 std::string_view artefact_id,
                                                                 std::string_view matter_id,
                                                                 std::string_view version_id);

// The text that redline offsets count in: tags dropped, then "&amp;", "&lt;", "&gt;", "&quot;",
// "&#39;" and "&nbsp;" (U+00A0) decoded in one pass from left to right, each once.
std::string html_to_editable_text(std::string_view html);
// "&" "<" ">" '"' "'" as "&amp;" "&lt;" "&gt;" "&quot;" "&#39;".
std::string escape_html_text(std::string_view text);
// The number of authorities whose "verificationStatus" is the text "unverified".
std::size_t count_unverified_authorities(const Json& authorities);
// The proposed version's HTML from the result's sections: "content is too large" beyond 1,500,000 bytes.
RepositoryResult<std::string> render_proposal_html(const Json& sections);

struct ProposalInputs {
  std::string_view matter_id;
  std::string_view desktop_request_id;
  const Json& task;
  const Json& result;
  std::string_view result_bytes;  // the downloaded result exactly as received
};

RepositoryResult<VerifiedProposal> verify_controlled_drafting_proposal(db::Connection& connection,
                                                                      const ProposalInputs& inputs,
                                                                      const UtcInstant& now,
                                                                      const TrustAnchors& trust);

}  // namespace tessaron::repositories
