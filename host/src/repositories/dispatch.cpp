/*
 * Runs one repository command against a workspace database so that it takes effect completely or
 * not at all, and once even when it is sent again. The envelope is checked and tied to its payload
 * and its hash is computed before the write lock is taken; the remaining work happens in
 * run_in_transaction, whose result decides between commit and rollback. Scope revision and audit
 * row are the shared state: the revision detects a caller working from old data, and the audit row
 * holds the command id, hash and reply data that later repeats are answered from. The outermost
 * function adds the connection, its lock and the full-disk wording.
 */
#include "repositories/dispatch.h"

#include <type_traits>

#include "common/digest_text.h"
#include "common/white_space.h"
#include "common/full_disk.h"
#include "db/full_disk_watch.h"
#include "repositories/audit.h"
#include "repositories/replay.h"
#include "repositories/secondary_events.h"
#include "secure_storage/workspace_connection.h"

namespace tessaron::repositories {

namespace {

constexpr const char* kEnvelopeMismatch = "command envelope does not match its payload";

template <class T, class... Ts>
constexpr bool is_one_of = (std::is_same_v<T, Ts> || ...);

Status<RepositoryError> invalid(const char* message) { return fail(repository_validation_error(message)); }

// An absent entity id matches nothing, not even an empty value.
bool entity_is(const CommandEnvelope& envelope, std::string_view value) {
  return envelope.entity.entity_id && *envelope.entity.entity_id == value;
}

// A new or imported matter is created under the workspace's scope, so it is the workspace's
// revision that the command checks and advances.
Status<RepositoryError> check_matter_create_binding(const CommandEnvelope& envelope, std::string_view id) {
  if (envelope.scope.scope_type != "workspace" || !entity_is(envelope, id)) {
    return invalid("matter create envelope does not match its payload");
  }
  return ok_unit();
}

// The variant's extra check, then its binding rule.
template <class P>
Status<RepositoryError> bind_payload(const CommandEnvelope& e, const P& p) {
  // Binding makes the envelope's scope and entity agree with what the payload changes. The
  // revision check and the audit row use only the envelope, so without it a command could check
  // one matter's revision and change another.
  if constexpr (is_one_of<P, MatterCreate, LegacyMatterImport>) {
    return check_matter_create_binding(e, p.id);
  } else if constexpr (is_one_of<P, MatterUpdate, MatterDelete>) {
    // The matter is its own scope and its own entity, so its id must appear in both places.
    return check_matter_scope_binding(e, p.id, p.id);
  } else if constexpr (is_one_of<P, DocumentAttach, DocumentRemove, IssueCreate, IssueUpdate, IssueDelete,
                                 MatterClaimCreate, MatterClaimUpdate, MatterClaimDelete, LegalPropositionCreate,
                                 LegalPropositionUpdate, LegalPropositionDelete, EvidenceCreate, EvidenceUpdate,
                                 EvidenceDelete, ChronologyAdd, ChronologyUpdate, ChronologyRemove, CitationAdd,
                                 CitationRemove, DeadlineAdd, DeadlineUpdate, DeadlineRemove, ResearchNoteAdd,
                                 ResearchNoteRemove, TaskSetStatus, BillingEntryCreate, BillingEntryRemove,
                                 BillingEntrySetStatus, InvoiceCreate, InvoiceRemove, InvoiceSetStatus,
                                 ManualGraphAddNode, ManualGraphAddEdge, ReviewSubmit, ReviewDecide>) {
    // Records inside a matter: the scope is the matter, the entity the record's own id.
    return check_matter_scope_binding(e, p.matter_id, p.id);
  } else if constexpr (is_one_of<P, ChronologyClear, WorkflowReplace, TaskSetActive, ClientLinkMatter,
                                 ArtefactEnsureDefaultLegalDraft, ArtefactEnsureMatterIntelligence,
                                 MatterBriefSave>) {
    // These payloads are bound by the matter alone, so the matter id stands as the entity too.
    return check_matter_scope_binding(e, p.matter_id, p.matter_id);
  } else if constexpr (std::is_same_v<P, TaskAdd>) {
    return check_matter_scope_binding(e, p.matter_id, p.task.id);
  } else if constexpr (is_one_of<P, ClientCreate, ClientUpdate, ClientDelete>) {
    return check_workspace_scope_binding(e, p.id);
  } else if constexpr (std::is_same_v<P, SettingSet>) {
    return check_workspace_scope_binding(e, p.key);
  } else if constexpr (std::is_same_v<P, ArtefactVersionSave>) {
    // The entity is the artefact, not the version being saved.
    return check_matter_scope_binding(e, p.matter_id, p.artefact_id);
  } else if constexpr (std::is_same_v<P, ControlledDraftingExportAuthorize>) {
    // The prefixed form is required because authorize_export compares this value with the stored
    // hash after adding the prefix to it.
    if (!is_sha256_reference(p.content_hash)) return invalid("controlled export content hash is invalid");
    return check_matter_scope_binding(e, p.matter_id, p.artefact_id);
  } else if constexpr (std::is_same_v<P, ControlledDraftingProposalPersist>) {
    // Result bytes may number from 1 to 10,485,760. The request id is tested for blank here
    // because it then serves as the entity id.
    if (is_blank(p.desktop_request_id) || p.result_bytes.empty() || p.result_bytes.size() > kResultBytesMax) {
      return invalid("controlled drafting binding is invalid");
    }
    return check_matter_scope_binding(e, p.matter_id, p.desktop_request_id);
  } else if constexpr (std::is_same_v<P, MatterIntelligenceBundlePersist>) {
    if (auto digests = check_bundle_digests(p.bundle_digest, p.metadata); !digests) return digests;
    return check_matter_scope_binding(e, p.matter_id, p.bundle_digest);
  } else if constexpr (std::is_same_v<P, ControlledDraftingApprove>) {
    const Json& receipt = p.approval_receipt;
    // Order matters in the test that follows: the iterator is dereferenced only after the receipt
    // is known to be an object and the member to exist.
    const auto candidate = receipt.is_object() ? receipt.find("candidateVersionId") : receipt.end();
    if (!receipt.is_object() || candidate == receipt.end() || !candidate->is_string()) {
      return invalid("controlled approval candidate missing");
    }
    return check_matter_scope_binding(e, p.matter_id, candidate->template get_ref<const std::string&>());
  } else {
    // The condition depends on P, so it fails only when this branch is instantiated: a new command
    // variant without a branch above stops the build.
    static_assert(!sizeof(P), "every command variant has a binding rule");
  }
}

// Carries the revision and event recorded by the first run, which may be behind the scope's
// present revision.
RepositoryResult<CommandReply> replay_of(const CommandEnvelope& envelope, const RecordedCommandEvent& recorded) {
  return CommandReply{envelope.command_id, recorded.revision, recorded.event, stored_payload_data(recorded.payload_json)};
}

// Steps from the exact replay to the command's own event, inside the open transaction.
RepositoryResult<CommandReply> run_in_transaction(db::Connection& connection, const CommandEnvelope& envelope,
                                                  const std::string& hash, const ExecutorTable& executors) {
  // Comes before the revision check because the first run advanced the revision: a command sent
  // with expected revision 4 left the scope at 5, and its repeat would otherwise be answered as a
  // conflict.
  auto recorded = find_audit_event_by_command_id(connection, envelope.command_id);
  if (!recorded) return fail(std::move(recorded).error());
  if (recorded.value()) {
    // The same id with other content is an error; replaying would hand the caller the reply to a
    // different command.
    if (recorded.value()->command_hash != hash) {
      return fail(repository_validation_error("commandId is already bound to different command content"));
    }
    return replay_of(envelope, *recorded.value());
  }
  // Two further replay checks, tried in this order. An empty result means no answer and passes on
  // to the next; the first reply found ends the command without running its executor.
  for (auto* replay : {&check_controlled_drafting_replay, &replay_recorded_command}) {
    auto replayed = replay(connection, envelope);
    if (!replayed) return fail(std::move(replayed).error());
    if (replayed.value()) return std::move(*replayed.value());
  }

  const Scope& scope = envelope.scope;
  auto current = read_scope_revision(connection, scope.scope_type, scope.scope_id);
  if (!current) return fail(std::move(current).error());
  // Equality is required, so an expected revision that is too high conflicts just like one that is
  // too low. The error carries the present revision.
  if (current.value() != envelope.expected_revision) return fail(repository_revision_conflict(current.value()));

  // set_executor fills the table by the same variant index. The emptiness test is needed because
  // calling an empty std::function throws.
  const Executor& executor = executors[envelope.payload.index()];
  if (!executor) return fail(repository_persistence_error());
  auto outcome = executor(connection, envelope.payload);
  if (!outcome) return fail(std::move(outcome).error());

  // Advances from the value compared above, still under the write lock: a command that expected 4
  // records and returns 5.
  auto revision = advance_domain_revision(connection, scope.scope_type, scope.scope_id, current.value());
  if (!revision) return fail(std::move(revision).error());
  // Reads the outcome's data, so it must run before that data is moved into the reply at the end.
  if (auto secondary = record_secondary_events(connection, envelope, outcome.value().data); !secondary) {
    return fail(std::move(secondary).error());
  }

  Json payload = Json::object();
  // A copy, because the same data is still needed for the reply. This is the payload a later
  // repeat is answered from.
  payload["data"] = outcome.value().data;
  AuditEventRow row;
  // Left unset for workspace commands, which have no matter to name.
  if (scope.scope_type == "matter") row.matter_id = scope.scope_id;
  row.actor_type = envelope.actor.actor_type;
  row.actor_id = envelope.actor.actor_id;
  row.event_type = outcome.value().event_type;
  row.entity_type = envelope.entity.entity_type;
  row.entity_id = envelope.entity.entity_id;
  // The row holds a pointer to the local object, which has to stay alive and unchanged until
  // insert_audit_event returns.
  row.payload = &payload;
  row.revision = revision.value();
  row.command_id = envelope.command_id;
  // Stored so that a later command with the same id can be told apart as a repeat or as different
  // content.
  row.command_hash = hash;
  auto event_id = insert_audit_event(connection, row);
  if (!event_id) return fail(std::move(event_id).error());

  return CommandReply{envelope.command_id, revision.value(),
                      CommandEvent{std::move(event_id).value(), 1, std::move(outcome.value().event_type),
                                   envelope.entity.entity_type, envelope.entity.entity_id},
                      std::move(outcome.value().data)};
}

}  // namespace

// Tests only the envelope's own members; the entity id is left to the binding rules, which know
// the value it must have.
Status<RepositoryError> check_envelope(const CommandEnvelope& e) {
  if (e.command_version != 1) return invalid("commandVersion must be 1");
  // The limit counts bytes, not characters: 100 two-byte characters make 200 and pass, 101 make
  // 202 and fail.
  if (is_blank(e.command_id) || e.command_id.size() > kCommandIdMaxBytes) return invalid("commandId is invalid");
  if ((e.scope.scope_type != "matter" && e.scope.scope_type != "workspace") || is_blank(e.scope.scope_id)) {
    return invalid("scope is invalid");
  }
  // Revision 0 is accepted; only negative values are refused.
  if (e.expected_revision < 0 || is_blank(e.actor.actor_type) || is_blank(e.entity.entity_type)) {
    return invalid("command envelope is invalid");
  }
  return ok_unit();
}

Status<RepositoryError> check_command_binding(const CommandEnvelope& envelope) {
  return std::visit([&envelope](const auto& payload) { return bind_payload(envelope, payload); }, envelope.payload);
}

Status<RepositoryError> check_matter_scope_binding(const CommandEnvelope& envelope, std::string_view scope_value,
                                                   std::string_view entity_value) {
  if (envelope.scope.scope_type != "matter" || envelope.scope.scope_id != scope_value ||
      !entity_is(envelope, entity_value)) {
    return invalid(kEnvelopeMismatch);
  }
  return ok_unit();
}

Status<RepositoryError> check_workspace_scope_binding(const CommandEnvelope& envelope, std::string_view entity_value) {
  if (envelope.scope.scope_type != "workspace" || !entity_is(envelope, entity_value)) return invalid(kEnvelopeMismatch);
  return ok_unit();
}

// The digest must be well formed and repeated exactly in the metadata's "bundleDigest"; the caller
// then compares it with the entity id as well. An empty component array passes, while one
// malformed component refuses the whole bundle.
Status<RepositoryError> check_bundle_digests(std::string_view bundle_digest, const Json& metadata) {
  const auto echoed = metadata.is_object() ? metadata.find("bundleDigest") : metadata.end();
  if (!is_sha256_reference(bundle_digest) || !metadata.is_object() || echoed == metadata.end() ||
      !echoed->is_string() || echoed->get_ref<const std::string&>() != bundle_digest) {
    return invalid("bundleDigest is invalid");
  }
  // Metadata is known to be an object by now, so find and end can be used without another test.
  const auto components = metadata.find("components");
  if (components == metadata.end() || !components->is_array()) return invalid("component digest metadata is invalid");
  for (const Json& component : *components) {
    const auto digest = component.is_object() ? component.find("componentDigest") : component.end();
    if (!component.is_object() || digest == component.end() || !digest->is_string() ||
        !is_sha256_reference(digest->get_ref<const std::string&>())) {
      return invalid("componentDigest is invalid");
    }
  }
  return ok_unit();
}

RepositoryResult<std::string> compute_command_hash(const CommandEnvelope& envelope) {
  auto hash = command_hash_hex(envelope);
  if (!hash) return fail(repository_validation_error("command envelope is not serializable"));
  return std::move(hash).value();
}

// Drops the database's own message, so callers see the general persistence error.
Status<RepositoryError> commit_or_persistence_error(Status<std::string> result) {
  if (!result) return fail(repository_persistence_error());
  return ok_unit();
}

// The caller must hold the connection's lock and have no transaction open on it, since SQLite does
// not nest BEGIN. Checks and hash come first, so a malformed command never takes the write lock.
RepositoryResult<CommandReply> run_repository_command(db::Connection& connection, const CommandEnvelope& envelope,
                                                      const ExecutorTable& executors) {
  if (auto checked = check_envelope(envelope); !checked) return fail(std::move(checked).error());
  if (auto bound = check_command_binding(envelope); !bound) return fail(std::move(bound).error());
  auto hash = compute_command_hash(envelope);
  if (!hash) return fail(std::move(hash).error());

  // IMMEDIATE: the revision is read under the write lock, so a write from another connection in between
  // is a revision conflict, not a refused lock upgrade. The legacy import's commit is synced: the removal of
  // the imported matter.json follows it.
  const auto durability = std::holds_alternative<LegacyMatterImport>(envelope.payload)
                              ? db::Transaction::Durability::synced
                              : db::Transaction::Durability::connection;
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate, durability);
  if (!transaction) return fail(repository_persistence_error());
  auto reply = run_in_transaction(connection, envelope, hash.value(), executors);
  // Undoes rows and tables created along the way. The rollback's own result is ignored so that the
  // caller gets the error that caused it.
  if (!reply) {
    (void)transaction.value().rollback();
    return reply;
  }
  // The reply is handed out only after the commit succeeds; otherwise the caller would hold a
  // revision and an event that may not be in the database.
  if (auto committed = commit_or_persistence_error(transaction.value().commit()); !committed) {
    return fail(std::move(committed).error());
  }
  return reply;
}

