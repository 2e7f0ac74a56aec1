// The chat service's two ports as the window fills them: the cloud turn with the local agent behind it, and
// the key commands, over the host's key store, the statute index and the build's service addresses.
import { desktopFetch } from "../desktop-bridge";
import type { CopilotAnswer, KeyCommandPort } from "./chat-service";
import { createCloudTurn } from "./cloud-turn";
import { geminiApiBase, nvidiaApiBase, statuteIndexBase } from "./copilot-addresses";
import { createKeyCommands } from "./key-commands";
import { createLocalAgent } from "./local-agent";
import { readCrossProviderFallback } from "./preferences";
import { providerKeysSet, storeProviderKey } from "./provider-keys";
import { getStatuteRetriever } from "./statute-retrieval";

export interface CopilotAnswerPorts {
  answer: CopilotAnswer;
  applyKeyCommand: KeyCommandPort;
}

/** `credential` answers the session's access token (empty when signed out or working offline). */
export function createCopilotAnswerPorts(credential: () => Promise<string>): CopilotAnswerPorts {
  const retriever = getStatuteRetriever(() => ({
    fetchImpl: desktopFetch,
    nvidiaBase: nvidiaApiBase,
    indexBase: statuteIndexBase,
    keys: providerKeysSet,
    credential,
  }));
  const localAgent = createLocalAgent({
    keys: providerKeysSet,
    retriever,
    geminiBase: geminiApiBase,
    nvidiaBase: nvidiaApiBase,
    allowCrossProviderFallback: () => readCrossProviderFallback(),
  });
  return {
    answer: createCloudTurn({ localAgent, allowCrossProviderFallback: () => readCrossProviderFallback() }),
    applyKeyCommand: createKeyCommands({ store: storeProviderKey, ownKeysAllowed: () => readCrossProviderFallback() }),
  };
}
