// The copilot of the workstation: each matter's conversations, kept in memory and in the web view's storage, the
// routing of every message, and one answer at a time per conversation, published through a conflating stream.
// The answer itself (`answer`) and the key commands (`applyKeyCommand`) are ports; nothing here calls out.
import { desktopFetch } from "../desktop-bridge";
import { HistoryStore } from "./history-store";
import { LatestValueStream } from "./latest-value-stream";
import { routeMessage } from "./message-routing";
import { buildDraftInstruction, buildDraftingMatterSheet } from "./reply-texts";
import {
  NEW_CONVERSATION_TITLE,
  appendTurnPair,
  contextBindingFingerprint,
  deriveConversationTitle,
  normalizeConversation,
  replaceLastTurn,
  updateConversation,
} from "./snapshots";
import type {
  CopilotContextDocument,
  CopilotContextProvider,
  CopilotContextSelection,
  CopilotConversation,
  CopilotExcerpt,
  CopilotRunOptions,
  DraftCandidate,
  DraftRecommendation,
  EligibleDocument,
} from "./types";

export const MAX_MESSAGE_CHARS = 16_384;
export const CONVERSATIONS_IN_MEMORY = 24;
export const DEFERRED_WRITE_MS = 1_000;
export const OPEN_DRAFT_EVENT = "ombra-open-generated-draft";

/** What an answer works on: the service's parts that the cloud turn and the local agent use. */
export interface CopilotRunHost {
  readonly endpoint: string;
  fetchRequest(input: RequestInfo | URL, init?: RequestInit): Promise<Response>;
  credential(): Promise<string>;
  now(): string;
  readonly contextProvider: CopilotContextProvider | null;
  /** Keeps the snapshot as the conversation's latest; `immediate` false defers the history write. */
  replace(conversation: CopilotConversation, immediate?: boolean): CopilotConversation;
  isCurrentRun(conversationId: string, runId: string): boolean;
  openDraft(candidate: DraftCandidate): void;
  /** The excerpts of every usable document the matter offers; none when that fails. */
  loadUsableExcerpts(matterId: string, logLabel: string): Promise<CopilotExcerpt[]>;
}

/** One answer in flight: the conversation as it was when the run began, with its new pair of turns last. */
export interface CopilotRun {
  readonly conversation: CopilotConversation;
  readonly matterId: string;
  readonly principalId: string;
  readonly runId: string;
  readonly signal: AbortSignal;
  readonly stream: LatestValueStream<CopilotConversation>;
  readonly options: CopilotRunOptions;
}

export type CopilotAnswer = (host: CopilotRunHost, run: CopilotRun) => Promise<void>;

/** A message answered on the spot instead of being sent anywhere (a key command, say). */
export interface LocalReply {
  /** The user turn as it is kept: the message without any secret it held. */
  userText: string;
  reply: string;
  stage: string;
}
export type KeyCommandPort = (message: string) => Promise<LocalReply | null>;

