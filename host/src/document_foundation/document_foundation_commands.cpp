/*
 * Binds command names to handlers that turn a command's context into a reply. The import handler
 * decodes its argument, passes it with the managed state to the import and rewords the outcome as
 * JSON; the capabilities handler runs its query through the application's execute. The handlers
 * keep no state of their own, and the other command groups append to the same table.
 */
#include "document_foundation/document_foundation_commands.h"

#include "document_foundation/import_command.h"
#include "document_foundation/job_commands.h"
#include "document_foundation/legacy_commands.h"
#include "document_foundation/lifecycle_commands.h"
#include "document_foundation/query_commands.h"
#include "document_foundation/search_commands.h"
#include "document_foundation/ocr_capabilities.h"
#include "native_application.h"
#include "process/framework.h"
#include "secure_storage/secret_service_store.h"

namespace tessaron {

namespace {

CommandReply ocr_capabilities_command(CommandContext& context) {
  const auto& application = context.managed.get<NativeApplication>();
  return CommandReply::success(application.execute([] { return get_ocr_capabilities(); }));
}

CommandReply import_document_command(CommandContext& context) {
  auto input = context.args.required<ImportInput>("input", &read_import_input);
  // A decoding failure is answered as a bare JSON string, whereas a failed import below is
  // answered as a native error's JSON.
  if (!input) return CommandReply::rejection(Json(std::move(input).error()));
  // Stays empty when no Framework is managed, so the import can then be called without an event
  // sink.
  std::function<void(const std::string&, const Json&)> emit;
  if (context.managed.has<Framework>()) {
    Framework& framework = context.managed.get<Framework>();
    // Holds the framework by reference, so this callback must not outlive it.
    emit = [&framework](const std::string& event, const Json& payload) { framework.emit(event, payload); };
  }
  auto imported = import_document(context.managed.get<NativeState>(), system_credential_store(),
                                  context.window_label, input.value(), emit);
  if (!imported) return CommandReply::rejection(native_error_to_json(std::move(imported).error()));
  return CommandReply::success(import_result_json(imported.value()));
}

}  // namespace

void add_document_foundation_commands(CommandTable& table) {
  table.push_back({"get_ocr_capabilities", ocr_capabilities_command});
  table.push_back({"import_document", import_document_command});
  add_lifecycle_commands(table);
  add_job_commands(table);
  add_search_commands(table);
  add_query_commands(table);
  add_legacy_commands(table);
}

}  // namespace tessaron
