// Snapshot functions: every change to a conversation makes a new frozen value, so a view holding an older snapshot
// never sees it change under it.
import { leadingCodeUnits } from "./text-scan";
import type { ConversationFields, CopilotConversation, CopilotTurn, CopilotUsage, EligibleDocument } from "./types";

export const NEW_CONVERSATION_TITLE = "New conversation";
export const DEFAULT_USAGE: CopilotUsage = Object.freeze({ tokens: null, cost: null, disclosure: "Live Copilot agent usage." });
const EMPTY: readonly never[] = Object.freeze([]);

function frozenTurns(turns: readonly CopilotTurn[] | undefined): readonly CopilotTurn[] {
  if (!turns || turns.length === 0) return EMPTY;
  if (Object.isFrozen(turns) && turns.every(Object.isFrozen)) return turns;
  return Object.freeze(turns.map((turn) => (Object.isFrozen(turn) ? turn : Object.freeze({ ...turn }))));
}

/** Freezes a value and everything it holds; a frozen value is taken as frozen throughout. */
function freezeDeep<T>(value: T): T {
  if (typeof value !== "object" || value === null || Object.isFrozen(value)) return value;
  for (const member of Object.values(value)) freezeDeep(member);
  return Object.freeze(value);
}

/** A frozen shallow copy of the list, or the list itself when it is frozen already. */
const frozenList = <T,>(items: readonly T[]): readonly T[] => (Object.isFrozen(items) ? items : Object.freeze([...items]));

/** The frozen conversation made of `fields`, with every missing field at its default. */
export function normalizeConversation(fields: ConversationFields): CopilotConversation {
  const conversation: CopilotConversation = {
    ...fields,
    title: fields.title ?? NEW_CONVERSATION_TITLE,
    updatedAt: fields.updatedAt ?? new Date().toISOString(),
    turns: frozenTurns(fields.turns),
    status: fields.status ?? "ready",
    stage: fields.stage ?? "Ready",
    canCancel: fields.canCancel ?? false,
    canRecover: false,
    canRetry: false,
    canPause: false,
    canResume: false,
    progress: EMPTY,
    timeline: EMPTY,
    progressPresentation: fields.progressPresentation ? frozenList(fields.progressPresentation) : EMPTY,
    usage: fields.usage ? (Object.isFrozen(fields.usage) ? fields.usage : Object.freeze({ ...fields.usage })) : DEFAULT_USAGE,
    contextSelections: fields.contextSelections ? frozenList(fields.contextSelections) : EMPTY,
  };
  for (const field of ["draftContext", "sources", "draftOptions", "selectedDraftOption", "pendingDraftOption", "draftCandidate", "draftQuality"] as const) {
    freezeDeep(conversation[field]);
  }
  return Object.freeze(conversation);
}

/** A copy of the conversation with `fields` changed. */
export function updateConversation(conversation: CopilotConversation, fields: Partial<CopilotConversation>): CopilotConversation {
  return normalizeConversation({ ...conversation, ...fields });
}

function withLastTurn(conversation: CopilotConversation, content: (previous: string) => string): CopilotConversation {
  const turns = conversation.turns;
  if (turns.length === 0) return conversation;
  const lastIndex = turns.length - 1;
  const last = turns[lastIndex];
  const changed = Object.freeze({ ...last, content: content(last.content) });
  // Mapped, not sliced: V8 copies a frozen list by slice() on a slow path, about eight times as long.
  const next = Object.freeze(turns.map((turn, index) => (index === lastIndex ? changed : turn)));
  // A snapshot (what normalizeConversation made; it is frozen) is normal in every other field already: an answer
  // streaming into its last turn makes one such copy for each chunk of the stream.
  if (Object.isFrozen(conversation) && Object.isFrozen(turns)) return Object.freeze({ ...conversation, turns: next });
  return updateConversation(conversation, { turns: next });
}

