// The local ground of a remote run. `assemble_local_context` reads the selected document pages, exact
// spans and case records of one matter, checks them against the revisions and digests the caller names,
// and answers a bounded context manifest and payload, each named by the digest of its canonical JSON;
// `resolve_local_input_revisions` answers the current revision of every input a run names, so that a
// stale result is recognised. Both only read, each in one read transaction under the connection's lock,
// and the same request on an unchanged workspace gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_types.h"
#include "common/json.h"
#include "common/record_members.h"
#include "common/result.h"
#include "db/sqlite.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron::context_assembler {

// ---- The request (member lists in declaration order; objects or arrays of the members) ----

#define TESSARON_CONTEXT_POLICY(M)                              \
  M(source_domain, "sourceDomain", Text, NoDefault)             \
  M(authority_class, "authorityClass", Text, NoDefault)         \
  M(verification_state, "verificationState", Text, NoDefault)   \
  M(sensitivity, "sensitivity", Text, NoDefault)                \
  M(instruction_trust, "instructionTrust", Text, NoDefault)     \
  M(policy_approved, "policyApproved", Bool, NoDefault)

#define TESSARON_CONTEXT_LIMITS(M)                 \
  M(max_items, "maxItems", U64, NoDefault)         \
  M(max_bytes, "maxBytes", U64, NoDefault)         \
  M(max_tokens, "maxTokens", U64, NoDefault)       \
  M(min_items, "minItems", U64, NoDefault)

// The two lists may be left off an array's end; the two extraction members must stand in it (null for none).
#define TESSARON_DOCUMENT_SELECTION(M)                                             \
  M(document_version_id, "documentVersionId", Text, NoDefault)                     \
  M(source_hash, "sourceHash", Text, NoDefault)                                    \
  M(start_page, "startPage", Int, NoDefault)                                       \
  M(end_page, "endPage", Int, NoDefault)                                           \
  M(policy, "policy", RecordOf<Policy>, NoDefault)                                 \
  M(span_ordinals, "spanOrdinals", OptIntList, Empty)                              \
  M(anchor_ids, "anchorIds", OptTextList, Empty)                                   \
  M(extraction_generation_id, "extractionGenerationId", OptText, NoDefault)        \
  M(extraction_completion_digest, "extractionCompletionDigest", OptText, NoDefault)

#define TESSARON_ENTITY_SELECTION(M)                \
  M(entity_type, "entityType", Text, NoDefault)     \
  M(entity_id, "entityId", Text, NoDefault)         \
  M(revision, "revision", Int, NoDefault)           \
  M(policy, "policy", RecordOf<Policy>, NoDefault)

#define TESSARON_CONTEXT_ASSEMBLY_REQUEST(M)                       \
  M(protocol_version, "protocolVersion", Int, NoDefault)           \
  M(run_id, "runId", Text, NoDefault)                              \
  M(desktop_request_id, "desktopRequestId", Text, NoDefault)       \
  M(matter_id, "matterId", Text, NoDefault)                        \
  M(documents, "documents", ListOf<DocumentSelection>, NoDefault)  \
  M(entities, "entities", ListOf<EntitySelection>, NoDefault)      \
  M(limits, "limits", RecordOf<Limits>, NoDefault)

// How a run names one exact local input.
#define TESSARON_ARTIFACT_REFERENCE(M)               \
  M(reference_id, "referenceId", Text, NoDefault)    \
  M(kind, "kind", Text, NoDefault)                   \
  M(digest, "digest", Text, NoDefault)               \
  M(media_type, "mediaType", OptText, NoDefault)

#define TESSARON_INPUT_REVISION(M)                                               \
  M(entity_type, "entityType", Text, NoDefault)                                  \
  M(entity_id, "entityId", Text, NoDefault)                                      \
  M(revision, "revision", Int, NoDefault)                                        \
  M(version_reference, "versionReference", OptRecordOf<ArtifactReference>, NoDefault)

