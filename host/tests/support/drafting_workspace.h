// A real SQLCipher workspace with the controlled drafting executors, and the three commands sent through
// the repository core: documents from the signed-document builder, run-outbox and base rows written by
// the test, receipts signed with the test build's approval key.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "repositories/controlled_drafting/controlled_drafting.h"
#include "support/controlled_documents.h"
#include "support/repository_workspace.h"

namespace tessaron::repositories::testing {

using testing_support::ControlledDocuments;
using testing_support::make_approval_receipt;
using testing_support::seal_approval_receipt;

// The proposal command of the documents.
inline ControlledDraftingProposalPersist proposal_command(const ControlledDocuments& d) {
  // The result travels twice, as the value and as the documents' own bytes, which are copied over
  // and not produced by dumping the value again.
  ControlledDraftingProposalPersist p;
  p.matter_id = d.matter_id;
  p.desktop_request_id = d.desktop_request_id;
  p.task = d.task;
  p.result = d.result;
  p.result_bytes.assign(d.result_bytes.begin(), d.result_bytes.end());
  return p;
}

// Steps build on each other: write_base and write_run lay down the rows, persist turns the run's
// result into a candidate version, approve takes a receipt for that candidate, and authorize asks
// for its export. All three commands pass through send_payload, which fills in the command id and
// the revision.
struct DraftingWorkspace : testing::RepositoryWorkspace {
  // Numbers the generated command ids; a call that brings its own id leaves it unchanged.
  int commands = 0;

  DraftingWorkspace() { executors = repository_executors(); }
  // The controlled drafting executors read this clock instead of the system's.
  explicit DraftingWorkspace(std::function<std::chrono::system_clock::time_point()> clock) {
    // The assignment replaces the whole set, so the executors with the test's clock have to be
    // added after it.
    executors = repository_executors();
    add_controlled_drafting_executors(executors, std::move(clock), built_in_trust_anchors());
  }

  template <class... Values>
  void sql(std::string_view statement, const Values&... values) {
    // The ASSERT returns from the lambda alone: after a failed statement sql() still comes back
    // normally and the test continues, marked as failed.
    on_connection([&](db::Connection& c) { ASSERT_TRUE(run_sql(c, statement, values...)) << statement; });
  }
  // Artefact and version refer to each other, so the artefact goes in first without a current
  // version, then the version, and the UPDATE closes the loop.
  void write_base(const ControlledDocuments& d) {
    add_matter(d.matter_id);
    sql("INSERT INTO artefacts (id, matter_id, kind, title) VALUES (?1, ?2, 'legal-draft', 'Claim')", d.artefact_id,
        d.matter_id);
    sql("INSERT INTO artefact_versions (id, artefact_id, version_number, title, content, content_format, word_count, "
        "content_hash) VALUES (?1, ?2, 1, 'Claim', ?3, 'html', 4, ?4)",
        d.base_version_id, d.artefact_id, d.base_content, d.base_content_hash);
    sql("UPDATE artefacts SET current_version_id = ?2 WHERE id = ?1", d.artefact_id, d.base_version_id);
  }
  // Puts the run straight into the downloaded state. The task hash is computed from the same task
  // that is stored as JSON, while the context and payload hashes are fixed text. ?5 is used twice,
  // so the cloud run and the result's run carry the same id. The matter's row comes from
  // write_base.
  void write_run(const ControlledDocuments& d) {
    sql("INSERT INTO run_outbox (desktop_request_id, matter_id, task_hash, context_hash, payload_hash, "
        "input_revisions_json, task_json, context_json, payload_json, state, cloud_run_id, result_hash, result_run_id) "
        "VALUES (?1, ?2, ?3, 'sha256:c', 'sha256:p', '[]', ?4, '{}', '{}', 'downloaded', ?5, ?6, ?5)",
        d.desktop_request_id, d.matter_id, testing_support::digest_of(d.task), d.task.dump(), d.cloud_run_id,
        d.result_hash());
  }
  bool has_table(const char* name) {
    // Counts tables alone, so a view or index of that name gives false; the comparison is
    // case-sensitive.
    return integer(std::string("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='") + name + "'") == 1;
  }