RepositoryResult<CommandReply> dispatch_repository_command(NativeState& state, CredentialStore& store,
                                                           const std::string& window_label,
                                                           const std::string& workspace_path,
                                                           const CommandEnvelope& envelope,
                                                           const ExecutorTable& executors) {
  // A persistence error that a full disk caused names the disk, whether it came at the open or in the command.
  const db::FullDiskWatch watch;
  // Replaces the text and keeps the code, so callers that branch on the code still see a
  // persistence error.
  const auto full_disk = [](RepositoryError error, const std::string& folder) {
    error.text = full_disk_text(folder);
    return error;
  };
  auto handle = open_workspace_connection(state, store, window_label, workspace_path);
  if (!handle) {
    // No handle exists at this point, so the path given by the caller names the folder; after a
    // successful open the handle's own folder is used.
    if (watch.disk_full(workspace_path)) return fail(full_disk(repository_persistence_error(), workspace_path));
    return fail(repository_persistence_error());
  }
  // Held until the function returns, so the whole command runs under it. Declared after the
  // handle, it is destroyed before it.
  auto lock = handle.value()->lock();
  if (!lock) return fail(repository_persistence_error());
  auto reply = run_repository_command(lock.value().connection(), envelope, executors);
  // Only persistence errors are put down to the disk; validation errors and revision conflicts
  // keep their text even if the disk is full.
  if (!reply && reply.error().code == RepositoryError::Code::persistence && watch.disk_full(handle.value()->folder())) {
    return fail(full_disk(std::move(reply).error(), handle.value()->folder()));
  }
  return reply;
}

}  // namespace tessaron::repositories
