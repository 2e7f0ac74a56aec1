// The copilot pane: the active matter's conversation history, the chosen conversation's transcript with a
// working card while an answer is produced, and the composer. Every call goes through the runtime
// projection's copilot with the active matter and the principal first; answers that arrive after the matter,
// the principal or the service changed are dropped.
import { History, Plus, X } from "lucide-react";
import {
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type RefObject,
} from "react";
import type { CopilotConversation } from "../../../lib/copilot";
import { useMatter, useModalDialog } from "../matter";
import type { ArtifactTab } from "./artifact-center";
import { latestPerFrame } from "./latest-per-frame";
import { usePublishInspectorModel } from "./inspector";
import { isAbort, isRunning, paneErrorText, transcriptItems } from "./pane-text";
import { HistoryRow } from "./HistoryRow";
import { HistorySearch } from "./HistorySearch";
import { TranscriptMessage } from "./TranscriptMessage";
import { WorkingCard } from "./WorkingCard";
import "./copilot-pane.css";

export { DEEP_ANALYSIS_MS } from "./WorkingCard";

export const WINDOW_STEP = 160;
export const STICK_PX = 96;
export const ADVANCE_FALLBACK_MS = 1_400;
export const HISTORY_ROWS = 200;
export const FILL_PROMPT_EVENT = "ombra-copilot-fill-prompt";

export interface CopilotWorkspaceProps {
  sidebar?: boolean;
  drawer: boolean;
  request: { conversationId: string | null; sequence: number };
  panelRef: RefObject<HTMLElement | null>;
  inspectorViewModel?: unknown;
  onOpenArtifact?(tab: ArtifactTab): void;
  onClose(): void;
}

type Service = NonNullable<ReturnType<typeof useMatter>["copilot"]>;
type Call = (...args: unknown[]) => Promise<unknown>;
const op = (service: Service | null, name: keyof Service) => (service?.[name] as Call | undefined) ?? null;

const CARDS = [
  ["Draft Pleading / Petition", "Draft an urgent bail petition citing recent precedents", "Draft an urgent bail petition under BNSS citing Supreme Court precedents"],
  ["Extract Contradictions", "Find inconsistencies across matter witness statements", "Identify evidentiary conflicts and contradictory statements across depositions"],
  ["Live Citation Check", "Verify quotes, pinpoint accuracy & good law status", "Verify citations, pinpoint quotes, and overruling history against Supreme Court precedents"],
  ["Matter Strategy Brief", "Synthesize key strengths, risks & statutory limits", "Generate matter strategy brief outlining legal risks, strengths, and statutory bars"],
] as const;

const nextFrame = (run: () => void) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => run()) : setTimeout(run, 0));
// The same elements every render, so that a streamed answer's many renders leave the icons alone.
const PLUS_ICON = <Plus size={14} aria-hidden="true" />;
const HISTORY_ICON = <History size={14} aria-hidden="true" />;
const CLOSE_ICON = <X size={16} aria-hidden="true" />;

function editableFocus(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || !element.tagName) return false;
  return ["INPUT", "TEXTAREA", "SELECT"].includes(element.tagName) || element.isContentEditable;
}

