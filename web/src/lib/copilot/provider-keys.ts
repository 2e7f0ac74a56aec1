// The user's own provider keys through the host: stored and checked in the credential store, never held here.
// The page asks only which providers have a key.
import { invokeCommand, type KeyProviderName, type ProviderKeyFlags } from "../desktop-bridge";

const NONE: ProviderKeyFlags = { gemini: false, nvidia: false, pinecone: false };

/** Stores the key; fails with the host's message (which never repeats the key). */
export function storeProviderKey(provider: KeyProviderName, key: string): Promise<ProviderKeyFlags> {
  return invokeCommand("store_provider_key", { provider, key });
}

export function clearProviderKey(provider: KeyProviderName): Promise<ProviderKeyFlags> {
  return invokeCommand("clear_provider_key", { provider });
}

/** Which providers have a stored key; none when the host cannot tell. */
export async function providerKeysSet(): Promise<ProviderKeyFlags> {
  try {
    return await invokeCommand("provider_keys_set", {});
  } catch {
    return NONE;
  }
}
