// The copilot's face: the chat service, its conversation snapshots and stream, and the text functions it words
// and cleans answers with.
export { CopilotChatService, MAX_MESSAGE_CHARS, CONVERSATIONS_IN_MEMORY, DEFERRED_WRITE_MS, OPEN_DRAFT_EVENT } from "./chat-service";
export type { CopilotAnswer, CopilotChatServiceOptions, CopilotRun, CopilotRunHost, KeyCommandPort, LocalReply } from "./chat-service";
export { LatestValueStream } from "./latest-value-stream";
export {
  normalizeConversation,
  updateConversation,
  appendToLastTurn,
  replaceLastTurn,
  addProgressItem,
  deriveConversationTitle,
  contextBindingFingerprint,
  NEW_CONVERSATION_TITLE,
} from "./snapshots";
export { HISTORY_KEY_PREFIX, historyKey } from "./history-store";
export { isDraftRequest, isOptionQuestion, matchDraftOption, isRiskOverride, directDraftOption } from "./request-classification";
export {
  buildDraftingMatterSheet,
  buildDraftInstruction,
  formatDraftRecommendations,
  planSummaryText,
  cleanCopilotReply,
} from "./reply-texts";
export { looksLikeDraft, splitGeneratedDraft } from "./draft-extraction";
export type { GeneratedDraftParts } from "./draft-extraction";
export { separateTrailingNotes } from "./draft-notes";
export {
  cleanDraftText,
  trimToCourtHeader,
  stripInternalReferences,
  renumberFactParagraphs,
  normalizeAdvocateDesignation,
} from "./draft-cleanup";
export { extractCourtForum, normalizeDraftTitle, deriveDraftTitle } from "./draft-titles";
export { draftSummaryMessage } from "./draft-summary";
export type { DraftSummaryInput } from "./draft-summary";
export type * from "./types";
export { createCopilotAnswerPorts } from "./answer-ports";
export { copilotAgentEndpoint } from "./copilot-addresses";
export type { CopilotAnswerPorts } from "./answer-ports";
export { createCloudTurn, readServerSentEvents, buildTurnEnvelope } from "./cloud-turn";
export { createLocalAgent, isGreeting, OFFLINE_MESSAGE } from "./local-agent";
export { createKeyCommands, maskKeys } from "./key-commands";
export { readCrossProviderFallback, writeCrossProviderFallback, CROSS_PROVIDER_FALLBACK_LABEL } from "./preferences";
export { providerKeysSet, storeProviderKey, clearProviderKey } from "./provider-keys";
export {
  PineconeLegalRetriever,
  getStatuteRetriever,
  isHindiQuery,
  resolveStatuteRecord,
  formatAuthoritiesForPrompt,
  formatGroundingAccordion,
} from "./statute-retrieval";
export type { StatuteHit } from "./statute-retrieval";
export { buildCopilotSystemPrompt, neutralizeEvidenceTags, streamGeminiAnswer, streamNvidiaAnswer } from "./model-calls";