export function CopilotWorkspace({ drawer, request, panelRef, onClose }: CopilotWorkspaceProps) {
  const matter = useMatter();
  const service = matter.copilot;
  const matterId = matter.activeMatter?.id ?? "";
  const matterName = matter.activeMatter?.name ?? "";
  const principalId = matter.copilotDiagnostic.principalId;

  const [conversations, setConversations] = useState<CopilotConversation[]>([]);
  const [active, setActive] = useState<CopilotConversation | null>(null);
  const [query, setQuery] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [fallback, setFallback] = useState(false);
  const [windowSize, setWindowSize] = useState(WINDOW_STEP);
  const [text, setText] = useState("");
  const [stick, setStick] = useState(true);

  const generation = useRef(0);
  const loads = useRef({ count: 0, controller: null as AbortController | null });
  const token = useRef(false);
  const composer = useRef<HTMLTextAreaElement | null>(null);
  const transcript = useRef<HTMLDivElement | null>(null);
  const scrolls = useRef(new Map<string, number>());
  const olderRecord = useRef<{ id: string; height: number; top: number; size: number } | null>(null);
  const activeRef = useRef<CopilotConversation | null>(null);
  activeRef.current = active;
  const pendingRequest = useRef<{ conversationId: string | null; sequence: number } | null>(null);
  const handledSequence = useRef(0);

  const scope = useMemo(() => ({ service, matterId, principalId }), [service, matterId, principalId]);

  const apply = useCallback((conversation: CopilotConversation) => {
    setConversations((list) => list.map((item) => (item.id === conversation.id ? conversation : item)));
    setActive((current) => (current && current.id === conversation.id ? conversation : current));
  }, []);

  const load = useCallback(
    async (text: string) => {
      const list = op(scope.service, "list");
      if (!list || !scope.matterId) {
        setConversations([]);
        setActive(null);
        return;
      }
      loads.current.controller?.abort();
      const controller = new AbortController();
      const number = ++loads.current.count;
      loads.current.controller = controller;
      try {
        const answer = (await list(scope.matterId, scope.principalId, text, controller.signal)) as CopilotConversation[];
        if (number !== loads.current.count || controller.signal.aborted) return;
        setConversations(answer);
        setActive((current) => answer.find((item) => item.id === current?.id) ?? answer[0] ?? null);
        setError("");
      } catch (failure) {
        if (number !== loads.current.count || controller.signal.aborted || isAbort(failure)) return;
        setError(paneErrorText(failure));
      }
    },
    [scope],
  );

  // A new matter, principal or service: start over.
  useEffect(() => {
    generation.current += 1;
    setConversations([]);
    setActive(null);
    setFallback(false);
    void load("");
    return () => loads.current.controller?.abort();
  }, [load]);

  const focusComposer = useCallback(() => {
    const area = composer.current;
    if (area && !area.disabled) area.focus();
    else panelRef.current?.focus();
  }, [panelRef]);

  const exclusive = useCallback(async <T,>(work: () => Promise<T>, otherwise: T): Promise<T> => {
    if (token.current) return otherwise;
    token.current = true;
    setBusy(true);
    try {
      return await work();
    } finally {
      token.current = false;
      setBusy(false);
    }
  }, []);

  const create = useCallback(async () => {
    const start = op(scope.service, "start");
    if (!start) return;
    const current = activeRef.current;
    if (current && current.turns.length === 0 && (!current.status || current.status === "ready")) {
      setTimeout(focusComposer, 0);
      return;
    }
    const began = generation.current;
    await exclusive(async () => {
      try {
        const made = (await start(scope.matterId, scope.principalId)) as CopilotConversation;
        if (began !== generation.current) return;
        setActive(made);
        setConversations((list) => [made, ...list.filter((item) => item.id !== made.id)]);
        setError("");
        setTimeout(focusComposer, 0);
      } catch (failure) {
        if (began === generation.current) setError(paneErrorText(failure));
      }
    }, undefined);
  }, [scope, exclusive, focusComposer]);

  const send = useCallback(
    async (message: string): Promise<boolean> => {
      const trimmed = message.trim();
      const submit = op(scope.service, "submit");
      if (!trimmed || !submit) return false;
      const began = generation.current;
      return exclusive(async () => {
        try {
          let conversation = activeRef.current;
          if (!conversation) {
            conversation = (await op(scope.service, "start")!(scope.matterId, scope.principalId)) as CopilotConversation;
            if (began === generation.current) {
              const made = conversation;
              setActive(made);
              setConversations((list) => [made, ...list.filter((item) => item.id !== made.id)]);
            }
          }
          const answer = (await submit(scope.matterId, scope.principalId, conversation.id, trimmed)) as CopilotConversation;
          if (began !== generation.current) return false;
          setActive((current) => (current && current.id === answer.id ? answer : current));
          setConversations((list) => [answer, ...list.filter((item) => item.id !== answer.id)]);
          setError("");
          return true;
        } catch (failure) {
          if (began === generation.current) setError(paneErrorText(failure));
          return false;
        }
      }, false);
    },
    [scope, exclusive],
  );

  const stop = useCallback(async () => {
    const cancel = op(scope.service, "cancel");
    const current = activeRef.current;
    if (!cancel || !current) return;
    const began = generation.current;
    try {
      const answer = (await cancel(scope.matterId, scope.principalId, current.id)) as CopilotConversation;
      if (began === generation.current) apply(answer);
    } catch (failure) {
      setError(paneErrorText(failure));
    }
  }, [scope, apply]);

  const remove = useCallback(
    async (conversationId: string | null) => {
      try {
        if (conversationId) await op(scope.service, "deleteConversation")?.(scope.matterId, scope.principalId, conversationId);
        else await op(scope.service, "deleteAllHistory")?.(scope.matterId, scope.principalId);
        await load(query);
      } catch (failure) {
        setError(paneErrorText(failure));
      }
    },
    [scope, load, query],
  );

  // Another conversation: the context documents are asked for (filling the service's excerpt cache), the
  // transcript window and the stream fallback start again.
  const activeId = active?.id ?? null;
  useEffect(() => {
    setFallback(false);
    setWindowSize(WINDOW_STEP);
    const listContext = op(scope.service, "listContextDocuments");
    if (!activeId || !listContext) return;
    const controller = new AbortController();
    listContext(scope.matterId, scope.principalId, controller.signal).catch(() => {});
    return () => controller.abort();
  }, [activeId, scope]);

  // Progress of the active conversation: its stream, else one delayed advance per status.
  const status = active?.status;
  const running = isRunning(active);
  useEffect(() => {
    if (!activeId || !running || fallback) return;
    const subscribe = scope.service?.subscribe;
    if (typeof subscribe !== "function") {
      setFallback(true);
      return;
    }
    const controller = new AbortController();
    const began = generation.current;
    // A fast stream hands over many snapshots per frame; the pane draws the newest once per frame.
    const snapshots = latestPerFrame((snapshot: CopilotConversation) => {
      if (controller.signal.aborted || began !== generation.current) return;
      apply(snapshot);
      setError("");
    });
    void (async () => {
      let last: CopilotConversation | null = null;
      try {
        const stream = (subscribe as (...args: unknown[]) => AsyncIterable<CopilotConversation>)(scope.matterId, scope.principalId, activeId, controller.signal);
        for await (const snapshot of stream) {
          if (controller.signal.aborted || began !== generation.current) return;
          last = snapshot;
          snapshots.push(snapshot);
        }
        snapshots.flush();
        if (!controller.signal.aborted && isRunning(last ?? activeRef.current)) setFallback(true);
      } catch (failure) {
        snapshots.flush();
        if (controller.signal.aborted || isAbort(failure)) return;
        if (failure instanceof Error && failure.message === "progress_stream_unavailable") setFallback(true);
        else if (began === generation.current) setError(paneErrorText(failure));
      }
    })();
    return () => {
      controller.abort();
      snapshots.cancel();
    };
  }, [activeId, status, running, fallback, scope, apply]);

  useEffect(() => {
    if (!activeId || !running || !fallback) return;
    const advance = op(scope.service, "advance");
    if (!advance) return;
    const began = generation.current;
    const timer = setTimeout(() => {
      advance(scope.matterId, scope.principalId, activeId).then(
        (answer) => {
          if (began === generation.current) apply(answer as CopilotConversation);
        },
        (failure) => {
          if (began === generation.current) setError(paneErrorText(failure));
        },
      );
    }, ADVANCE_FALLBACK_MS);
    return () => clearTimeout(timer);
  }, [activeId, status, running, fallback, scope, apply]);

  // Open requests of the shell: each applied once.
  useEffect(() => {
    if (request.sequence === 0 || request.sequence === handledSequence.current) return;
    handledSequence.current = request.sequence;
    pendingRequest.current = request;
    nextFrame(focusComposer);
  }, [request, focusComposer]);
  useEffect(() => {
    const pending = pendingRequest.current;
    if (!pending?.conversationId) return;
    const found = conversations.find((item) => item.id === pending.conversationId);
    if (!found) return;
    pendingRequest.current = null;
    setActive(found);
  }, [conversations]);

  // Ctrl/Cmd+Shift+N anywhere, unless typing.
  const createRef = useRef(create);
  createRef.current = create;
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || !event.shiftKey || event.key.toLowerCase() !== "n") return;
      if (event.isComposing || editableFocus(event.target) || editableFocus(document.activeElement)) return;
      event.preventDefault();
      void createRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // "expired" and "reconciliation_required" belong to runtime-backed conversations.
  const statusText = status as string | undefined;
  const composerDisabled = busy || running || statusText === "expired" || statusText === "reconciliation_required";
  const disabledRef = useRef(composerDisabled);
  disabledRef.current = composerDisabled;
  useEffect(() => {
    const onFill = (event: Event) => {
      const detail = (event as CustomEvent).detail;
      if (typeof detail !== "string" || !detail || disabledRef.current) return;
      setText(detail);
      composer.current?.focus();
    };
    window.addEventListener(FILL_PROMPT_EVENT, onFill);
    return () => window.removeEventListener(FILL_PROMPT_EVENT, onFill);
  }, []);

  // The composer grows with its text, 38 to 140 px.
  useLayoutEffect(() => {
    const area = composer.current;
    if (!area) return;
    area.style.height = "auto";
    area.style.height = `${Math.min(140, Math.max(38, area.scrollHeight))}px`;
  }, [text]);

  const deferredActive = useDeferredValue(active);
  const items = useMemo(() => transcriptItems(deferredActive), [deferredActive]);
  const older = Math.max(0, items.length - windowSize);
  const shown = older > 0 ? items.slice(older) : items;
  const newest = items[items.length - 1];
  const newestLength = newest?.content.length ?? 0;
  // The answer still arriving: the last item, while the conversation runs.
  const streamingId = isRunning(deferredActive) && newest?.type === "assistant" ? newest.id : null;

  // Scrolling: a saved offset per conversation, the reading position kept when older items load, and the
  // end followed while the reader is near it, also while the newest message grows.
  const stickRef = useRef(stick);
  stickRef.current = stick;
  const lastTop = useRef(0);
  const toEnd = (box: HTMLElement) => {
    box.scrollTop = box.scrollHeight;
    lastTop.current = box.scrollTop;
  };
  useLayoutEffect(() => {
    const box = transcript.current;
    if (!box || !activeId) return;
    const saved = scrolls.current.get(activeId);
    box.scrollTop = saved ?? box.scrollHeight;
    lastTop.current = box.scrollTop;
    setStick(box.scrollHeight - box.scrollTop - box.clientHeight < STICK_PX);
  }, [activeId]);
  useLayoutEffect(() => {
    const box = transcript.current;
    const record = olderRecord.current;
    if (!box) return;
    if (record && record.id === activeId && record.size !== windowSize) {
      box.scrollTop = record.top + box.scrollHeight - record.height;
      lastTop.current = box.scrollTop;
      scrolls.current.set(record.id, box.scrollTop);
      olderRecord.current = null;
      return;
    }
    if (stick && !olderRecord.current) toEnd(box);
  }, [activeId, items.length, status, windowSize, stick]);
  // While the newest message grows (with each snapshot, and by itself: a long answer's later reads come in
  // frames of their own), its end is followed as long as the reader stays at the bottom, once a frame at most:
  // placing the end after each render would lay the page out again each time.
  const following = useRef<ReturnType<typeof nextFrame> | null>(null);
  const followSoon = useCallback(() => {
    if (following.current !== null) return;
    following.current = nextFrame(() => {
      following.current = null;
      const box = transcript.current;
      if (box && stickRef.current && !olderRecord.current) toEnd(box);
    });
  }, []);
  useEffect(() => {
    if (stickRef.current) followSoon();
  }, [newestLength, followSoon]);
  useEffect(() => {
    const last = transcript.current?.lastElementChild;
    if (!last || typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(() => {
      if (stickRef.current) followSoon();
    });
    observer.observe(last);
    return () => observer.disconnect();
  }, [activeId, newest?.id, shown.length === 0, followSoon]);
  const onScroll = () => {
    const box = transcript.current;
    if (!box || !activeId) return;
    scrolls.current.set(activeId, box.scrollTop);
    // Text growing under a reader at the bottom takes the end away without a scroll of theirs: only a move up
    // stops the following, and coming back near the end starts it again.
    const near = box.scrollHeight - box.scrollTop - box.clientHeight < STICK_PX;
    const up = box.scrollTop < lastTop.current;
    lastTop.current = box.scrollTop;
    stickRef.current = near || (stickRef.current && !up);
    setStick(stickRef.current);
  };
  const loadOlder = () => {
    const box = transcript.current;
    if (!box || !activeId) return;
    olderRecord.current = { id: activeId, height: box.scrollHeight, top: box.scrollTop, size: windowSize };
    setWindowSize((size) => size + WINDOW_STEP);
  };

  const submitText = async () => {
    if (composerDisabled || !text.trim()) return;
    if (await send(text)) setText("");
  };
  const onComposerKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void submitText();
  };

  const closeHistory = useCallback(() => setHistoryOpen(false), []);
  const historyRef = useModalDialog<HTMLElement>(historyOpen, closeHistory);
  const drawerRef = useModalDialog<HTMLElement>(drawer, onClose);
  const setRoot = (element: HTMLElement | null) => {
    (panelRef as { current: HTMLElement | null }).current = element;
    drawerRef.current = element;
  };

  // The history's rows open and delete through the newest list and callbacks, so that a row is drawn again only
  // when its own title, time or state changes.
  const listRef = useRef(conversations);
  listRef.current = conversations;
  const removeRef = useRef(remove);
  removeRef.current = remove;
  const openFromHistory = useCallback(
    (id: string) => {
      const found = listRef.current.find((conversation) => conversation.id === id);
      if (found) setActive(found);
      closeHistory();
    },
    [closeHistory],
  );
  const removeFromHistory = useCallback((id: string) => void removeRef.current(id), []);
  const search = useCallback((text: string) => void load(text), [load]);

  const deferredList = useDeferredValue(conversations);
  const rows = deferredList.slice(0, HISTORY_ROWS);
  usePublishInspectorModel("copilot", useMemo(() => ({ conversationId: activeId, status: status ?? null, conversations: conversations.length }), [activeId, status, conversations.length]));

  return (
    <aside
      ref={setRoot}
      id="ombra-copilot-sidebar"
      className={drawer ? "cp-pane cp-pane--drawer" : "cp-pane"}
      aria-label="Ombra Copilot secondary sidebar"
      tabIndex={-1}
      role={drawer ? "dialog" : undefined}
      aria-modal={drawer ? true : undefined}
    >
      {historyOpen && <div className="cp-history-backdrop" data-dialog-backdrop="" onMouseDown={closeHistory} />}
      <aside
        ref={historyRef}
        className={historyOpen ? "cp-history cp-history--open" : "cp-history"}
        aria-label="Copilot conversation history"
        role={historyOpen ? "dialog" : undefined}
        aria-modal={historyOpen ? true : undefined}
        hidden={!historyOpen}
        inert={!historyOpen ? true : undefined}
      >
        <div className="cp-history-head">
          <div>
            <small>Local workspace</small>
            <h3>History</h3>
          </div>
          <button type="button" className="cp-icon" aria-label="Close conversation history" onClick={closeHistory}>
            ×
          </button>
        </div>
        <button
          type="button"
          className="cp-new-conversation"
          disabled={busy}
          onClick={() => {
            void create();
            closeHistory();
          }}
        >
          {PLUS_ICON} New conversation
        </button>
        <HistorySearch query={query} onQuery={setQuery} onSearch={search} />
        <ul className="cp-history-list" aria-label="Saved conversations">
          {rows.map((conversation) => (
            <HistoryRow
              key={conversation.id}
              id={conversation.id}
              title={conversation.title}
              updatedAt={conversation.updatedAt}
              current={conversation.id === activeId}
              busy={busy}
              onOpen={openFromHistory}
              onRemove={removeFromHistory}
            />
          ))}
        </ul>
        {deferredList.length === 0 && <p className="cp-history-note">No matching local conversations.</p>}
        {deferredList.length > HISTORY_ROWS && (
          <p className="cp-history-note">Showing the {HISTORY_ROWS} most recent matches. Refine search to find older conversations.</p>
        )}
        {deferredList.length > 0 && (
          <button type="button" className="cp-delete-all" disabled={busy} onClick={() => void remove(null)}>
            Delete all local history
          </button>
        )}
      </aside>

      <div className="cp-main">
        <header className="cp-header">
          <span className="cp-mark" aria-hidden="true">
            C
          </span>
          <h2 className="cp-title">Copilot</h2>
          <span className="cp-matter" title={matterName || "Copilot"}>
            {matterName || "Copilot"}
          </span>
          <span className="cp-header-actions">
            <button
              type="button"
              className="cp-icon cp-icon--small"
              aria-label="Start new chat"
              title="Start new chat (Ctrl+Shift+N)"
              disabled={busy}
              onClick={() => {
                void create();
                closeHistory();
              }}
            >
              {PLUS_ICON}
            </button>
            <button
              type="button"
              className="cp-icon cp-icon--small"
              aria-label="Conversation history"
              aria-haspopup="dialog"
              aria-expanded={historyOpen}
              onClick={() => setHistoryOpen((open) => !open)}
            >
              {HISTORY_ICON}
            </button>
            <button type="button" className="cp-icon cp-close" aria-label="Close Copilot" onClick={onClose}>
              {CLOSE_ICON}
            </button>
          </span>
        </header>

        {error && (
          <div className="cp-error" role="alert">
            {error}
          </div>
        )}

        {shown.length === 0 ? (
          <div className="cp-empty">
            <span className="cp-empty-mark" aria-hidden="true">
              C
            </span>
            <h3>Ask Copilot</h3>
            <p>Research the matter, clarify an issue, or test a legal position.</p>
            <div className="cp-cards" role="group" aria-label="Suggested starting points" title="Suggested legal workflows">
              {CARDS.map(([title, line, prompt]) => (
                <button key={title} type="button" className="cp-card" onClick={() => window.dispatchEvent(new CustomEvent(FILL_PROMPT_EVENT, { detail: prompt }))}>
                  <strong>{title}</strong>
                  <span>{line}</span>
                </button>
              ))}
            </div>
          </div>
        ) : (
          <>
            {older > 0 && (
              <div className="cp-older">
                <span>{older} older items available.</span>
                <button type="button" onClick={loadOlder}>
                  Load {Math.min(WINDOW_STEP, older)} older items
                </button>
              </div>
            )}
            <div ref={transcript} className="cp-transcript" role="log" aria-label="Current Copilot transcript" aria-live="off" onScroll={onScroll}>
              {shown.map((item) =>
                item.type === "working" && deferredActive ? (
                  <WorkingCard key={item.id} conversation={deferredActive} />
                ) : (
                  <TranscriptMessage key={item.id} item={item} streaming={streamingId === item.id} />
                ),
              )}
            </div>
            <p className="cp-visually-hidden" role="status" aria-live="polite">
              {newest ? `New ${newest.type.replace(/_/g, " ")} item` : ""}
            </p>
          </>
        )}

        <form
          className="cp-composer"
          onSubmit={(event) => {
            event.preventDefault();
            void submitText();
          }}
        >
          <label className="cp-visually-hidden" htmlFor="cp-composer-input">
            Message Copilot
          </label>
          <textarea
            id="cp-composer-input"
            ref={composer}
            rows={1}
            value={text}
            placeholder="Ask Copilot about this matter..."
            disabled={composerDisabled}
            onChange={(event) => setText(event.target.value)}
            onKeyDown={onComposerKey}
          />
          {active?.canCancel ? (
            <button type="button" className="cp-send" aria-label="Stop generating answer" onClick={() => void stop()}>
              Stop
            </button>
          ) : (
            <button type="submit" className="cp-send" aria-label="Send message" disabled={composerDisabled || !text.trim()}>
              Send ↑
            </button>
          )}
        </form>
      </div>
    </aside>
  );
}
