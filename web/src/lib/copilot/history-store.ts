// The conversations a matter keeps across reloads: the 6 most recently changed, in the web view's local storage.
// The stored form leaves out the loaded document excerpts (copies of document text the copilot reads again on the
// next message), since web storage is plain text on disk while the workspace itself is encrypted.
import { normalizeConversation } from "./snapshots";
import type { ConversationFields, CopilotConversation } from "./types";

export const HISTORY_KEY_PREFIX = "ombra_copilot_history_";
export const STORED_CONVERSATIONS = 6;

export const historyKey = (matterId: string): string => `${HISTORY_KEY_PREFIX}${matterId}`;

type Check = (value: unknown) => boolean;
const isText: Check = (value) => typeof value === "string";
const isFlag: Check = (value) => typeof value === "boolean";
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);
const listOf = (check: Check): Check => (value) => Array.isArray(value) && value.every(check);
const shape = (fields: Record<string, Check>): Check => (value) =>
  isRecord(value) && Object.entries(fields).every(([name, check]) => check(value[name]));
const optional = (check: Check): Check => (value) => value === undefined || check(value);
const nullable = (check: Check): Check => (value) => value === null || check(value);

const turn = shape({ id: isText, role: (value) => value === "user" || value === "copilot", content: isText });
const recommendation = shape({
  id: isText,
  rank: (value) => typeof value === "number",
  title: isText,
  documentType: isText,
  readiness: isText,
  reason: isText,
  missingInformation: listOf(isText),
});
const CONVERSATION_FIELDS: Record<string, Check> = {
  id: (value) => isText(value) && value !== "",
  matterId: isText,
  title: optional(isText),
  updatedAt: optional(isText),
  turns: listOf(turn),
  status: optional((value) => value === "ready" || value === "cloud_running" || value === "completed"),
  stage: optional(isText),
  canCancel: optional(isFlag),
  progressPresentation: optional(listOf(shape({ key: isText, label: isText, details: listOf(isText), at: isText }))),
  usage: optional(shape({ tokens: nullable((value) => typeof value === "number"), disclosure: isText })),
  contextSelections: optional(Array.isArray),
  contextChosen: optional(isFlag),
  draftContext: optional(shape({ documentVersionIds: listOf(isText), binding: isText })),
  sources: optional(Array.isArray),
  draftOptions: optional(nullable(shape({ contextDigest: isText, options: listOf(recommendation) }))),
  selectedDraftOption: optional(nullable(recommendation)),
  pendingDraftOption: optional(nullable(recommendation)),
  pendingDraftDetails: optional(isText),
  draftCandidate: optional(
    nullable(shape({ artifactId: isText, title: isText, documentType: isText, content: isText, qualityStatus: isText, qualityFindings: Array.isArray })),
  ),
  draftQuality: optional(isRecord),
};

/** The stored conversation as a snapshot, or null when it is not one this service wrote. */
function restore(value: unknown, matterId: string): CopilotConversation | null {
  if (!isRecord(value) || value.matterId !== matterId) return null;
  if (!Object.entries(CONVERSATION_FIELDS).every(([name, check]) => check(value[name]))) return null;
  const fields = value as unknown as ConversationFields;
  const usage = fields.usage ? { tokens: fields.usage.tokens, cost: null, disclosure: fields.usage.disclosure } : undefined;
  const draftContext = fields.draftContext
    ? { documentVersionIds: fields.draftContext.documentVersionIds, binding: fields.draftContext.binding, excerpts: [] }
    : undefined;
  return normalizeConversation({ ...fields, usage, draftContext });
}

/** The matter's stored conversations; what cannot be read is dropped with a warning. */
export function readHistory(storage: Storage | null, matterId: string): CopilotConversation[] {
  if (!storage) return [];
  let parsed: unknown;
  try {
    const raw = storage.getItem(historyKey(matterId));
    if (raw === null) return [];
    parsed = JSON.parse(raw);
  } catch (error) {
    console.warn("[Copilot] Stored conversation history could not be read:", (error as Error).message);
    return [];
  }
  if (!Array.isArray(parsed)) {
    console.warn("[Copilot] Stored conversation history is not a list; it was ignored.");
    return [];
  }
  const conversations: CopilotConversation[] = [];
  for (const value of parsed) {
    const conversation = restore(value, matterId);
    if (conversation) conversations.push(conversation);
    else console.warn("[Copilot] A stored conversation with unexpected fields was dropped.");
  }
  return conversations;
}

function storedForm(conversation: CopilotConversation): unknown {
  const { draftContext, ...rest } = conversation;
  return draftContext ? { ...rest, draftContext: { documentVersionIds: draftContext.documentVersionIds, binding: draftContext.binding } } : rest;
}

/** Writes the first 6 conversations of the list; a failure is logged and changes nothing else. */
export function writeHistory(storage: Storage | null, matterId: string, conversations: readonly CopilotConversation[]): void {
  if (!storage) return;
  try {
    if (conversations.length === 0) storage.removeItem(historyKey(matterId));
    else storage.setItem(historyKey(matterId), JSON.stringify(conversations.slice(0, STORED_CONVERSATIONS).map(storedForm)));
  } catch (error) {
    console.warn("[Copilot] Failed to persist conversation history:", (error as Error)?.message ?? String(error));
  }
}
