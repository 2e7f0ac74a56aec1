// The copilot's key commands: "set gemini key AIza…", "set nvidia key nvapi-…", "set pinecone key pcsk_…"
// typed in the chat store the user's own key in the credential store through the host. The key never reaches
// a turn, the history, the cloud or a model: the kept user turn shows it masked, and any message that holds
// something in a vendor's key form ("AIza", "nvapi-", "pcsk_" and what follows, or a UUID after "pinecone"),
// anywhere in it, is answered here and not sent. A key is saved whole or not at all.
import type { KeyCommandPort, LocalReply } from "./chat-service";
import { DEFAULT_GEMINI_MODEL, DEFAULT_NVIDIA_MODEL } from "./local-agent";
import { CROSS_PROVIDER_FALLBACK_LABEL } from "./preferences";

export type KeyProvider = "gemini" | "nvidia" | "pinecone";

/** The host's store: answers the providers' flags, or throws with the store's message. */
export type StoreProviderKey = (provider: KeyProvider, key: string) => Promise<unknown>;

// A key as it is typed: the vendor's prefix at the start of a word, at least one key character, and whatever
// follows up to the next white space (so that a key holding a character no key holds is caught and masked whole).
const PREFIXED_KEY = /(?<![A-Za-z0-9_-])(AIza|nvapi-|pcsk_)(?=[A-Za-z0-9_-])\S*/g;
// The older Pinecone key form, a UUID, counts as a key once the message has named Pinecone before it.
const UUID = /(?<![A-Za-z0-9-])[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}(?![A-Za-z0-9-])/g;
const PINECONE = /pinecone/i;
// "set gemini key …": an optional verb, the service word, "key", an optional ":" or "=", then the key; what follows
// the key is ignored. Gemini and Pinecone may leave out the service word.
const COMMAND = /^(?:(set|save|use)\s+)?(?:(gemini|google|ai\s+studio|nvidia|nim|pinecone)\s+)?key\s*[:=]?\s*(\S+)/i;
// Quotes and brackets around a key, and sentence marks after it, belong to the sentence.
const LEADING_MARKS = /^["'(\[{“‘«]+/;
const TRAILING_MARKS = /[.,;:!?)\]}"'”’»]+$/;
const KEY_FORMS: Record<KeyProvider, { form: string; whole: RegExp }> = {
  gemini: { form: 'begins with "AIza"', whole: /^AIza[A-Za-z0-9_-]+$/ },
  nvidia: { form: 'begins with "nvapi-"', whole: /^nvapi-[A-Za-z0-9_-]+$/ },
  pinecone: { form: 'begins with "pcsk_" (or is the older UUID form)', whole: /^(?:pcsk_[A-Za-z0-9_-]+|[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})$/ },
};

export const KEY_IN_MESSAGE_REPLY = "This message looks like it contains an API key and was not sent.";

const SERVICE_NAMES: Record<KeyProvider, string> = { gemini: "Google Gemini", nvidia: "NVIDIA NIM", pinecone: "Pinecone" };

function providerOfWord(word: string | undefined): KeyProvider | null {
  const named = word?.toLowerCase().replace(/\s+/g, " ");
  if (named === "gemini" || named === "google" || named === "ai studio") return "gemini";
  if (named === "nvidia" || named === "nim") return "nvidia";
  if (named === "pinecone") return "pinecone";
  return null;
}

/** The places of the keys a message holds, in order: each vendor's prefixed form, and a UUID after "pinecone". */
function keySpans(text: string): Array<{ at: number; end: number; prefix: string }> {
  const spans: Array<{ at: number; end: number; prefix: string }> = [];
  for (const match of text.matchAll(PREFIXED_KEY)) {
    spans.push({ at: match.index, end: match.index + match[0].replace(TRAILING_MARKS, "").length, prefix: match[1] });
  }
  const named = PINECONE.exec(text);
  if (named) {
    for (const match of text.slice(named.index).matchAll(UUID)) {
      const at = named.index + match.index;
      if (!spans.some((span) => at >= span.at && at < span.end)) spans.push({ at, end: at + match[0].length, prefix: "" });
    }
  }
  return spans.sort((a, b) => a.at - b.at);
}

