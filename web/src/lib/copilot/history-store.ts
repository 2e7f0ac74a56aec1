// The conversations a matter keeps across reloads: the 6 most recently changed, in the web view's local storage.
// The stored form leaves out the loaded document excerpts (copies of document text the copilot reads again on the
// next message), since web storage is plain text on disk while the workspace itself is encrypted.
//
// Each conversation has keys of its own, so that a write touches only what changed: the matter's key lists the
// conversations' ids in order; a conversation's record holds its fields and its last turn (the one an answer
// streams into); its earlier turns, which never change once a later turn exists, are written when they grow. A
// matter's key that holds whole conversations (the form written before) is read as it stands.
//
// A record is one line of JSON, the last turn without its text, then a line break and that text as it stands:
// an answer of a hundred thousand characters is stored without being escaped into JSON (JSON.stringify writes
// no line break, so the first one ends the JSON). A record of JSON alone (the form written before) is read too.
import { normalizeConversation } from "./snapshots";
import type { ConversationFields, CopilotConversation, CopilotTurn } from "./types";

export const HISTORY_KEY_PREFIX = "ombra_copilot_history_";
export const STORED_CONVERSATIONS = 6;

export const historyKey = (matterId: string): string => `${HISTORY_KEY_PREFIX}${matterId}`;
const recordKey = (matterId: string, id: string): string => `ombra_copilot_conversation_${matterId}_${id}`;
const turnsKey = (matterId: string, id: string): string => `ombra_copilot_turns_${matterId}_${id}`;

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

const warnDropped = () => console.warn("[Copilot] A stored conversation with unexpected fields was dropped.");

function parsed(storage: Storage, key: string): unknown {
  const raw = storage.getItem(key);
  return raw === null ? undefined : JSON.parse(raw);
}

function storedForm(conversation: CopilotConversation): Record<string, unknown> {
  const { draftContext, ...rest } = conversation;
  return draftContext ? { ...rest, draftContext: { documentVersionIds: draftContext.documentVersionIds, binding: draftContext.binding } } : rest;
}

/** A conversation's record: its fields and its last turn as JSON, the last turn's text after a line break. */
function recordText(conversation: CopilotConversation, last: number): string {
  const lastTurn = conversation.turns[last];
  if (!lastTurn) return JSON.stringify({ ...storedForm(conversation), turns: [], earlierTurns: last });
  const { content, ...turn } = lastTurn;
  return `${JSON.stringify({ ...storedForm(conversation), turns: [turn], earlierTurns: last })}\n${content}`;
}

// Each turn's JSON, made once: a turn never changes (a snapshot's turns are frozen), and a conversation's earlier
// turns are written again at each question, one more each time.
const turnTexts = new WeakMap<CopilotTurn, string>();
function turnText(turn: CopilotTurn): string {
  if (!Object.isFrozen(turn)) return JSON.stringify(turn);
  let text = turnTexts.get(turn);
  if (text === undefined) turnTexts.set(turn, (text = JSON.stringify(turn)));
  return text;
}

/** The turns as a JSON list, as JSON.stringify writes it, of each turn's JSON made once. */
const turnsText = (turns: readonly CopilotTurn[]) => `[${turns.map(turnText).join(",")}]`;

/** Whether `prefix` holds the first turns of `turns`, the very same values. */
const isPrefix = (prefix: readonly CopilotTurn[], turns: readonly CopilotTurn[]) =>
  prefix.length <= turns.length && prefix.every((turn, index) => turns[index] === turn);

/** What this store last wrote of a conversation: the snapshot, and the turns its turns key holds. */
interface Written {
  conversation: CopilotConversation;
  earlier: readonly CopilotTurn[];
}

/**
 * The stored history of every matter. It remembers what it last wrote (or read) of each conversation, and
 * writes a conversation's keys again only when the snapshot changed: a streamed answer rewrites its record
 * alone, not the earlier turns nor the other conversations.
 */
export class HistoryStore {
  private readonly written = new Map<string, Map<string, Written>>();
  /** The list of ids last written or read, by matter. */
  private readonly lists = new Map<string, string>();
  /**
   * Records the storage refused (it is full), by conversation id: the last turn and its length then. Such a
   * record is offered again only once its last turn is another or shorter, not at every second of an answer
   * that only grows (writing it out costs the page as much as the text is long).
   */
  private readonly refused = new Map<string, { turn: string; length: number }>();

  constructor(private readonly storage: Storage | null) {}

