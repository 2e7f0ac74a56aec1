// The one store that every view of the workstation shares. It follows one workspace at a time: a change of
// workspace resets it and advances its generation, and an answer that arrives for an older generation is dropped.
import { createStore } from "zustand/vanilla";
import { savedTheme } from "../theme";
import type { MatterHealth } from "../verification-engine";
import type { DocumentRecord, MatterRecord } from "./services";
import type { BillingEntry, ClientRecord, Invoice } from "./client-billing-repository";
import type { ChronologyEntry, Citation, Deadline } from "./timeline-repository";
import type { ResearchNote, WorkflowTask } from "./workflow-repository";

export interface MatterFile {
  id: string;
  name: string;
  path: string;
  currentVersionId: string | null;
  size: number | null;
  createdAt: string;
  extension: string;
}

export interface DraftVersion {
  id: string;
  title: string;
  content: string;
  versionNumber: number;
  metadata: Record<string, unknown>;
  updatedAt?: string;
  /** The saved version's artefact, word count, creation time, format and stored content hash. */
  artefactId?: string;
  wordCount?: number;
  savedAt?: string;
  contentFormat?: string;
  contentHash?: string;
  /** The draft's current version; the others are earlier ones or candidates still pending review. */
  current?: boolean;
}

/** The lists of a matter that its load reads; "work" is the research notes and workflow tasks. */
export type RecordList = "files" | "chronology" | "citations" | "deadlines" | "work";

/** The records of one matter that the store has loaded (each list empty until loaded). */
export interface MatterRecords {
  files: MatterFile[];
  chronology: ChronologyEntry[];
  citations: Citation[];
  deadlines: Deadline[];
  draftVersions: DraftVersion[];
  researchNotes: ResearchNote[];
  workflowTasks: WorkflowTask[];
  billingEntries: BillingEntry[];
  invoices: Invoice[];
  /** Why the last read of the billing lists failed, or null. */
  billingError: string | null;
  /** Why the last read of each other list failed; a list read again successfully has no entry. */
  listErrors: Partial<Record<RecordList, string>>;
  /** False until the first load of the matter's lists has settled. */
  loaded: boolean;
}

export interface AppSettings {
  theme: string;
  lawyerName: string;
  barEnrollment: string;
  defaultJurisdiction: string;
}

export interface UserProfile {
  email: string;
  user: { id: string; email?: string | null } | null;
  role: string;
}

export interface Toast {
  message: string;
  type: "success" | "error" | "info";
}

/** Where the text extraction of one document version stands, as this window has seen it. */
export type DocumentExtraction =
  | { stage: "queued" }
  | { stage: "extracting"; pagesDone: number; pageCount: number }
  | { stage: "done" }
  | { stage: "needsReview" };

export type LoadStatus = "idle" | "loading" | "ready" | "failed";

export interface MatterState {
  generation: number;
  workspacePath: string | null;
  workspaceId: string;
  workspaceRevision: number;
  status: LoadStatus;
  loadError: string | null;
  matters: MatterRecord[];
  /** The workspace's client directory. */
  clients: ClientRecord[];
  clientsStatus: LoadStatus;
  clientsError: string | null;
  activeMatterId: string;
  records: Record<string, MatterRecords>;
  userProfile: UserProfile;
  appSettings: AppSettings;
  isWorkspaceSyncing: boolean;
  matterHealth: MatterHealth | null;
  /** By document version id. */
  extraction: Record<string, DocumentExtraction>;
  /** The workspace holds a matter.json of the earlier edition whose matter is not imported. */
  legacyPending: boolean;
  toast: Toast | null;
}

export const DEFAULT_SETTINGS: AppSettings = { theme: "light", lawyerName: "", barEnrollment: "", defaultJurisdiction: "" };
/** The defaults with the theme the page started with, until the workspace's own settings say otherwise. */
export const startingSettings = (): AppSettings => ({ ...DEFAULT_SETTINGS, theme: savedTheme() });
export const EMPTY_RECORDS: MatterRecords = {
  files: [],
  chronology: [],
  citations: [],
  deadlines: [],
  draftVersions: [],
  researchNotes: [],
  workflowTasks: [],
  billingEntries: [],
  invoices: [],
  billingError: null,
  listErrors: {},
  loaded: false,
};

function initialState(generation: number, workspacePath: string | null, userProfile: UserProfile): MatterState {
  return {
    generation,
    workspacePath,
    workspaceId: "",
    workspaceRevision: 0,
    status: "idle",
    loadError: null,
    matters: [],
    clients: [],
    clientsStatus: "idle",
    clientsError: null,
    activeMatterId: "",
    records: {},
    userProfile,
    appSettings: startingSettings(),
    isWorkspaceSyncing: false,
    matterHealth: null,
    extraction: {},
    legacyPending: false,
    toast: null,
  };
}

const SIGNED_OUT: UserProfile = { email: "", user: null, role: "" };

export const matterStore = createStore<MatterState>(() => initialState(0, null, SIGNED_OUT));

/** Starts over for another workspace (or none) and answers the new generation. The notice on screen stays:
 * it tells the user what just happened, often the workspace change itself. */
export function resetMatterStore(workspacePath: string | null): number {
  const previous = matterStore.getState();
  const generation = previous.generation + 1;
  matterStore.setState({ ...initialState(generation, workspacePath, previous.userProfile), toast: previous.toast }, true);
  return generation;
}

/** Applies the change only while the store still follows the generation that asked for it. */
export function updateIfCurrent(generation: number, change: (state: MatterState) => Partial<MatterState>): boolean {
  if (matterStore.getState().generation !== generation) return false;
  matterStore.setState(change);
  return true;
}

/** Sets the matter's cached revision to the larger of the old and the new value. */
export function setMatterRevision(matterId: string, revision: number) {
  matterStore.setState((state) => {
    let changed = false;
    const matters = state.matters.map((matter) => {
      if (matter.id !== matterId || matter.revision >= revision) return matter;
      changed = true;
      return { ...matter, revision };
    });
    return changed ? { matters } : {};
  });
}

export function setUserProfile(userProfile: UserProfile) {
  matterStore.setState({ userProfile });
}

function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

export function fileOfDocument(document: DocumentRecord): MatterFile {
  return {
    id: document.id,
    name: document.name,
    path: "",
    currentVersionId: document.currentVersionId,
    size: null,
    createdAt: document.createdAt,
    extension: extensionOf(document.name),
  };
}

/**
 * Where a version's extraction stands by the workspace's record, for a version this window has not seen extracted
 * (after a restart): a finished extraction is done, one that found no usable text needs review; null otherwise.
 */
export function extractionOfRecord(state: string | null | undefined): DocumentExtraction | null {
  if (state === "complete" || state === "limited") return { stage: "done" };
  if (state === "needs_ocr" || state === "unsupported" || state === "failed") return { stage: "needsReview" };
  return null;
}

/** The matter whose id is active, else the first matter, else none. */
export function selectActiveMatter(state: MatterState): MatterRecord | null {
  return state.matters.find((matter) => matter.id === state.activeMatterId) ?? state.matters[0] ?? null;
}

export function recordsOf(state: MatterState, matterId: string | null | undefined): MatterRecords {
  return (matterId && state.records[matterId]) || EMPTY_RECORDS;
}