export function containsKey(text: string): boolean {
  return keySpans(text).length > 0;
}

/** The text with every key it holds cut to the vendor's prefix and "…". */
export function maskKeys(text: string): string {
  let masked = "";
  let from = 0;
  for (const span of keySpans(text)) {
    masked += `${text.slice(from, span.at)}${span.prefix}…`;
    from = span.end;
  }
  return masked + text.slice(from);
}

/** A key command: its provider and the key as typed, or null when the message is none. */
function readCommand(message: string): { provider: KeyProvider; typed: string; verb: boolean; named: boolean } | null {
  const match = COMMAND.exec(message);
  if (!match) return null;
  const [, verb, word, written] = match;
  const typed = written.replace(LEADING_MARKS, "");
  const named = providerOfWord(word);
  const provider = named ?? (typed.startsWith("AIza") ? "gemini" : typed.startsWith("pcsk_") ? "pinecone" : null);
  if (!provider) return null;
  return { provider, typed, verb: Boolean(verb), named: named !== null };
}

/** What a stored key does while the user's switch for own keys is off: nothing until it is turned on. */
export function storedWhileOffText(provider: KeyProvider): string {
  return [
    `### ✅ ${SERVICE_NAMES[provider]} API Key Stored`,
    "",
    `Your ${SERVICE_NAMES[provider]} key is stored in this workstation's credential store, but Copilot does not use it yet: your own keys are used only while "${CROSS_PROVIDER_FALLBACK_LABEL}" is on.`,
    "",
    `Turn it on in Settings → Copilot to answer with this key when the Copilot cloud is unavailable.`,
  ].join("\n");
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
  /** Whether the user's switch for own keys is on; a key stored while it is off is said to wait for it. */
  ownKeysAllowed?: () => boolean;
  geminiModel?: string;
  nvidiaModel?: string;
}

export function createKeyCommands({ store, ownKeysAllowed = () => true, geminiModel, nvidiaModel }: KeyCommandOptions): KeyCommandPort {
  const models = { gemini: geminiModel ?? DEFAULT_GEMINI_MODEL, nvidia: nvidiaModel ?? DEFAULT_NVIDIA_MODEL };
  return async function applyKeyCommand(message: string): Promise<LocalReply | null> {
    const trimmed = message.trim();
    const userText = maskKeys(trimmed);
    const command = readCommand(trimmed);
    if (command) {
      const { provider } = command;
      const key = command.typed.replace(TRAILING_MARKS, "");
      const form = KEY_FORMS[provider];
      if (form.whole.test(key)) {
        try {
          await store(provider, key);
        } catch (error) {
          const reason = maskKeys(error instanceof Error ? error.message : String(error));
          return { userText, reply: `Copilot could not save the ${SERVICE_NAMES[provider]} key: ${reason}`, stage: "Key not saved" };
        }
        return { userText, reply: ownKeysAllowed() ? confirmation(provider, models) : storedWhileOffText(provider), stage: "Key saved" };
      }
      // A key in a form no key of the service has is refused whole, never saved cut short; a "set … key" command
      // is answered here even then, so that whatever was typed as a key never leaves.
      if (containsKey(trimmed) || (command.verb && command.named)) {
        return {
          userText,
          reply: `This is not a whole ${SERVICE_NAMES[provider]} key, so it was not saved: a key ${form.form} and holds only letters, digits, "_" and "-".`,
          stage: "Key not saved",
        };
      }
    }
    if (containsKey(trimmed)) return { userText, reply: KEY_IN_MESSAGE_REPLY, stage: "Not sent" };
    return null;
  };
}