  /** The matter's stored conversations; what cannot be read is dropped with a warning. */
  read(matterId: string): CopilotConversation[] {
    const storage = this.storage;
    const written = new Map<string, Written>();
    this.written.set(matterId, written);
    this.lists.delete(matterId);
    if (!storage) return [];
    let list: unknown;
    try {
      list = parsed(storage, historyKey(matterId));
    } catch (error) {
      console.warn("[Copilot] Stored conversation history could not be read:", (error as Error).message);
      return [];
    }
    if (list === undefined) return [];
    if (!Array.isArray(list)) {
      console.warn("[Copilot] Stored conversation history is not a list; it was ignored.");
      return [];
    }
    const conversations: CopilotConversation[] = [];
    for (const entry of list) {
      // An id names a conversation kept under keys of its own; anything else is a whole conversation.
      if (typeof entry !== "string") {
        const conversation = restore(entry, matterId);
        if (conversation) conversations.push(conversation);
        else warnDropped();
        continue;
      }
      const kept = this.readOwn(storage, matterId, entry);
      if (!kept) {
        warnDropped();
        continue;
      }
      conversations.push(kept.conversation);
      written.set(entry, kept);
    }
    return conversations;
  }

  private readOwn(storage: Storage, matterId: string, id: string): Written | null {
    let record: unknown;
    let lastText: string | null = null;
    let earlier: unknown;
    try {
      const raw = storage.getItem(recordKey(matterId, id));
      const cut = raw === null ? -1 : raw.indexOf("\n");
      if (raw !== null && cut >= 0) lastText = raw.slice(cut + 1);
      record = raw === null ? undefined : JSON.parse(cut >= 0 ? raw.slice(0, cut) : raw);
      earlier = parsed(storage, turnsKey(matterId, id)) ?? [];
    } catch {
      return null;
    }
    if (!isRecord(record) || record.id !== id || !Array.isArray(earlier)) return null;
    const count = record.earlierTurns;
    if (!Number.isSafeInteger(count) || (count as number) < 0 || (count as number) > earlier.length || !Array.isArray(record.turns)) return null;
    let turns: unknown[] = record.turns;
    if (lastText !== null) {
      // The text after the line break is the record's one turn's, which the JSON leaves out.
      const [only] = turns;
      if (turns.length !== 1 || !isRecord(only) || "content" in only) return null;
      turns = [{ ...only, content: lastText }];
    }
    const { earlierTurns: _count, ...fields } = record;
    const conversation = restore({ ...fields, turns: [...earlier.slice(0, count as number), ...turns] }, matterId);
    if (!conversation) return null;
    return { conversation, earlier: conversation.turns.slice(0, count as number) };
  }

  /** Writes the first 6 conversations of the list; a failure is logged and changes nothing else. */
  write(matterId: string, conversations: readonly CopilotConversation[]): void {
    const storage = this.storage;
    if (!storage) return;
    const written = this.written.get(matterId) ?? new Map<string, Written>();
    this.written.set(matterId, written);
    const kept = conversations.slice(0, STORED_CONVERSATIONS);
    let failure: unknown = null;
    try {
      for (const conversation of kept) {
        const before = written.get(conversation.id);
        if (before?.conversation === conversation) continue;
        const turns = conversation.turns;
        const last = Math.max(0, turns.length - 1);
        const lastTurn = turns[last];
        const refusal = this.refused.get(conversation.id);
        if (refusal && lastTurn && refusal.turn === lastTurn.id && lastTurn.content.length >= refusal.length) continue;
        try {
          let earlier = before?.earlier ?? [];
          // The earlier turns are written again only when they are not among those the key holds already.
          const now = turns.slice(0, last);
          if (!before || !isPrefix(now, earlier)) {
            earlier = now;
            if (earlier.length) storage.setItem(turnsKey(matterId, conversation.id), turnsText(earlier));
            else storage.removeItem(turnsKey(matterId, conversation.id));
          }
          storage.setItem(recordKey(matterId, conversation.id), recordText(conversation, last));
          written.set(conversation.id, { conversation, earlier });
          this.refused.delete(conversation.id);
        } catch (error) {
          failure ??= error;
          if (lastTurn) this.refused.set(conversation.id, { turn: lastTurn.id, length: lastTurn.content.length });
        }
      }
      const ids = kept.map((conversation) => conversation.id);
      const list = JSON.stringify(ids);
      if (ids.length === 0) storage.removeItem(historyKey(matterId));
      else if (this.lists.get(matterId) !== list) storage.setItem(historyKey(matterId), list);
      this.lists.set(matterId, list);
      for (const id of [...written.keys()]) {
        if (ids.includes(id)) continue;
        storage.removeItem(recordKey(matterId, id));
        storage.removeItem(turnsKey(matterId, id));
        written.delete(id);
      }
    } catch (error) {
      failure ??= error;
    }
    if (failure) console.warn("[Copilot] Failed to persist conversation history:", (failure as Error)?.message ?? String(failure));
  }
}
