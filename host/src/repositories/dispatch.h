// The one path by which a repository command changes a workspace database: open and lock the window's
// workspace connection, check the envelope and bind it to its payload, take the command hash, then in one
// "BEGIN IMMEDIATE" transaction answer a repeated command from the audit log or check the scope revision,
// run the variant's executor, advance the revision by one, write the side effects' events and the
// command's own event, and commit. Any failure after BEGIN rolls everything back.
//
// Executors sit in a table by variant index; the domain folders fill in theirs (executor_catalogue.cpp
// lists them). An entry that is empty answers the persistence error.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "db/sqlite.h"
#include "native_state.h"
#include "repositories/repository_types.h"
#include "secure_storage/credential_store.h"

namespace tessaron::repositories {

inline constexpr std::size_t kCommandIdMaxBytes = 200;
inline constexpr std::size_t kResultBytesMax = 10'485'760;

// An executor gets the connection inside the open transaction and the payload; it neither commits nor
// rolls back.
using Executor = std::function<RepositoryResult<ExecutorOutcome>(db::Connection&, const RepositoryCommand&)>;
using ExecutorTable = std::array<Executor, kRepositoryCommandCount>;

// Puts the executor into the table at the index of each of the variants P.
template <class... P>
void set_executor(ExecutorTable& table, const Executor& executor) {
  ((table[RepositoryCommand(std::in_place_type<P>).index()] = executor), ...);
}

// Runs `execute(connection, payload)` on the command's payload when `execute` takes that variant (a
// generic lambda that names its overloads in its return type); any other variant is the persistence error.
template <class Execute>
RepositoryResult<ExecutorOutcome> execute_payload_of(db::Connection& connection, const RepositoryCommand& command,
                                                     const Execute& execute) {
  return std::visit(
      [&](const auto& payload) -> RepositoryResult<ExecutorOutcome> {
        if constexpr (requires { execute(connection, payload); }) {
          return execute(connection, payload);
        } else {
          return fail(repository_persistence_error());
        }
      },
      command);
}

// The process's executors, filled once by every domain folder.
ExecutorTable& repository_executors();

// The checks before any database work, in this order: the envelope's own members, then the variant's
// extra check and binding rule.
Status<RepositoryError> check_envelope(const CommandEnvelope& envelope);
Status<RepositoryError> check_command_binding(const CommandEnvelope& envelope);
Status<RepositoryError> check_matter_scope_binding(const CommandEnvelope& envelope, std::string_view scope_value,
                                                   std::string_view entity_value);
Status<RepositoryError> check_workspace_scope_binding(const CommandEnvelope& envelope, std::string_view entity_value);
// A matter-intelligence bundle's digest and the component digests of its metadata.
Status<RepositoryError> check_bundle_digests(std::string_view bundle_digest, const Json& metadata);

// 64 lowercase hexadecimal digits of the SHA-256 of the envelope's hashed text.
RepositoryResult<std::string> compute_command_hash(const CommandEnvelope& envelope);

// A statement's failure (a COMMIT's, say) as the persistence error.
Status<RepositoryError> commit_or_persistence_error(Status<std::string> result);

// Everything after the lock, on the locked connection.
RepositoryResult<CommandReply> run_repository_command(db::Connection& connection, const CommandEnvelope& envelope,
                                                      const ExecutorTable& executors);

RepositoryResult<CommandReply> dispatch_repository_command(NativeState& state, CredentialStore& store,
                                                           const std::string& window_label,
                                                           const std::string& workspace_path,
                                                           const CommandEnvelope& envelope,
                                                           const ExecutorTable& executors);

}  // namespace tessaron::repositories
