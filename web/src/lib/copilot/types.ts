// The copilot's conversation model: every value handed to a view is a frozen snapshot, and every change makes a new
// one (snapshots.ts).

export type CopilotRole = "user" | "copilot";
export type CopilotStatus = "ready" | "cloud_running" | "completed";

export interface CopilotTurn {
  readonly id: string;
  readonly role: CopilotRole;
  readonly content: string;
}

/** One step of the answer being produced, as the view lists it. */
export interface CopilotProgressItem {
  readonly key: string;
  readonly label: string;
  readonly details: readonly string[];
  readonly at: string;
}

export interface CopilotUsage {
  readonly tokens: number | null;
  readonly cost: null;
  readonly disclosure: string;
}

export type DraftReadiness = "ready" | "needs_information" | "not_recommended";

/** One ranked document option of a document plan. */
export interface DraftRecommendation {
  readonly id: string;
  readonly rank: number;
  readonly title: string;
  readonly documentType: string;
  readonly readiness: DraftReadiness | string;
  readonly reason: string;
  readonly missingInformation: readonly string[];
}

/** The draft an answer produced; the detail of the window event "ombra-open-generated-draft". */
export interface DraftCandidate {
  readonly artifactId: string;
  readonly title: string;
  readonly documentType: string;
  readonly content: string;
  readonly qualityStatus: string;
  readonly qualityFindings: readonly unknown[];
}

/** One document chosen as the conversation's context. */
export interface CopilotContextSelection {
  readonly documentId: string;
  readonly documentVersionId: string;
  readonly documentName: string;
  readonly versionNumber: number;
  readonly pageCount: number;
  readonly sourceHash?: string;
}

/** A document the copilot may read, as `listContextDocuments` answers it. */
export interface CopilotContextDocument extends CopilotContextSelection {
  readonly usable: boolean;
  readonly statusLabel: string;
}

/** One loaded document excerpt. */
export interface CopilotExcerpt {
  readonly id: string;
  readonly documentId: string;
  readonly title: string;
  readonly text: string;
  readonly selected: boolean;
  readonly truncated: boolean;
}

export interface DraftContext {
  readonly documentVersionIds: readonly string[];
  readonly excerpts: readonly CopilotExcerpt[];
  /** The fingerprint of the documents the excerpts were loaded for (`contextBindingFingerprint`). */
  readonly binding: string;
}

export interface DraftOptions {
  readonly contextDigest: string;
  readonly options: readonly DraftRecommendation[];
}

export interface CopilotConversation {
  readonly id: string;
  readonly matterId: string;
  readonly title: string;
  readonly updatedAt: string;
  readonly turns: readonly CopilotTurn[];
  readonly status: CopilotStatus;
  readonly stage: string;
  readonly canCancel: boolean;
  readonly canRecover: boolean;
  readonly canRetry: boolean;
  readonly canPause: boolean;
  readonly canResume: boolean;
  readonly progress: readonly unknown[];
  readonly timeline: readonly unknown[];
  readonly progressPresentation: readonly CopilotProgressItem[];
  readonly usage: CopilotUsage;
  readonly contextSelections: readonly unknown[];
  /** True when the selections were chosen with `setContext`, so later messages keep to them. */
  readonly contextChosen?: boolean;
  readonly draftContext?: DraftContext;
  readonly sources?: readonly unknown[];
  readonly draftOptions?: DraftOptions | null;
  readonly selectedDraftOption?: DraftRecommendation | null;
  readonly pendingDraftOption?: DraftRecommendation | null;
  readonly pendingDraftDetails?: string;
  readonly draftCandidate?: DraftCandidate | null;
  readonly draftQuality?: Readonly<Record<string, unknown>>;
}

/** The fields a snapshot is made from; `normalizeConversation` fills the rest. */
export type ConversationFields = Partial<Omit<CopilotConversation, "id" | "matterId">> & {
  id: string;
  matterId: string;
};

/** A document of the matter that the copilot may read (the excerpt provider's `listEligible`). */
export interface EligibleDocument {
  documentId: string;
  documentVersionId: string;
  name: string;
  pageCount?: number | null;
  sourceHash?: string | null;
  usable?: boolean;
  extractionState?: string;
  statusLabel?: string;
}

/** Where the copilot reads a matter's documents from. */
export interface CopilotContextProvider {
  listEligible(matterId: string): Promise<EligibleDocument[]>;
  loadExcerpts(matterId: string, documentVersionIds: readonly string[]): Promise<CopilotExcerpt[]>;
}

export type RequestedMode = "standard" | "document_planning" | "drafting";

/** What the flow that began a run asks of its answer. */
export interface CopilotRunOptions {
  excerpts: readonly CopilotExcerpt[];
  requestedMode: RequestedMode;
  operation?: "recommend" | "create";
  documentType?: string;
  draftingMatterSheet?: Record<string, string>;
  rawUserText?: string;
}
