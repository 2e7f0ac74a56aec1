/*
 * Answers three read-only document queries through two shared templates. A call enters at its
 * table entry, where the JSON argument becomes a typed input. The public function named like the
 * command then opens the window's workspace connection, holds its lock for one query and hands the
 * result back to be written as JSON. A failure at one step ends the call there as a rejection, so
 * a later step can count on the values before it. The public functions take the credential store
 * as a parameter, while the table entries pass the system's.
 */
#include "document_foundation/query_commands.h"

#include "secure_storage/secret_service_store.h"
#include "secure_storage/workspace_connection.h"

namespace tessaron {

namespace {

// The read on the window's locked workspace connection. `lock_detail` adds the broken lock's own text to
// "Database lock error".
template <class T, class Read>
Result<T, NativeError> read_locked(NativeState& state, CredentialStore& store, const std::string& window_label,
                                   const std::string& workspace_path, bool lock_detail, Read read) {
  // Only the message of the open error goes on, wrapped as a new command failure, so callers see
  // one kind of error whichever step failed.
  auto connection = open_workspace_connection(state, store, window_label, workspace_path);
  if (!connection) return fail(native_command_failed(connection.error().message));
  // The lock lives in this scope, so it is held through the read and until the answer has been
  // moved out. It is declared after the connection and therefore released before the connection
  // goes.
  auto lock = connection.value()->lock();
  if (!lock) {
    return fail(native_command_failed(lock_detail ? "Database lock error: " + lock.error() : "Database lock error"));
  }
  // `read` gets a reference that is good only under this lock: it must return finished values and
  // keep nothing of the connection. Its error is plain text and is wrapped here.
  auto answer = read(lock.value().connection());
  if (!answer) return fail(native_command_failed(answer.error()));
  return std::move(answer).value();
}

// A command whose input is the member "input", read by `read_input`, answered by `run` and written by `write`.
template <class Input, class Run, class Write>
CommandBody input_command(JsonValueReader<Input> read_input, Run run, Write write) {
  // The three callables are captured by value because the body is stored in the command table and
  // runs long after this function has returned.
  return [read_input, run, write](CommandContext& context) {
    auto input = context.args.required<Input>("input", read_input);
    // Input that cannot be read is rejected before a workspace is opened. The reader's error goes
    // into Json directly; an error of `run` is a NativeError and needs its own writer.
    if (!input) return CommandReply::rejection(Json(std::move(input).error()));
    auto answer = run(context.managed.get<NativeState>(), system_credential_store(), context.window_label,
                      input.value());
    if (!answer) return CommandReply::rejection(native_error_to_json(std::move(answer).error()));
    return CommandReply::success(write(answer.value()));
  };
}

}  // namespace

Result<MatterSpanSelection, NativeError> list_matter_intelligence_spans(NativeState& state, CredentialStore& store,
                                                                        const std::string& window_label,
                                                                        const MatterSpanQueryInput& input) {
  // With `false` a broken lock answers just "Database lock error", unlike the two commands below.
  // Capturing by reference is sound because read_locked calls the lambda before it returns.
  return read_locked<MatterSpanSelection>(state, store, window_label, input.workspace_path, false,
                                          [&](db::Connection& c) { return select_matter_exact_spans(c, input); });
}

Result<std::vector<DocumentVersionRecord>, NativeError> list_document_versions(NativeState& state,
                                                                               CredentialStore& store,
                                                                               const std::string& window_label,
                                                                               const DocumentQueryInput& input) {
  // The inner call is no recursion: with a connection and an id as arguments it picks the overload
  // that runs the query.
  return read_locked<std::vector<DocumentVersionRecord>>(
      state, store, window_label, input.workspace_path, true,
      [&](db::Connection& c) { return list_document_versions(c, input.document_id); });
}

Result<DocumentVersionPreview, NativeError> get_document_preview(NativeState& state, CredentialStore& store,
                                                                 const std::string& window_label,
                                                                 const VersionPathInput& input) {
  // As above, the two-argument overload does the query, here for the preview of a single version.
  return read_locked<DocumentVersionPreview>(
      state, store, window_label, input.workspace_path, true,
      [&](db::Connection& c) { return get_document_preview(c, input.document_version_id); });
}

void add_query_commands(CommandTable& table) {
  table.push_back({"list_matter_intelligence_spans",
                   input_command<MatterSpanQueryInput>(
                       &read_matter_span_query_input,
                       [](NativeState& s, CredentialStore& c, const std::string& w, const MatterSpanQueryInput& i) {
                         return list_matter_intelligence_spans(s, c, w, i);
                       },
                       &matter_span_selection_json)});
  table.push_back({"list_document_versions",
                   input_command<DocumentQueryInput>(
                       &read_document_query_input,
                       [](NativeState& s, CredentialStore& c, const std::string& w, const DocumentQueryInput& i) {
                         // The lambda also settles the overload: the bare name stands for more
                         // than one function, so it could not be passed as `run` by itself.
                         return list_document_versions(s, c, w, i);
                       },
                       &document_version_records_json)});
  table.push_back({"get_document_preview",
                   input_command<VersionPathInput>(
                       &read_version_path_input,
                       [](NativeState& s, CredentialStore& c, const std::string& w, const VersionPathInput& i) {
                         return get_document_preview(s, c, w, i);
                       },
                       &document_version_preview_json)});
}

}  // namespace tessaron
