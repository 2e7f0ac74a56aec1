// The local copilot: when the cloud turn fails (or nobody is signed in), the question is grounded in statutes
// from the statute index and answered by a hosted model, Gemini first, then NVIDIA, streamed into the
// conversation in batches; with no model reachable, or with the user's switch for own keys off, the fixed
// offline message. It changes the conversation only through the chat service.
import type { CopilotRun, CopilotRunHost } from "./chat-service";
import type { LocalAnswer } from "./cloud-turn";
import { deliverDraft } from "./cloud-turn";
import { looksLikeDraft } from "./draft-extraction";
import { streamGeminiAnswer, streamNvidiaAnswer, type ModelCallInput, type ModelTurn } from "./model-calls";
import { CROSS_PROVIDER_FALLBACK_LABEL } from "./preferences";
import { addProgressItem, appendToLastTurn, replaceLastTurn, updateConversation } from "./snapshots";
import {
  formatAuthoritiesForPrompt,
  formatGroundingAccordion,
  type PineconeLegalRetriever,
  type ProviderKeyFlags,
  type StatuteHit,
} from "./statute-retrieval";
import type { CopilotConversation, CopilotExcerpt } from "./types";
import { failureText } from "../reason-texts";

export const AGENT_START_MS = 100;
export const REVIEW_STEP_MS = 150;
export const HISTORY_TURNS = 16;
export const FLUSH_MS = 40;
export const FLUSH_CHARS = 64;
export const DEFAULT_GEMINI_MODEL = "gemini-3.1-flash-lite";
export const DEFAULT_NVIDIA_MODEL = "nvidia/nemotron-3-super-120b-a12b";

export const OFFLINE_MESSAGE = [
  "### ⚠️ Copilot Service Offline",
  "",
  "Could not connect to the cloud Copilot runtime service and no direct AI provider key is configured.",
  "",
  "**To connect Copilot:**",
  "- Ensure your cloud runtime connection is active.",
  "- Or configure an AI key directly in this chat:",
  "  - **Google Gemini**: Type `set gemini key AIza...`",
  "  - **NVIDIA NIM**: Type `set nvidia key nvapi-...`",
  "  - **Pinecone Vector Store**: Type `set pinecone key pcsk_...`",
].join("\n");

/** The offline message when the user keeps own-key answers off: the reason, and the switch that allows them. */
export function ownKeysOffMessage(reason: string): string {
  return [
    "### ⚠️ Copilot Service Offline",
    "",
    `Could not connect to the cloud Copilot runtime service. ${failureText(reason, "ombra_ai_failed")}`,
    "",
    `Turn on "${CROSS_PROVIDER_FALLBACK_LABEL}" in the settings to answer with your own Gemini or NVIDIA key instead.`,
  ].join("\n");
}

export interface LocalAgentOptions {
  keys: () => Promise<ProviderKeyFlags>;
  retriever: Pick<PineconeLegalRetriever, "retrieve"> | null;
  geminiBase: string;
  nvidiaBase: string;
  geminiModel?: string;
  nvidiaModel?: string;
  allowCrossProviderFallback: () => boolean;
  sleep?: (milliseconds: number) => Promise<void>;
  clock?: () => number;
  gemini?: (input: ModelCallInput) => Promise<void>;
  nvidia?: (input: ModelCallInput) => Promise<void>;
}

const GREETING = /^(hi|hello|hey|greetings|namaste|help|who\s+are\s+you|good)[\s!.?]*$/;

export function isGreeting(question: string): boolean {
  const trimmed = question.trim();
  return trimmed.length < 5 || GREETING.test(trimmed.toLowerCase());
}

const defaultSleep = (milliseconds: number) => new Promise<void>((resolve) => setTimeout(resolve, milliseconds));