/**
 * The longest answer a conversation keeps. Models write at most tens of thousands of tokens in one answer (a few
 * hundred thousand characters); an answer that goes past this is a faulty or hostile one, and past it the window
 * could no longer draw each new piece of it within a frame.
 */
export const LONGEST_ANSWER_CHARS = 1_000_000;
/** What an answer cut at that length ends with, for the lawyer. */
export const ANSWER_CUT_NOTE =
  "\n\nCopilot stopped this answer here: it reached 1,000,000 characters, the most one answer can hold. Ask for the rest in a new message.";

/** Whether the last turn was cut at the longest answer (nothing more is added to it). */
export function lastTurnWasCut(conversation: CopilotConversation): boolean {
  return (conversation.turns[conversation.turns.length - 1]?.content.length ?? 0) > LONGEST_ANSWER_CHARS;
}

/**
 * A copy with `text` added to the last turn; a turn that would grow past the longest answer gets the part that
 * fits, then the cut note, and nothing more after it.
 */
export function appendToLastTurn(conversation: CopilotConversation, text: string): CopilotConversation {
  if (lastTurnWasCut(conversation)) return conversation;
  return withLastTurn(conversation, (previous) => {
    if (previous.length + text.length <= LONGEST_ANSWER_CHARS) return previous + text;
    let room = LONGEST_ANSWER_CHARS - previous.length;
    // Never half of a surrogate pair.
    if (room > 0 && /[\uD800-\uDBFF]/.test(text[room - 1])) room -= 1;
    return previous + text.slice(0, room) + ANSWER_CUT_NOTE;
  });
}

export function replaceLastTurn(conversation: CopilotConversation, text: string): CopilotConversation {
  return withLastTurn(conversation, () => text);
}

/** A copy with one more progress step; the step's label becomes the stage. */
export function addProgressItem(
  conversation: CopilotConversation,
  item: { step?: unknown; detail?: unknown },
  at: string,
): CopilotConversation {
  const step = typeof item.step === "string" && item.step.trim() ? item.step : "";
  const detail = typeof item.detail === "string" && item.detail.trim() ? item.detail : "";
  const label = detail || step || "Agent step";
  const entry = Object.freeze({
    key: `${conversation.id}:${conversation.progressPresentation.length + 1}`,
    label,
    details: Object.freeze([step || "agent"]),
    at,
  });
  return updateConversation(conversation, {
    progressPresentation: [...conversation.progressPresentation, entry],
    stage: label,
    updatedAt: at,
  });
}

/** The user turn and the empty copilot turn that every request appends. */
export function appendTurnPair(conversation: CopilotConversation, userText: string, copilotText = ""): CopilotTurn[] {
  const n = conversation.turns.length;
  return [
    ...conversation.turns,
    { id: `${conversation.id}:user:${n + 1}`, role: "user", content: userText },
    { id: `${conversation.id}:copilot:${n + 2}`, role: "copilot", content: copilotText },
  ];
}

const TITLE_LEAD = /^[#*_\s]+/;
const TITLE_POLITE = /^(?:please|can you|i want you to|help me)(?:\s+|$)/i;

/** The title a conversation takes from its first message. */
export function deriveConversationTitle(text: string): string {
  const rest = String(text ?? "").trim().replace(TITLE_LEAD, "").replace(TITLE_POLITE, "");
  if (!rest.trim()) return NEW_CONVERSATION_TITLE;
  const firstLine = rest.split("\n", 1)[0].trim();
  const title = firstLine.charAt(0).toUpperCase() + firstLine.slice(1);
  return title.length > 50 ? `${leadingCodeUnits(title, 47).trim()}...` : title;
}

/** Names the exact documents (version and content) that a context was loaded for. */
export function contextBindingFingerprint(documents: readonly Pick<EligibleDocument, "documentVersionId" | "sourceHash">[]): string {
  return documents
    .map((document) => `${document.documentVersionId}:${document.sourceHash || "unknown"}`)
    .sort()
    .join("|");
}
