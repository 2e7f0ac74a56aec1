/*
 * Answers the provider-key commands by parsing their arguments and running the credential-store
 * work inside the application's execute. Store and clear finish by reading the flags afresh, so
 * their replies have the same shape as the plain query. A bad argument is rejected as JSON text
 * before execute is reached, while a failure inside execute goes through native_reply and becomes
 * a native error.
 */
#include "secure_storage/provider_key_commands.h"

#include "native_application.h"
#include "native_error.h"
#include "secure_storage/provider_keys.h"
#include "secure_storage/secret_service_store.h"
#include "secure_storage/secret_wipe.h"

namespace tessaron {

namespace {

CommandReply native_reply(Result<Json, std::string> result) {
  if (!result) return CommandReply::rejection(native_error_to_json(native_command_failed(result.error())));
  return CommandReply::success(std::move(result).value());
}

Result<ModelProvider, std::string> provider_argument(const CommandContext& context) {
  auto name = context.args.text("provider");
  if (!name) return fail(std::move(name).error());
  // The match is exact and case-sensitive: "gemini" is accepted, "Gemini" gets the
  // invalid-argument text.
  if (auto provider = model_provider_named(name.value())) return *provider;
  return fail(context.args.invalid("provider", "expected one of gemini, nvidia, pinecone"));
}

CommandReply store_provider_key_command(CommandContext& context) {
  auto provider = provider_argument(context);
  if (!provider) return CommandReply::rejection(Json(provider.error()));
  auto key = context.args.text("key");
  if (!key) return CommandReply::rejection(Json(key.error()));
  // Scoped to the whole handler, so the key stays intact while the lambda uses it by reference and
  // is wiped on success and failure alike.
  SecretWiper wiper(key.value());
  const auto& application = context.managed.get<NativeApplication>();
  return native_reply(application.execute([&]() -> Result<Json, std::string> {
    CredentialStore& store = system_credential_store();
    if (auto stored = store_provider_key(store, provider.value(), key.value()); !stored) {
      return fail(std::move(stored).error());
    }
    // The flags cover each provider, so an unreadable entry of another provider fails the reply
    // although this key is already stored.
    return provider_key_flags(store);
  }));
}

CommandReply clear_provider_key_command(CommandContext& context) {
  auto provider = provider_argument(context);
  if (!provider) return CommandReply::rejection(Json(provider.error()));
  const auto& application = context.managed.get<NativeApplication>();
  return native_reply(application.execute([&]() -> Result<Json, std::string> {
    CredentialStore& store = system_credential_store();
    if (auto cleared = clear_provider_key(store, provider.value()); !cleared) return fail(std::move(cleared).error());
    return provider_key_flags(store);
  }));
}

CommandReply provider_keys_set_command(CommandContext& context) {
  const auto& application = context.managed.get<NativeApplication>();
  return native_reply(application.execute([] { return provider_key_flags(system_credential_store()); }));
}

}  // namespace

void add_provider_key_commands(CommandTable& table) {
  table.push_back({"store_provider_key", store_provider_key_command});
  table.push_back({"clear_provider_key", clear_provider_key_command});
  table.push_back({"provider_keys_set", provider_keys_set_command});
}

}  // namespace tessaron