export function createLocalAgent(options: LocalAgentOptions): LocalAnswer {
  const sleep = options.sleep ?? defaultSleep;
  const clock = options.clock ?? (() => Date.now());
  const gemini = options.gemini ?? streamGeminiAnswer;
  const nvidia = options.nvidia ?? streamNvidiaAnswer;

  return async function runLocalCopilotAgent(host: CopilotRunHost, run: CopilotRun, cloudFailure: string): Promise<void> {
    const { conversation, signal, stream, runId } = run;
    const current = () => host.isCurrentRun(conversation.id, runId) && !signal.aborted;
    let copy = conversation;
    const push = (next: CopilotConversation, immediate = true) => {
      copy = next;
      stream.push(host.replace(next, immediate));
    };
    const settle = (text: string, stage: string, usage = copy.usage) =>
      push(
        updateConversation(replaceLastTurn(copy, text), {
          status: "completed",
          stage,
          canCancel: false,
          progressPresentation: [],
          updatedAt: host.now(),
          usage,
        }),
      );

    try {
      const question = (conversation.turns[conversation.turns.length - 2]?.content ?? "").trim();
      let excerpts: readonly CopilotExcerpt[] = conversation.draftContext?.excerpts?.length
        ? conversation.draftContext.excerpts
        : run.options.excerpts;
      if (!excerpts.length && host.contextProvider) {
        excerpts = await host.loadUsableExcerpts(run.matterId, "Failed to auto-load excerpts in simulateLocalAgentRun:");
      }
      const history: ModelTurn[] = conversation.turns.slice(0, -2).slice(-HISTORY_TURNS);
      const drafting = run.options.requestedMode === "drafting" || Boolean(conversation.selectedDraftOption);

      await sleep(AGENT_START_MS);
      if (!current()) return;
      if (!options.allowCrossProviderFallback()) {
        settle(ownKeysOffMessage(cloudFailure), "Connection Required");
        return;
      }
      const keys = await options.keys().catch((): ProviderKeyFlags => ({ gemini: false, nvidia: false, pinecone: false }));
      if (!current()) return;

      let hits: StatuteHit[] = [];
      let provisions = "";
      if (keys.pinecone && (keys.gemini || keys.nvidia) && !isGreeting(question) && options.retriever) {
        push(addProgressItem(copy, { step: "Searching the database", detail: "Searching the database" }, host.now()));
        try {
          hits = await options.retriever.retrieve(question, { signal });
          if (hits.length) {
            provisions = formatAuthoritiesForPrompt(hits);
            push(addProgressItem(copy, { step: "Cross-referencing authorities", detail: "Grounded against relevant legal authorities" }, host.now()));
          }
        } catch (error) {
          console.warn("[Copilot] Legal database retrieval skipped/degraded:", error);
          hits = [];
        }
        if (!current()) return;
      }

      const providers: Array<[boolean, (input: ModelCallInput) => Promise<void>, string, string, string, string]> = [
        [keys.gemini, gemini, options.geminiBase, options.geminiModel ?? DEFAULT_GEMINI_MODEL, "Google Gemini", "Gemini API call failed, attempting fallback:"],
        [keys.nvidia, nvidia, options.nvidiaBase, options.nvidiaModel ?? DEFAULT_NVIDIA_MODEL, "NVIDIA NIM", "NVIDIA NIM API call failed, continuing to local legal synthesis:"],
      ];
      for (const [hasKey, call, base, model, provider, failureLog] of providers) {
        if (!hasKey) continue;
        push(addProgressItem(copy, { step: "Synthesizing response", detail: "Analyzing legal context" }, host.now()));
        if (excerpts.length) {
          await sleep(REVIEW_STEP_MS);
          if (!current()) return;
          const titles = excerpts.slice(0, 3).map((excerpt) => excerpt.title || "case file").join(", ");
          push(addProgressItem(copy, { step: "Reviewing matter documents", detail: `Examining ${excerpts.length} matter document(s): ${titles}` }, host.now()));
        }
        // A provider that failed after part of its answer was shown is cleared before the next one answers.
        const before = copy;
        let buffer = "";
        let pieces = 0;
        let lastFlush = -Infinity;
        const flush = () => {
          if (!buffer) return;
          push(appendToLastTurn(copy, buffer), false);
          buffer = "";
          lastFlush = clock();
        };
        try {
          await call({
            base,
            model,
            userText: question,
            excerpts,
            statutoryAuthoritiesBlock: provisions,
            history,
            signal,
            fetchImpl: (input, init) => host.fetchRequest(input, init),
            credential: () => host.credential(),
            onChunk: (piece) => {
              if (!current()) return;
              pieces += 1;
              buffer += piece;
              if (clock() - lastFlush >= FLUSH_MS || buffer.length >= FLUSH_CHARS || /[\r\n]/.test(piece)) flush();
            },
          });
          if (!current()) return;
          flush();
          if (pieces > 0) {
            finish(hits, drafting, `${provider} (${model})`);
            return;
          }
        } catch (error) {
          if (!current()) return;
          console.warn(failureLog, error);
          if (pieces > 0) push(before);
        }
      }
      if (!current()) return;
      push(
        updateConversation(replaceLastTurn(copy, OFFLINE_MESSAGE), {
          status: "completed",
          stage: "Connection Required",
          canCancel: false,
          progressPresentation: [],
          updatedAt: host.now(),
        }),
      );
    } catch (error) {
      console.error("Copilot local answer failed:", error);
    }

    function finish(hits: StatuteHit[], drafting: boolean, provider: string) {
      let next = copy;
      if (drafting) {
        // No quality check ran on a local draft: it is delivered as unchecked.
        next = deliverDraft(
          host,
          updateConversation(next, { draftCandidate: null }),
          { text: copy.turns[copy.turns.length - 1]?.content ?? "", qualityStatus: "UNCHECKED" },
          "Court Pleading / Application",
        );
        next = updateConversation(next, { selectedDraftOption: null });
      } else if (hits.length) {
        const last = next.turns[next.turns.length - 1]?.content ?? "";
        if (!last.includes("cp-grounding-details") && !looksLikeDraft(last)) {
          next = replaceLastTurn(next, `${formatGroundingAccordion(hits)}\n\n${last}`);
        }
      }
      const provisions = hits.map((hit) => hit.sectionLabel || hit.id).join(", ");
      push(
        updateConversation(next, {
          status: "completed",
          stage: "Completed",
          canCancel: false,
          progressPresentation: [],
          updatedAt: host.now(),
          usage: {
            tokens: null,
            cost: null,
            disclosure: `Answered on this workstation by ${provider} with your own key${provisions ? `, grounded in ${provisions}` : ""}.`,
          },
        }),
      );
    }
  };
}
