// One copilot answer from the maker's cloud: the turn envelope POSTed to the chat endpoint, the answer read
// as server-sent events and applied to a working copy of the conversation (text, progress, citations,
// document plans, drafts and their quality), every state stored and published. Any failure hands the same
// turn to the local agent, from the conversation as it was when the run began.
import type { CopilotRun, CopilotRunHost } from "./chat-service";
import { cleanDraftText } from "./draft-cleanup";
import { splitGeneratedDraft } from "./draft-extraction";
import { draftSummaryMessage } from "./draft-summary";
import { deriveDraftTitle, extractCourtForum } from "./draft-titles";
import { cleanCopilotReply, formatDraftRecommendations, planSummaryText } from "./reply-texts";
import { addProgressItem, appendToLastTurn, lastTurnWasCut, replaceLastTurn, updateConversation } from "./snapshots";
import { combineAbortSignals, forEachLine, IdleTimer, readLineRuns } from "./stream-lines";
import type { CopilotConversation, DraftCandidate, DraftRecommendation } from "./types";

export const CLOUD_IDLE_MS = 10_000;
export const RECENT_TURNS = 16;
export const TURN_CHARS = 16_384;
export const MAX_EVENT_CHARS = 1 << 20;

export const INTERRUPTED_PARTIAL = "The connection ended before Copilot completed this response. You can retry.";
export const INTERRUPTED_EMPTY = "Copilot did not complete the response. You can retry your message.";

type Event = Record<string, unknown>;
/** The local agent: answers the run from the conversation as it was when the run began. */
export type LocalAnswer = (host: CopilotRunHost, run: CopilotRun, cloudFailure: string) => Promise<void>;

export class CloudTurnError extends Error {}

/** The JSON values of the events of a server-sent-event body; "[DONE]" and empty events are skipped. */
export async function* readServerSentEvents(
  body: ReadableStream<Uint8Array> | null,
  signal: AbortSignal,
  idle: IdleTimer = new IdleTimer(CLOUD_IDLE_MS, "copilot cloud timed out"),
): AsyncGenerator<unknown> {
  for await (const events of readServerSentEventBatches(body, signal, idle)) yield* events;
}

/** As `readServerSentEvents`, the events completed by each chunk of the body handed on together. */
export async function* readServerSentEventBatches(
  body: ReadableStream<Uint8Array> | null,
  signal: AbortSignal,
  idle: IdleTimer = new IdleTimer(CLOUD_IDLE_MS, "copilot cloud timed out"),
): AsyncGenerator<unknown[]> {
  // The event's data lines: nearly every event has one, kept without a list.
  let first: string | null = null;
  let more: string[] | null = null;
  let size = 0;
  const take = (events: unknown[]): void => {
    const text = more ? [first, ...more].join("\n") : (first ?? "");
    first = null;
    more = null;
    size = 0;
    if (text === "" || text === "[DONE]") return;
    try {
      events.push(JSON.parse(text));
    } catch {
      throw new CloudTurnError("ombra_ai_failed");
    }
  };
  // The lines are read in place in each run of them: only a data line's value becomes a string of its own.
  for await (const run of readLineRuns(body, idle, signal)) {
    const events: unknown[] = [];
    let tooLarge = false;
    forEachLine(run, (start, end) => {
      if (end === start) {
        take(events);
        return;
      }
      if (!run.startsWith("data:", start)) return;
      const from = start + (start + 5 < end && run.charCodeAt(start + 5) === 32 ? 6 : 5);
      size += end - from + 1;
      if (size > MAX_EVENT_CHARS) {
        tooLarge = true;
        return false;
      }
      const value = run.slice(from, end);
      if (first === null) first = value;
      else (more ??= []).push(value);
    });
    if (events.length) yield events;
    if (tooLarge) throw new CloudTurnError("ombra_ai_failed");
  }
  const last: unknown[] = [];
  take(last);
  if (last.length) yield last;
}

/** The request body: keys without a value are left out. */
export function buildTurnEnvelope(run: CopilotRun, allowCrossProviderFallback: boolean): Record<string, unknown> {
  const { conversation, options } = run;
  const turns = conversation.turns;
  const userTurn = turns[turns.length - 2];
  const recentTurns = turns
    .slice(0, -2)
    .slice(-RECENT_TURNS)
    .map((turn) => ({ role: turn.role === "copilot" ? "assistant" : "user", content: turn.content.slice(0, TURN_CHARS) }));
  const turnEnvelope: Record<string, unknown> = {
    version: 1,
    rawUserText: options.rawUserText ?? userTurn?.content ?? "",
    conversationId: conversation.id,
    chatId: conversation.id,
    matterId: conversation.matterId,
    recentTurns,
    requestedMode: options.requestedMode ?? "standard",
  };
  if (options.operation) turnEnvelope.operation = options.operation;
  if (options.documentType) turnEnvelope.documentType = options.documentType;
  if (options.draftingMatterSheet) turnEnvelope.draftingMatterSheet = options.draftingMatterSheet;
  turnEnvelope.context = { documentExcerpts: options.excerpts ?? [] };
  turnEnvelope.capabilities = { desktop: true };
  turnEnvelope.privacyPolicy = { class: "cloud", allowCrossProviderFallback };
  return { sessionId: conversation.id, turnEnvelope };
}

