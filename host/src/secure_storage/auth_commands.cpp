/*
 * Bridges the three sign-in state commands to the storage functions. Each handler runs its storage
 * call inside NativeApplication::execute and hands the outcome to native_reply, which turns a
 * failure text into a NativeError rejection and a value into a success reply. The handlers keep no
 * state of their own; the table only maps names to them.
 */
#include "secure_storage/auth_commands.h"

#include "native_application.h"
#include "native_error.h"
#include "secure_storage/auth_state.h"
#include "secure_storage/secret_service_store.h"

namespace tessaron {

namespace {

CommandReply native_reply(Result<Json, std::string> result) {
  if (!result) return CommandReply::rejection(native_error_to_json(native_command_failed(result.error())));
  return CommandReply::success(std::move(result).value());
}

Result<Json, std::string> null_on_success(Status<std::string> status) {
  if (!status) return fail(std::move(status).error());
  return Json(nullptr);
}

CommandReply secure_auth_set_command(CommandContext& context) {
  auto value = context.args.text("value");
  // Rejected before execute runs, so neither the state file nor the credential store is touched.
  if (!value) return CommandReply::rejection(Json(value.error()));
  const auto& application = context.managed.get<NativeApplication>();
  return native_reply(
      application.execute([&] { return null_on_success(secure_auth_set(system_credential_store(), value.value())); }));
}

CommandReply secure_auth_get_command(CommandContext& context) {
  const auto& application = context.managed.get<NativeApplication>();
  return native_reply(application.execute([]() -> Result<Json, std::string> {
    auto state = secure_auth_get(system_credential_store());
    if (!state) return fail(std::move(state).error());
    // No stored state answers JSON null. A stored empty text is different and comes back as an
    // empty JSON string.
    if (!state.value()) return Json(nullptr);
    return Json(std::move(*state.value()));
  }));
}

CommandReply secure_auth_remove_command(CommandContext& context) {
  const auto& application = context.managed.get<NativeApplication>();
  return native_reply(application.execute([] { return null_on_success(secure_auth_remove()); }));
}

}  // namespace

void add_auth_commands(CommandTable& table) {
  table.push_back({"secure_auth_set", secure_auth_set_command});
  table.push_back({"secure_auth_get", secure_auth_get_command});
  table.push_back({"secure_auth_remove", secure_auth_remove_command});
}

}  // namespace tessaron
