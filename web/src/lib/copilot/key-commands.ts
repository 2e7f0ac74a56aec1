// The copilot's key commands: "set gemini key AIza…", "set nvidia key nvapi-…", "set pinecone key pcsk_…"
// typed in the chat store the user's own key in the credential store through the host. The key never reaches
// a turn, the history, the cloud or a model: the kept user turn shows it masked, and a message that only
// looks like it holds a key is answered here and not sent.
import type { KeyCommandPort, LocalReply } from "./chat-service";
import { DEFAULT_GEMINI_MODEL, DEFAULT_NVIDIA_MODEL } from "./local-agent";

export type KeyProvider = "gemini" | "nvidia" | "pinecone";

/** The host's store: answers the providers' flags, or throws with the store's message. */
export type StoreProviderKey = (provider: KeyProvider, key: string) => Promise<unknown>;

const PREFIX = String.raw`^(?:(?:set|save|use)\s+)?`;
const TAIL = String.raw`\s+key\s*[:=]?\s*`;
const COMMANDS: Array<{ provider: KeyProvider; pattern: RegExp }> = [
  { provider: "gemini", pattern: new RegExp(`${PREFIX}(?:(?:gemini|google|ai\\s+studio)\\s+)?key\\s*[:=]?\\s*(AIza[A-Za-z0-9_-]+)`, "i") },
  { provider: "nvidia", pattern: new RegExp(`${PREFIX}(?:nvidia|nim)${TAIL}(nvapi-[A-Za-z0-9_-]+)`, "i") },
  { provider: "pinecone", pattern: new RegExp(`${PREFIX}(?:pinecone\\s+)?key\\s*[:=]?\\s*(pcsk_[A-Za-z0-9_-]+)`, "i") },
];
// Something shaped like one of the vendors' keys anywhere in a message.
const KEY_SHAPED = /\b(?:AIza[A-Za-z0-9_-]{20,}|nvapi-[A-Za-z0-9_-]{20,}|pcsk_[A-Za-z0-9_-]{20,})/g;

export const KEY_IN_MESSAGE_REPLY = "This message looks like it contains an API key and was not sent.";

const SERVICE_NAMES: Record<KeyProvider, string> = { gemini: "Google Gemini", nvidia: "NVIDIA NIM", pinecone: "Pinecone" };

export function maskKeys(text: string): string {
  return text.replace(KEY_SHAPED, (key) => `${key.slice(0, key.startsWith("nvapi-") ? 6 : key.startsWith("pcsk_") ? 5 : 4)}…`);
}

function confirmation(provider: KeyProvider, models: { gemini: string; nvidia: string }): string {
  if (provider === "gemini") {
    return [
      "### ✅ Google Gemini API Key Configured",
      "",
      `Your Gemini API key has been securely saved to local workstation storage. Copilot is now connected to **Google Gemini (${models.gemini})** for live legal intelligence, statutory analysis, and drafting.`,
      "",
      "Ask any question about your case files to test it!",
    ].join("\n");
  }
  if (provider === "nvidia") {
    return [
      "### ✅ NVIDIA NIM API Key Configured",
      "",
      `Your NVIDIA API key has been securely saved to local workstation storage. Copilot is now connected to **NVIDIA NIM (${models.nvidia})**.`,
      "",
      "Ask any question about your case files to test it!",
    ].join("\n");
  }
  return [
    "### ✅ Pinecone API Key Configured",
    "",
    "Your Pinecone API key has been securely saved. Copilot is connected to **Pinecone Serverless (ombra-legal)** across bilingual statutory namespaces (**statutes-en** & **statutes-hi**).",
    "",
    "Ask any question or request a draft to test grounded statutory retrieval!",
  ].join("\n");
}

export interface KeyCommandOptions {
  store: StoreProviderKey;
  geminiModel?: string;
  nvidiaModel?: string;
}

export function createKeyCommands({ store, geminiModel, nvidiaModel }: KeyCommandOptions): KeyCommandPort {
  const models = { gemini: geminiModel ?? DEFAULT_GEMINI_MODEL, nvidia: nvidiaModel ?? DEFAULT_NVIDIA_MODEL };
  return async function applyKeyCommand(message: string): Promise<LocalReply | null> {
    const trimmed = message.trim();
    for (const { provider, pattern } of COMMANDS) {
      const match = pattern.exec(trimmed);
      if (!match) continue;
      const userText = maskKeys(trimmed);
      try {
        await store(provider, match[1]);
      } catch (error) {
        const reason = maskKeys(error instanceof Error ? error.message : String(error));
        return { userText, reply: `Copilot could not save the ${SERVICE_NAMES[provider]} key: ${reason}`, stage: "Key not saved" };
      }
      return { userText, reply: confirmation(provider, models), stage: "Key saved" };
    }
    KEY_SHAPED.lastIndex = 0;
    if (KEY_SHAPED.test(trimmed)) {
      KEY_SHAPED.lastIndex = 0;
      return { userText: maskKeys(trimmed), reply: KEY_IN_MESSAGE_REPLY, stage: "Not sent" };
    }
    return null;
  };
}