const textOf = (value: unknown) => (typeof value === "string" ? value : value == null ? "" : String(value));
const draftId = () => `draft-${Date.now()}`;

/** Delivers a draft: the candidate, the summary in place of the last turn, and the drafting workspace opened. */
export function deliverDraft(
  host: CopilotRunHost,
  copy: CopilotConversation,
  source: { text: string; artifactId?: string; title?: string; documentType?: string; qualityStatus?: string; qualityFindings?: readonly unknown[] },
  fallbackType: string,
): CopilotConversation {
  const parts = splitGeneratedDraft(source.text);
  const cleaned = cleanDraftText(parts.draftContent || source.text);
  const option = copy.selectedDraftOption ?? null;
  const title = option?.title || source.title || deriveDraftTitle(cleaned);
  const documentType = option?.documentType || source.documentType || fallbackType;
  const candidate: DraftCandidate = Object.freeze({
    artifactId: source.artifactId || draftId(),
    title,
    documentType,
    content: cleaned,
    qualityStatus: source.qualityStatus || "PASSED",
    qualityFindings: Object.freeze([...(source.qualityFindings ?? [])]),
  });
  const summary = draftSummaryMessage({
    title,
    courtForum: extractCourtForum(cleaned),
    docType: documentType,
    preamble: parts.preamble,
    draftContent: cleaned,
    trailingNotes: parts.trailingNotes,
    qualityStatus: candidate.qualityStatus,
    qualityFindings: candidate.qualityFindings,
  });
  const next = updateConversation(replaceLastTurn(copy, summary), { draftCandidate: candidate });
  host.openDraft(candidate);
  return next;
}

function artifactDraft(host: CopilotRunHost, copy: CopilotConversation, event: Event): CopilotConversation {
  const artifact = (event.artifact && typeof event.artifact === "object" ? event.artifact : event) as Event;
  const document = (artifact.document && typeof artifact.document === "object" ? artifact.document : {}) as Event;
  const last = copy.turns[copy.turns.length - 1]?.content ?? "";
  return deliverDraft(
    host,
    copy,
    {
      text: textOf(artifact.content) || textOf(event.content) || last,
      artifactId: textOf(artifact.id) || textOf(event.artifactId),
      title: textOf(document.title) || textOf(artifact.title),
      documentType: textOf(document.documentType),
      qualityStatus: textOf(event.qualityStatus),
      qualityFindings: Array.isArray(event.qualityFindings) ? event.qualityFindings : [],
    },
    "Court Pleading",
  );
}

/** The working copy after one event; throws CloudTurnError for an "error" event. */
export function applyCloudEvent(host: CopilotRunHost, copy: CopilotConversation, event: Event, drafting: boolean): CopilotConversation {
  const retry = (text: string, fields: Partial<CopilotConversation> = {}) =>
    updateConversation(replaceLastTurn(copy, text), { status: "ready", stage: "Ready to retry", canCancel: false, ...fields });
  switch (event.type) {
    case "token":
    case "section":
      return appendToLastTurn(copy, textOf(event.content));
    case "replace":
    case "replacement":
    case "final_answer":
      return copy.draftCandidate ? copy : replaceLastTurn(copy, cleanCopilotReply(textOf(event.content)));
    case "agent_step":
      return addProgressItem(copy, { step: event.step, detail: event.detail }, host.now());
    case "citations":
      return updateConversation(copy, { sources: Array.isArray(event.citations) ? event.citations : [] });
    case "document_plan": {
      const plan = (event.plan ?? {}) as { draftRecommendations?: unknown };
      const recommendations = (Array.isArray(plan.draftRecommendations) ? plan.draftRecommendations : []) as DraftRecommendation[];
      const text = recommendations.length ? formatDraftRecommendations(recommendations) : planSummaryText(event.plan);
      return updateConversation(replaceLastTurn(copy, text), {
        draftOptions: { contextDigest: (copy.draftContext?.documentVersionIds ?? []).join(":"), options: recommendations },
      });
    }
    case "draft_quality":
      return updateConversation(copy, { draftQuality: event });
    case "draft.failed": {
      const error = (event.error ?? {}) as Event;
      if (error.code === "DRAFT_QUALITY_BLOCKED") return artifactDraft(host, copy, event);
      return retry(textOf(error.message) || "The draft could not be generated. You can refine the request and retry.");
    }
    case "draft.completed":
      return artifactDraft(host, copy, event);
    case "draft.partial":
      return retry("The draft generation ended before the document was complete. I kept the conversation available so you can retry.", {
        draftQuality: {
          status: textOf(event.qualityStatus) || "INCOMPLETE",
          findings: Array.isArray(event.qualityFindings) ? event.qualityFindings : [],
        },
      });
    case "error":
      throw new CloudTurnError(textOf(event.message) || textOf(event.code) || "ombra_ai_failed");
    case "done": {
      let next = copy;
      const last = next.turns[next.turns.length - 1];
      if (last?.role === "copilot" && !next.draftCandidate) {
        next = drafting
          ? deliverDraft(host, next, { text: last.content }, next.selectedDraftOption?.documentType || "Court Pleading")
          : replaceLastTurn(next, cleanCopilotReply(last.content));
      }
      const tokens = typeof event.tokensUsed === "number" && Number.isFinite(event.tokensUsed) ? event.tokensUsed : null;
      return updateConversation(next, {
        status: "completed",
        stage: "Completed",
        canCancel: false,
        updatedAt: host.now(),
        usage: { tokens, cost: null, disclosure: "Reported by the live Copilot agent backend." },
      });
    }
    default:
      return copy;
  }
}

