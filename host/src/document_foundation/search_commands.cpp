/*
 * Runs the span search of a workspace as one command and answers with finished JSON text. The
 * table entry reads the input and calls the search function, which opens the connection, locks it,
 * queries and writes the hits; the first failure ends the call as a rejection.
 */
#include "document_foundation/search_commands.h"

#include "secure_storage/secret_service_store.h"
#include "secure_storage/workspace_connection.h"

namespace tessaron {

Result<std::string, NativeError> search_spans_of_workspace(NativeState& state, CredentialStore& store,
                                                    const std::string& window_label, const SearchInput& input) {
  auto connection = open_workspace_connection(state, store, window_label, input.workspace_path);
  if (!connection) return fail(native_command_failed(connection.error().message));
  // Held to the end of the function, so the hits are also turned into text under the lock.
  auto lock = connection.value()->lock();
  if (!lock) return fail(native_command_failed("Database lock error: " + lock.error()));
  auto hits = search_document_spans(lock.value().connection(), input);
  if (!hits) return fail(native_command_failed(hits.error()));
  return search_hits_text(hits.value());
}

void add_search_commands(CommandTable& table) {
  table.push_back({"search_document_spans", [](CommandContext& context) {
                     auto input = context.args.required<SearchInput>("input", &read_search_input);
                     // Bad input is rejected here, before a workspace is opened.
                     if (!input) return CommandReply::rejection(Json(std::move(input).error()));
                     auto hits = search_spans_of_workspace(context.managed.get<NativeState>(),
                                                           system_credential_store(), context.window_label,
                                                           input.value());
                     if (!hits) return CommandReply::rejection(native_error_to_json(std::move(hits).error()));
                     // The hits are JSON text already, so they leave as text and not as a Json
                     // value, as the errors do.
                     return CommandReply::success_text(std::move(hits).value());
                   }});
}

}  // namespace tessaron
