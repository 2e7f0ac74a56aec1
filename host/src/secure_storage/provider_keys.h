// The user's own keys for the copilot's model providers (Gemini, NVIDIA, Pinecone), kept only in the
// credential store under "copilot-provider-key:<provider>". The page hands a key over once and learns only
// which providers have one; the host attaches a stored key to requests for that provider's own origin
// (config/service_endpoints.h) and to no other. No failure text carries a key.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "process/request_credentials.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

enum class ModelProvider { gemini, nvidia, pinecone };

inline constexpr std::array<ModelProvider, 3> kModelProviders = {ModelProvider::gemini, ModelProvider::nvidia,
                                                                 ModelProvider::pinecone};
inline constexpr std::size_t kProviderKeyLimit = 512;  // bytes

const char* model_provider_name(ModelProvider provider);
std::optional<ModelProvider> model_provider_named(std::string_view name);
// "copilot-provider-key:" + the provider's name.
std::string provider_key_entry_name(ModelProvider provider);

// 1 to 512 bytes of printable ASCII; otherwise a text that names the rule, never the key.
Status<std::string> check_provider_key(std::string_view key);

// Checks the key, writes it and reads it back: succeeds only when the store then answers exactly that key.
Status<std::string> store_provider_key(CredentialStore& store, ModelProvider provider, const std::string& key);
// Removes the provider's key; no key is not a failure.
Status<std::string> clear_provider_key(CredentialStore& store, ModelProvider provider);
// {gemini, nvidia, pinecone}: whether each has a stored key.
Result<Json, std::string> provider_key_flags(CredentialStore& store);

// The provider whose own origin serves the URL: Gemini's generative-language origin, NVIDIA's inference
// origin, Pinecone's control origin, statute index and index hosts. The maker's cloud serves none.
std::optional<ModelProvider> provider_serving(std::string_view url);

// The attacher that start-up installs: for a URL that a provider serves and whose key is stored, sets
// "x-goog-api-key" (Gemini), "Authorization: Bearer" (NVIDIA) or "Api-Key" (Pinecone), replacing any value
// the page set under that name. A store that cannot be read attaches nothing.
RequestCredentialAttacher provider_key_attacher(CredentialStore& store);

}  // namespace tessaron