async function tokenOf(host: CopilotRunHost): Promise<string> {
  try {
    return (await host.credential()) || "";
  } catch {
    return "";
  }
}

export interface CloudTurnOptions {
  localAgent: LocalAnswer;
  /** The user's switch: whether the cloud may answer with another provider. */
  allowCrossProviderFallback: () => boolean;
}

/** The answer port of the chat service: the cloud turn, falling back to the local agent. */
export function createCloudTurn({ localAgent, allowCrossProviderFallback }: CloudTurnOptions) {
  return async function run(host: CopilotRunHost, run: CopilotRun): Promise<void> {
    const { conversation, signal, stream, runId } = run;
    const current = () => host.isCurrentRun(conversation.id, runId);
    const token = await tokenOf(host);
    // Signed out or working offline: nothing of the matter goes to the cloud.
    if (!token) {
      if (current()) await localAgent(host, run, "no_access_token");
      return;
    }
    const drafting = run.options.requestedMode === "drafting";
    let copy = updateConversation(conversation, { status: "cloud_running" });
    const idle = new IdleTimer(CLOUD_IDLE_MS, "copilot_cloud_timeout");
    const requestSignal = combineAbortSignals(signal, idle.signal);
    try {
      idle.arm();
      let response: Response;
      try {
        response = await host.fetchRequest(host.endpoint, {
          method: "POST",
          headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
          body: JSON.stringify(buildTurnEnvelope(run, allowCrossProviderFallback())),
          signal: requestSignal,
        });
      } finally {
        idle.disarm();
      }
      if (!response.ok) throw new CloudTurnError(`ombra_ai_http_${response.status}`);
      // The events of one chunk are applied together (a run of text pieces as one append) and published as one
      // snapshot; the history is written once the answer settles, not for every piece.
      let cut = false;
      for await (const events of readServerSentEventBatches(response.body, requestSignal, idle)) {
        if (!current()) return;
        // A run of text pieces is joined into one flat string: the answer then holds a part for each chunk, not a
        // node for each piece, for the collector to copy while the answer streams and the clean-up to flatten.
        const pieces: string[] = [];
        const appendPieces = () => {
          const text = pieces.join("");
          pieces.length = 0;
          if (text) copy = appendToLastTurn(copy, text);
        };
        for (const value of events) {
          const event = (value && typeof value === "object" ? value : {}) as Event;
          if (event.type === "token" || event.type === "section") {
            pieces.push(textOf(event.content));
            continue;
          }
          appendPieces();
          copy = applyCloudEvent(host, copy, event, drafting);
        }
        appendPieces();
        // An answer cut at the longest one ends there: the rest of the stream is not read.
        cut = lastTurnWasCut(copy) && copy.status === "cloud_running";
        if (cut) break;
        stream.push(host.replace(copy, false));
      }
      if (!current()) return;
      if (cut) {
        copy = applyCloudEvent(host, copy, { type: "done" }, drafting);
        stream.push(host.replace(copy));
      } else if (copy.status === "cloud_running") {
        const last = copy.turns[copy.turns.length - 1]?.content ?? "";
        const text = last ? `${cleanCopilotReply(last)}\n\n${INTERRUPTED_PARTIAL}` : INTERRUPTED_EMPTY;
        copy = updateConversation(replaceLastTurn(copy, text), { status: "ready", stage: "Interrupted", canCancel: false });
        stream.push(host.replace(copy));
      }
    } catch (error) {
      if (!current() || signal.aborted) return;
      const reason = error instanceof CloudTurnError ? error.message : idle.expired ? "copilot_cloud_timeout" : "ombra_ai_failed";
      // What the cloud streamed is dropped: the local answer starts from the empty copilot turn.
      stream.push(host.replace(conversation));
      await localAgent(host, run, reason);
    }
  };
}