  // Sent with the matter's current revision, or the given one.
  RepositoryResult<CommandReply> send_payload(const ControlledDocuments& d, RepositoryCommand payload,
                                              std::string entity, std::string command_id = "",
                                              std::optional<std::int64_t> expected = std::nullopt) {
    // Gives "controlled-1", then "controlled-2", so repeated calls are separate commands; a test
    // that wants to repeat a command passes the same id itself.
    if (command_id.empty()) command_id = "controlled-" + std::to_string(++commands);
    // Tests whether a revision was given, not its value, so an explicit 0 is sent as 0. Otherwise
    // the revision is looked up at each send and follows earlier commands.
    return send(envelope_of(command_id, matter_scope(d.matter_id), std::move(entity),
                            expected ? *expected : revision_of(d.matter_id), std::move(payload), "controlledDrafting"));
  }
  RepositoryResult<CommandReply> persist(const ControlledDocuments& d, std::string command_id = "",
                                         std::optional<std::int64_t> expected = std::nullopt) {
    return send_payload(d, proposal_command(d), d.desktop_request_id, std::move(command_id), expected);
  }
  RepositoryResult<CommandReply> approve(const ControlledDocuments& d, const Json& receipt) {
    ControlledDraftingApprove p;
    p.matter_id = d.matter_id;
    p.approval_receipt = receipt;
    // The target is read from the receipt and not from the documents, so a test that alters
    // candidateVersionId also changes the entity addressed. The field must be present and a
    // string.
    return send_payload(d, std::move(p), receipt["candidateVersionId"].get<std::string>());
  }
  RepositoryResult<CommandReply> authorize(const ControlledDocuments& d, const std::string& version_id,
                                           const std::string& content_hash, std::uint32_t blocking = 0,
                                           std::string format = "controlled-html", std::vector<std::uint8_t> bytes = {}) {
    ControlledDraftingExportAuthorize p;
    p.matter_id = d.matter_id;
    p.artefact_id = d.artefact_id;
    p.artefact_version_id = version_id;
    // Sent exactly as given; the caller supplies the "sha256:" prefix.
    p.content_hash = content_hash;
    p.blocking_local_checks = blocking;
    p.format = std::move(format);
    p.output_bytes = std::move(bytes);
    return send_payload(d, std::move(p), d.artefact_id);
  }

  // The documents' base and run rows, their proposal and its approval: the approved candidate's version id
  // and stored content hash.
  std::pair<std::string, std::string> approved_candidate(const ControlledDocuments& d) {
    write_base(d);
    write_run(d);
    auto persisted = persist(d);
    EXPECT_TRUE(persisted) << error_json(persisted);
    // Without a candidate there is nothing to approve, so the pair comes back with both strings
    // empty. EXPECT is used because ASSERT cannot return from a function with a result.
    if (!persisted) return {};
    const std::string candidate = persisted.value().data["artefactVersionId"].get<std::string>();
    const std::string hash = persisted.value().data["contentHash"].get<std::string>();
    Json receipt = make_approval_receipt(d);
    // The seal needs the content hash that the persist reply reports, so the receipt cannot be
    // finished before the proposal is stored.
    seal_approval_receipt(receipt, hash);
    auto approved = approve(d, receipt);
    EXPECT_TRUE(approved) << error_json(approved);
    return {candidate, hash};
  }
  // A fresh export capability of the approved candidate: its token.
  std::string export_token(const ControlledDocuments& d, const std::pair<std::string, std::string>& candidate) {
    // The pair holds the hash without its prefix: "ab12" is sent as "sha256:ab12".
    auto authorized = authorize(d, candidate.first, "sha256:" + candidate.second);
    EXPECT_TRUE(authorized) << error_json(authorized);
    // A refusal gives an empty token, with the failure already recorded above.
    return authorized ? authorized.value().data["authorization"].get<std::string>() : std::string();
  }
};

}  // namespace tessaron::repositories::testing