TESSARON_DECLARE_RECORD_STRUCT(Policy, TESSARON_CONTEXT_POLICY)
TESSARON_DECLARE_RECORD_STRUCT(Limits, TESSARON_CONTEXT_LIMITS)
TESSARON_DECLARE_RECORD_STRUCT(DocumentSelection, TESSARON_DOCUMENT_SELECTION)
TESSARON_DECLARE_RECORD_STRUCT(EntitySelection, TESSARON_ENTITY_SELECTION)
TESSARON_DECLARE_RECORD_STRUCT(ContextAssemblyRequest, TESSARON_CONTEXT_ASSEMBLY_REQUEST)
TESSARON_DECLARE_RECORD_STRUCT(ArtifactReference, TESSARON_ARTIFACT_REFERENCE)
TESSARON_DECLARE_RECORD_STRUCT(InputRevision, TESSARON_INPUT_REVISION)

// The readers of outside JSON: unknown members refused, array forms in declaration order, the decoding
// messages of common/decoding_messages.h ("invalid length 7, expected struct DocumentSelection with 9 elements").
Result<ContextAssemblyRequest, std::string> read_context_assembly_request(const Json& value);
Result<std::vector<InputRevision>, std::string> read_input_revisions(const Json& value);

// The label object {"authorityClass", "instructionTrust": "data_only", "policyApproved": true,
// "sensitivity", "sourceDomain", "verificationState"}, or "caller policy labels are invalid".
Result<Json, std::string> validate_policy_labels(const Policy& policy);

// The larger of 1 and the number of characters (not bytes) divided by 4, rounded up.
std::uint64_t estimate_tokens(std::string_view text);

// ---- The assembly ----

// The JSON text of the contextAssemblyResult {"conflicts", "manifest", "omissions", "payload"} on the
// caller's locked connection, or the failure text of the first check that fails.
Result<std::string, std::string> assemble_context(db::Connection& connection, const ContextAssemblyRequest& request);

// The matter's current revision, or "matter ownership denied".
Result<std::int64_t, std::string> read_context_matter_revision(db::Connection& connection, std::string_view matter_id);

// "sha256:" and the hex SHA-256 of the value's canonical JSON, or "context is not JCS serializable" (also
// for an integer beyond ±(2^53 − 1), which the canonical text cannot carry exactly).
Result<std::string, std::string> jcs_digest(const Json& value);

// ---- The resolution ----

// An assembled context holds at most 1,024 items, each naming at most three inputs (a document, its version
// and its extraction), and the matter: no run names more inputs than that, so no resolution takes more.
inline constexpr std::size_t kMaxContextItems = 1024;
inline constexpr std::size_t kMaxResolvedInputRevisions = 3 * kMaxContextItems + 1;
inline constexpr std::string_view kTooManyInputRevisions = "at most 3073 input revisions are resolved at once";

// The JSON text of every entry answered with its current revision, in the given order, or the first entry's
// failure text.
Result<std::string, std::string> resolve_input_revisions(db::Connection& connection, std::string_view matter_id,
                                                         const std::vector<InputRevision>& revisions);

// The matter's current revision: "matter ownership denied" without its row, else "local revision read failed".
Result<std::int64_t, std::string> read_matter_revision_checked(db::Connection& connection, std::string_view matter_id);

// ---- The commands ----

Result<std::string, NativeError> assemble_local_context(NativeState& state, CredentialStore& store,
                                                        const std::string& window_label,
                                                        const std::string& workspace_path,
                                                        const ContextAssemblyRequest& request);
Result<std::string, NativeError> resolve_local_input_revisions(NativeState& state, CredentialStore& store,
                                                               const std::string& window_label,
                                                               const std::string& workspace_path,
                                                               const std::string& matter_id,
                                                               const std::vector<InputRevision>& revisions);

// assemble_local_context {workspacePath, request} and resolve_local_input_revisions {workspacePath,
// matterId, revisions}.
void add_context_commands(CommandTable& table);

}  // namespace tessaron::context_assembler