export interface CopilotChatServiceOptions {
  endpoint?: string;
  credential?: () => Promise<string>;
  fetchImpl?: (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;
  now?: () => string;
  contextProvider?: CopilotContextProvider | null;
  openDraft?: (candidate: DraftCandidate) => void;
  storage?: Storage | null;
  answer?: CopilotAnswer;
  applyKeyCommand?: KeyCommandPort;
}

/** Without an answer port the turn ends at once, as an interrupted answer does. */
const noAnswer: CopilotAnswer = async (host, run) => {
  if (!host.isCurrentRun(run.conversation.id, run.runId)) return;
  const ended = updateConversation(replaceLastTurn(run.conversation, "Copilot did not complete the response. You can retry your message."), {
    status: "ready",
    stage: "Interrupted",
    canCancel: false,
    updatedAt: host.now(),
  });
  run.stream.push(host.replace(ended));
};

interface RunSlot {
  runId: string;
  controller: AbortController;
}

type Flow = "message" | "planning" | "draft";
const FLOW_FAILURE: Record<Flow, string> = {
  message: "Copilot run failed:",
  planning: "Copilot startPlanning failed:",
  draft: "Copilot startDraft failed:",
};
const EXCERPT_FAILURE: Record<Flow, string> = {
  message: "Failed to auto-load excerpts in sendMessage:",
  planning: "Failed to auto-load excerpts in startPlanning:",
  draft: "Failed to auto-load excerpts in startDraft:",
};
const PLANNING_INSTRUCTION =
  "Review the matter files and recommend the legal documents that should be drafted next. Rank the options and identify only genuinely missing information.";

const fail = (code: string): never => {
  throw new Error(code);
};
const settled = (conversation: CopilotConversation) => conversation.status === "ready" || conversation.status === "completed";
const isUsable = (document: EligibleDocument) => document.usable !== false;
const untitled = (title: string) => !title || title === NEW_CONVERSATION_TITLE;
const randomId = () => globalThis.crypto.randomUUID();

function webStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function selectionOf(document: EligibleDocument): CopilotContextSelection {
  return {
    documentId: document.documentId,
    documentVersionId: document.documentVersionId,
    documentName: document.name,
    versionNumber: 1,
    pageCount: document.pageCount || 1,
    ...(document.sourceHash ? { sourceHash: document.sourceHash } : {}),
  };
}

function selectionVersionId(selection: unknown): string {
  if (typeof selection === "string") return selection;
  const record = (selection ?? {}) as { documentVersionId?: unknown; id?: unknown };
  const id = record.documentVersionId ?? record.id;
  return typeof id === "string" ? id : "";
}

export class CopilotChatService implements CopilotRunHost {
  readonly endpoint: string;
  private credentialSource: () => Promise<string>;
  private readonly fetchImpl: (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;
  private readonly clock: () => string;
  private provider: CopilotContextProvider | null;
  private readonly draftOpener: (candidate: DraftCandidate) => void;
  private readonly history: HistoryStore;
  private readonly answer: CopilotAnswer;
  private readonly keyCommand: KeyCommandPort;

  private readonly lists = new Map<string, CopilotConversation[]>();
  private readonly runs = new Map<string, RunSlot>();
  private readonly generations = new Map<string, string>();
  private readonly streams = new Map<string, LatestValueStream<CopilotConversation>>();
  /** The deferred history writes, by matter: each is cancelled by calling it. */
  private readonly pendingWrites = new Map<string, () => void>();
  private readonly taking = new Set<string>();

  constructor(options: CopilotChatServiceOptions = {}) {
    this.endpoint = options.endpoint ?? "/api/legal-query";
    this.credentialSource = options.credential ?? (async () => "");
    this.fetchImpl = options.fetchImpl ?? desktopFetch;
    this.clock = options.now ?? (() => new Date().toISOString());
    this.provider = options.contextProvider ?? null;
    this.draftOpener = options.openDraft ?? ((candidate) => window.dispatchEvent(new CustomEvent(OPEN_DRAFT_EVENT, { detail: candidate })));
    this.history = new HistoryStore(options.storage !== undefined ? options.storage : webStorage());
    this.answer = options.answer ?? noAnswer;
    this.keyCommand = options.applyKeyCommand ?? (async () => null);
  }

  // ----- the run host -----

  get contextProvider(): CopilotContextProvider | null {
    return this.provider;
  }

  fetchRequest(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
    return this.fetchImpl(input, init);
  }

  async credential(): Promise<string> {
    try {
      const token = await this.credentialSource();
      return typeof token === "string" ? token : "";
    } catch {
      return "";
    }
  }

  now(): string {
    return this.clock();
  }

  openDraft(candidate: DraftCandidate): void {
    this.draftOpener(candidate);
  }

  updateCredential(credential: () => Promise<string>): void {
    this.credentialSource = credential;
  }

  updateContextProvider(provider: CopilotContextProvider | null): void {
    this.provider = provider;
  }

  isCurrentRun(conversationId: string, runId: string): boolean {
    const slot = this.runs.get(conversationId);
    return this.generations.get(conversationId) === runId && slot?.runId === runId && !slot.controller.signal.aborted;
  }

  replace(conversation: CopilotConversation, immediate = true): CopilotConversation {
    const matterId = conversation.matterId || this.loadedMatterOf(conversation.id) || "default-matter";
    const list = [conversation, ...this.items(matterId).filter((other) => other.id !== conversation.id)];
    for (const evicted of list.splice(CONVERSATIONS_IN_MEMORY)) if (!this.runs.has(evicted.id)) this.forgetRuntime(evicted.id);
    this.lists.set(matterId, list);
    if (immediate || settled(conversation)) this.writeNow(matterId);
    else this.writeLater(matterId);
    return conversation;
  }

  async loadUsableExcerpts(matterId: string, logLabel: string): Promise<CopilotExcerpt[]> {
    if (!this.provider) return [];
    try {
      const usable = (await this.provider.listEligible(matterId)).filter(isUsable);
      return usable.length ? await this.provider.loadExcerpts(matterId, usable.map((document) => document.documentVersionId)) : [];
    } catch (error) {
      console.warn(logLabel, error);
      return [];
    }
  }

  /** Writes every deferred history write now. */
  flush(): void {
    for (const matterId of [...this.pendingWrites.keys()]) this.writeNow(matterId);
  }

  // ----- operations -----

  async list(matterId: string, _principalId: string, query = ""): Promise<CopilotConversation[]> {
    this.assertScope(matterId);
    const needle = String(query ?? "").trim().toLowerCase();
    const items = this.items(matterId);
    if (!needle) return [...items];
    return items.filter(
      (conversation) =>
        conversation.title.toLowerCase().includes(needle) || conversation.turns.some((turn) => turn.content.toLowerCase().includes(needle)),
    );
  }

  async start(matterId: string, _principalId: string): Promise<CopilotConversation> {
    this.assertScope(matterId);
    const id = randomId();
    let documents: EligibleDocument[] = [];
    let excerpts: CopilotExcerpt[] = [];
    if (this.provider) {
      try {
        documents = (await this.provider.listEligible(matterId)).filter(isUsable);
        if (documents.length) excerpts = await this.provider.loadExcerpts(matterId, documents.map((document) => document.documentVersionId));
      } catch (error) {
        console.warn("Failed to initialize context in start:", error);
        documents = [];
        excerpts = [];
      }
    }
    const conversation = normalizeConversation({
      id,
      matterId,
      title: NEW_CONVERSATION_TITLE,
      updatedAt: this.now(),
      turns: [],
      contextSelections: documents.map(selectionOf),
      draftContext: {
        documentVersionIds: documents.map((document) => document.documentVersionId),
        excerpts,
        binding: contextBindingFingerprint(documents),
      },
    });
    return this.replace(conversation);
  }

  async submit(matterId: string, principalId: string, conversationId: string, text: string): Promise<CopilotConversation> {
    this.assertScope(matterId);
    const message = String(text ?? "").trim();
    if (!message) fail("copilot_empty_message");
    if (message.length > MAX_MESSAGE_CHARS) fail("copilot_message_too_large");
    const found = this.require(matterId, conversationId);
    if (!settled(found) || this.taking.has(conversationId)) fail("copilot_run_already_active");
    this.taking.add(conversationId);
    try {
      const local = await this.keyCommand(message);
      if (local) return this.answerLocally(this.require(matterId, conversationId), local.userText, local.reply, local.stage, false);
      const conversation = await this.refreshContext(this.require(matterId, conversationId));
      return this.take(conversation, principalId, message);
    } finally {
      this.taking.delete(conversationId);
    }
  }

  async *subscribe(matterId: string, _principalId: string, conversationId: string, signal?: AbortSignal): AsyncGenerator<CopilotConversation, void, undefined> {
    this.assertScope(matterId);
    const stream = this.streams.get(conversationId);
    if (stream) yield* stream.values(signal);
  }

  async advance(matterId: string, _principalId: string, conversationId: string): Promise<CopilotConversation> {
    this.assertScope(matterId);
    const conversation = this.require(matterId, conversationId);
    if (conversation.status !== "cloud_running" || this.runs.has(conversationId)) return conversation;
    return this.replace(
      updateConversation(conversation, { status: "completed", stage: "Completed", canCancel: false, progressPresentation: [], updatedAt: this.now() }),
    );
  }

  async cancel(matterId: string, _principalId: string, conversationId: string): Promise<CopilotConversation> {
    this.assertScope(matterId);
    const conversation = this.require(matterId, conversationId);
    this.runs.get(conversationId)?.controller.abort();
    this.runs.delete(conversationId);
    this.generations.set(conversationId, randomId());
    const last = conversation.turns[conversation.turns.length - 1];
    const turns = last && last.role === "copilot" && last.content === "" ? conversation.turns.slice(0, -1) : conversation.turns;
    const stopped = this.replace(
      updateConversation(conversation, { turns, status: "ready", stage: "Stopped", canCancel: false, progressPresentation: [], updatedAt: this.now() }),
    );
    const stream = this.streams.get(conversationId);
    stream?.push(stopped);
    stream?.finish();
    return stopped;
  }

  async pause(): Promise<never> {
    return fail("progress_stream_unavailable");
  }

  async resume(): Promise<never> {
    return fail("progress_stream_unavailable");
  }

  async setContext(matterId: string, _principalId: string, conversationId: string, selections: readonly unknown[]): Promise<CopilotConversation> {
    this.assertScope(matterId);
    const chosen = Array.isArray(selections) ? [...selections] : [];
    const ids = chosen.map(selectionVersionId).filter(Boolean);
    let excerpts: CopilotExcerpt[] = [];
    let documents: Pick<EligibleDocument, "documentVersionId" | "sourceHash">[] = chosen
      .filter((selection) => selectionVersionId(selection))
      .map((selection) => ({ documentVersionId: selectionVersionId(selection), sourceHash: (selection as { sourceHash?: string })?.sourceHash }));
    if (this.provider && ids.length) {
      try {
        excerpts = await this.provider.loadExcerpts(matterId, ids);
      } catch (error) {
        console.warn("Failed to load excerpts for selections:", error);
      }
      const current = await this.eligibleAmong(matterId, ids);
      if (current) documents = current;
    }
    const conversation = this.require(matterId, conversationId);
    return this.replace(
      updateConversation(conversation, {
        contextSelections: chosen,
        contextChosen: true,
        draftContext: { documentVersionIds: ids, excerpts, binding: contextBindingFingerprint(documents) },
        updatedAt: this.now(),
      }),
    );
  }

  async listContextDocuments(matterId: string, _principalId: string): Promise<CopilotContextDocument[]> {
    this.assertScope(matterId);
    if (!this.provider) return [];
    try {
      return (await this.provider.listEligible(matterId)).map((document) => ({
        ...selectionOf(document),
        sourceHash: document.sourceHash ?? undefined,
        usable: document.usable !== false,
        statusLabel: document.statusLabel ?? "",
      }));
    } catch {
      return [];
    }
  }

  async listMatterIntelligenceBundles(): Promise<never[]> {
    return [];
  }

  async deleteConversation(matterId: string, _principalId: string, conversationId: string): Promise<void> {
    this.assertScope(matterId);
    if (this.runs.has(conversationId)) fail("copilot_run_already_active");
    const owner = this.items(matterId).some((conversation) => conversation.id === conversationId) ? matterId : this.loadedMatterOf(conversationId);
    if (!owner) return;
    this.lists.set(owner, this.items(owner).filter((conversation) => conversation.id !== conversationId));
    this.forgetRuntime(conversationId);
    this.writeNow(owner);
  }

  async deleteAllHistory(matterId: string, _principalId: string): Promise<void> {
    this.assertScope(matterId);
    const conversations = this.items(matterId);
    if (conversations.some((conversation) => this.runs.has(conversation.id))) fail("copilot_active_conversation_delete_forbidden");
    this.lists.set(matterId, []);
    for (const conversation of conversations) this.forgetRuntime(conversation.id);
    this.writeNow(matterId);
  }

  // ----- flows -----

  /** Refreshes the loaded excerpts when the documents they were loaded for changed, or were not restored. */
  private async refreshContext(conversation: CopilotConversation): Promise<CopilotConversation> {
    if (!this.provider) return conversation;
    try {
      const chosenIds = conversation.contextChosen ? (conversation.draftContext?.documentVersionIds ?? []) : null;
      const documents = chosenIds ? ((await this.eligibleAmong(conversation.matterId, chosenIds)) ?? []) : (await this.provider.listEligible(conversation.matterId)).filter(isUsable);
      if (!documents.length) return conversation;
      const binding = contextBindingFingerprint(documents);
      const changed = binding !== conversation.draftContext?.binding;
      if (!changed && conversation.draftContext?.excerpts.length) return conversation;
      const ids = documents.map((document) => document.documentVersionId);
      const excerpts = await this.provider.loadExcerpts(conversation.matterId, ids);
      const latest = this.require(conversation.matterId, conversation.id);
      return this.replace(
        updateConversation(latest, {
          draftContext: { documentVersionIds: ids, excerpts, binding },
          ...(changed ? { draftOptions: null, selectedDraftOption: null } : {}),
        }),
      );
    } catch {
      return this.require(conversation.matterId, conversation.id);
    }
  }

  /** The usable eligible documents among `ids`, in the order of `ids`; null when the provider fails. */
  private async eligibleAmong(matterId: string, ids: readonly string[]): Promise<EligibleDocument[] | null> {
    if (!this.provider) return null;
    try {
      const byVersion = new Map((await this.provider.listEligible(matterId)).filter(isUsable).map((document) => [document.documentVersionId, document]));
      return ids.flatMap((id) => byVersion.get(id) ?? []);
    } catch {
      return null;
    }
  }

  private take(conversation: CopilotConversation, principalId: string, message: string): CopilotConversation {
    const route = routeMessage(conversation, message);
    switch (route.kind) {
      case "draft":
        return this.startDraft(conversation, principalId, route.option, message, route.details);
      case "local": {
        const answered = this.answerLocally(conversation, message, route.reply, "Completed", true);
        if (!route.awaitDetailsFor) return answered;
        return this.replace(updateConversation(answered, { pendingDraftOption: route.awaitDetailsFor, stage: "Waiting for details" }));
      }
      case "plan":
        return this.begin(conversation, principalId, message, "planning", {
          title: untitled(conversation.title) ? deriveConversationTitle(message) : conversation.title,
          stage: "Reviewing matter files",
          options: { requestedMode: "document_planning", operation: "recommend", rawUserText: PLANNING_INSTRUCTION },
        });
      case "question": {
        const keepsTitle = conversation.title && !conversation.title.startsWith(NEW_CONVERSATION_TITLE);
        return this.begin(conversation, principalId, message, "message", {
          title: keepsTitle ? conversation.title : deriveConversationTitle(message),
          stage: "Reviewing your request",
          fields: { draftOptions: route.followUp ? conversation.draftOptions : null, progressPresentation: [] },
          options: route.followUp ? { requestedMode: "document_planning", operation: "recommend" } : { requestedMode: "standard" },
        });
      }
    }
  }

  private startDraft(
    conversation: CopilotConversation,
    principalId: string,
    option: DraftRecommendation,
    message: string,
    details: string | undefined,
  ): CopilotConversation {
    return this.begin(conversation, principalId, message, "draft", {
      title: untitled(conversation.title) ? deriveConversationTitle(message || option.title) : conversation.title,
      stage: `Drafting ${option.title}`,
      fields: { selectedDraftOption: option, pendingDraftOption: null, pendingDraftDetails: details },
      options: {
        requestedMode: "drafting",
        operation: "create",
        documentType: option.documentType,
        draftingMatterSheet: buildDraftingMatterSheet(option, details),
        rawUserText: buildDraftInstruction(option, details),
      },
    });
  }

  /** A message answered on the spot: the pair of turns, and the conversation completed. */
  private answerLocally(conversation: CopilotConversation, userText: string, reply: string, stage: string, titled: boolean): CopilotConversation {
    return this.replace(
      updateConversation(conversation, {
        turns: appendTurnPair(conversation, userText, reply),
        title: titled && untitled(conversation.title) ? deriveConversationTitle(userText) : conversation.title,
        status: "completed",
        stage,
        canCancel: false,
        progressPresentation: [],
        updatedAt: this.now(),
      }),
    );
  }

  /** Takes the message into the conversation, stores it running and starts its answer in the background. */
  private begin(
    conversation: CopilotConversation,
    principalId: string,
    message: string,
    flow: Flow,
    plan: { title: string; stage: string; fields?: Partial<CopilotConversation>; options: Omit<CopilotRunOptions, "excerpts"> },
  ): CopilotConversation {
    const running = this.replace(
      updateConversation(conversation, {
        ...plan.fields,
        turns: appendTurnPair(conversation, message),
        title: plan.title,
        status: "cloud_running",
        stage: plan.stage,
        canCancel: true,
        draftCandidate: null,
        updatedAt: this.now(),
      }),
    );
    const { runId, controller, stream } = this.beginRun(running.id);
    void this.runInBackground(flow, running, principalId, runId, controller.signal, stream, plan.options);
    return running;
  }

  private beginRun(conversationId: string) {
    this.runs.get(conversationId)?.controller.abort();
    const stream = new LatestValueStream<CopilotConversation>();
    const controller = new AbortController();
    const runId = randomId();
    this.streams.get(conversationId)?.finish();
    this.streams.set(conversationId, stream);
    this.runs.set(conversationId, { runId, controller });
    this.generations.set(conversationId, runId);
    return { runId, controller, stream };
  }

  private async runInBackground(
    flow: Flow,
    conversation: CopilotConversation,
    principalId: string,
    runId: string,
    signal: AbortSignal,
    stream: LatestValueStream<CopilotConversation>,
    options: Omit<CopilotRunOptions, "excerpts">,
  ): Promise<void> {
    try {
      const loaded = conversation.draftContext?.excerpts ?? [];
      const excerpts = loaded.length ? loaded : await this.loadUsableExcerpts(conversation.matterId, EXCERPT_FAILURE[flow]);
      if (!this.isCurrentRun(conversation.id, runId)) return;
      await this.answer(this, { conversation, matterId: conversation.matterId, principalId, runId, signal, stream, options: { ...options, excerpts } });
    } catch (error) {
      console.error(FLOW_FAILURE[flow], error);
    } finally {
      if (this.generations.get(conversation.id) === runId) {
        this.runs.delete(conversation.id);
        this.generations.delete(conversation.id);
      }
      stream.finish();
    }
  }

  // ----- lists and history -----

  private assertScope(matterId: string): void {
    if (typeof matterId !== "string" || matterId.trim() === "") fail("copilot_unauthorized");
  }

  private items(matterId: string): CopilotConversation[] {
    let list = this.lists.get(matterId);
    if (!list) {
      list = this.history.read(matterId).slice(0, CONVERSATIONS_IN_MEMORY);
      this.lists.set(matterId, list);
    }
    return list;
  }

  private loadedMatterOf(conversationId: string): string | null {
    for (const [matterId, list] of this.lists) if (list.some((conversation) => conversation.id === conversationId)) return matterId;
    return null;
  }

  private require(matterId: string, conversationId: string): CopilotConversation {
    const own = this.items(matterId).find((conversation) => conversation.id === conversationId);
    if (own) return own;
    for (const list of this.lists.values()) {
      const found = list.find((conversation) => conversation.id === conversationId);
      if (found) return found;
    }
    return fail("copilot_conversation_not_found");
  }

  private forgetRuntime(conversationId: string): void {
    this.streams.get(conversationId)?.finish();
    this.streams.delete(conversationId);
    this.generations.delete(conversationId);
  }

  private writeNow(matterId: string): void {
    this.pendingWrites.get(matterId)?.();
    this.pendingWrites.delete(matterId);
    this.history.write(matterId, this.items(matterId));
  }

  /**
   * A write 1,000 ms ahead unless one is pending (a pending one is not postponed), done when the page is idle
   * where it can tell, so that it does not take a frame of a streaming answer.
   */
  private writeLater(matterId: string): void {
    if (this.pendingWrites.has(matterId)) return;
    const write = () => {
      this.pendingWrites.delete(matterId);
      this.history.write(matterId, this.items(matterId));
    };
    let idle: number | null = null;
    const timer = setTimeout(() => {
      if (typeof requestIdleCallback === "function") idle = requestIdleCallback(write, { timeout: DEFERRED_WRITE_MS });
      else write();
    }, DEFERRED_WRITE_MS);
    this.pendingWrites.set(matterId, () => {
      clearTimeout(timer);
      if (idle !== null) cancelIdleCallback(idle);
    });
  }
}
