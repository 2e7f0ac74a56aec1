// The commands of the user's own model-provider keys: store_provider_key {provider, key},
// clear_provider_key {provider} and provider_keys_set {}. Each answers {gemini, nvidia, pinecone} as
// booleans, never a key; a failure is a NativeError whose message never carries the key.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

void add_provider_key_commands(CommandTable& table);

}  // namespace tessaron
