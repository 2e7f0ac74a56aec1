// The draft recovery commands and the controlled export: every argument a required JSON string, read in
// the order the command names them; each failure rejects with its message as a JSON string.
#include "native_services/native_service_commands.h"

#include "native_services/controlled_export.h"
#include "native_services/draft_recovery.h"
#include "secure_storage/open_settlements.h"
#include "secure_storage/secret_service_store.h"

namespace tessaron {

namespace {

// The three draft commands share this reading, so they report a bad scope argument alike: the
// first one that fails ends it, and its text becomes the rejection.
Result<DraftRecoveryScope, std::string> read_scope(const CommandArgs& args) {
  DraftRecoveryScope scope;
  // Each pair is copied, but its second half is a pointer, so the text lands in scope itself. The
  // keys are held as const char*, which gives names of different lengths one pair type.
  for (auto [key, into] : {std::pair{"workspacePath", &scope.workspace_path}, std::pair{"matterId", &scope.matter_id},
                           std::pair{"scopeKey", &scope.scope_key}}) {
    auto text = args.text(key);
    if (!text) return fail(std::move(text).error());
    *into = std::move(text).value();
  }
  return scope;
}

// All five arguments are read before the managed state is asked for, so a missing title or content
// leaves the workspace alone. The size limits are left to save_draft_recovery.
CommandReply save_command(CommandContext& context) {
  auto scope = read_scope(context.args);
  if (!scope) return CommandReply::rejection(Json(std::move(scope).error()));
  auto title = context.args.text("title");
  if (!title) return CommandReply::rejection(Json(std::move(title).error()));
  auto content = context.args.text("content");
  if (!content) return CommandReply::rejection(Json(std::move(content).error()));
  auto saved = save_draft_recovery(context.managed.get<NativeState>(), system_credential_store(), context.window_label,
                                   scope.value(), title.value(), content.value());
  if (!saved) return CommandReply::rejection(Json(std::move(saved).error()));
  Json answer = Json::object();
  answer["savedAt"] = std::move(saved).value();
  return CommandReply::success(std::move(answer));
}

CommandReply load_command(CommandContext& context) {
  auto scope = read_scope(context.args);
  if (!scope) return CommandReply::rejection(Json(std::move(scope).error()));
  auto loaded =
      load_draft_recovery(context.managed.get<NativeState>(), system_credential_store(), context.window_label, scope.value());
  if (!loaded) return CommandReply::rejection(Json(std::move(loaded).error()));
  // A failed result was rejected above; a good result that holds no checkpoint is a success whose
  // answer is null.
  if (!loaded.value()) return CommandReply::success(nullptr);
  DraftRecoveryCheckpoint& checkpoint = *loaded.value();
  Json answer = Json::object();
  answer["title"] = std::move(checkpoint.title);
  answer["content"] = std::move(checkpoint.content);
  answer["savedAt"] = std::move(checkpoint.saved_at);
  return CommandReply::success(std::move(answer));
}

CommandReply remove_command(CommandContext& context) {
  auto scope = read_scope(context.args);
  if (!scope) return CommandReply::rejection(Json(std::move(scope).error()));
  auto removed =
      remove_draft_recovery(context.managed.get<NativeState>(), system_credential_store(), context.window_label, scope.value());
  if (!removed) return CommandReply::rejection(Json(std::move(removed).error()));
  // A removal has nothing to report, so null here means done, whereas load_command's null means
  // that no checkpoint was found.
  return CommandReply::success(nullptr);
}

// Works like read_scope, but over the export request: an argument that fails returns before
// consume_controlled_export is called, so a malformed call never presents its authorization.
CommandReply consume_command(CommandContext& context) {
  ControlledExportRequest request;
  for (auto [key, into] : {std::pair{"workspacePath", &request.workspace_path},
                           std::pair{"authorization", &request.authorization},
                           std::pair{"destinationPath", &request.destination_path}}) {
    auto text = context.args.text(key);
    if (!text) return CommandReply::rejection(Json(std::move(text).error()));
    *into = std::move(text).value();
  }
  auto consumed = consume_controlled_export(context.managed.get<NativeState>(), system_credential_store(),
                                            context.window_label, request);
  if (!consumed) return CommandReply::rejection(Json(std::move(consumed).error()));
  Json answer = Json::object();
  // The path answered is the one in the result, not the request's text.
  answer["destinationPath"] = std::move(consumed.value().destination_path);
  answer["outputDigest"] = std::move(consumed.value().output_digest);
  return CommandReply::success(std::move(answer));
}

}  // namespace

// Entries are appended without a check for a name already in the table, so a second call on the
// same table would list each command twice.
void add_native_service_commands(CommandTable& table) {
  table.push_back({"save_draft_recovery", save_command});
  table.push_back({"load_draft_recovery", load_command});
  table.push_back({"remove_draft_recovery", remove_command});
  table.push_back({"consume_controlled_export", consume_command});
}

// The settling function is handed over here, not called.
void add_native_service_open_settlements() { add_open_settlement(settle_controlled_exports_at_open); }

}  // namespace tessaron
