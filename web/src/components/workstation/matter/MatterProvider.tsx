// The matter data layer's provider: it follows the workspace's services, resets the shared store for each
// workspace and offers the store and its commands to the views through the hooks below.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { useStore } from "zustand";
import type { DocumentReviewEntry } from "../../../lib/desktop-bridge";
import { createErrorReporter, type ErrorReporter } from "../../../lib/error-report";
import { documentQuery } from "../../../lib/search";
import { createApplicationAudit } from "../../../lib/application-audit";
import {
  activeWorkflowIdOf,
  createMatterController,
  createSettingsGraphService,
  matterStore,
  NO_CUSTODY,
  recordsOf,
  resetMatterStore,
  sanitizeDraftHtml,
  selectActiveMatter,
  setUserProfile,
  showToast,
  type ChronologyEntry,
  type Citation,
  type Deadline,
  type DraftingPort,
  type DraftVersion,
  type RecordOperations,
  type ResearchNote,
  type WorkflowTask,
  type ImportResult,
  type MatterChanges,
  type MatterController,
  type MatterFile,
  type MatterRecords,
  type MatterState,
  type SaveDraftResult,
  type SettingsGraphService,
  type Toast,
  type WorkstationServices,
} from "../../../lib/matter";
import { useAuth } from "../auth";
import { useWorkspace } from "../workspace";
import { NewMatterWizard, type WizardRequest } from "./NewMatterWizard";
import {
  buildRuntimeProjection,
  type ControlledDraftingServicesLike,
  type CopilotDiagnostic,
  type CopilotProjection,
  type CopilotServiceLike,
  type RuntimeProjection,
} from "./runtime-projection";
import type { MatterIntelligenceServicesLike } from "./matter-intelligence-facade";
import type { BillingEntry, ClientBillingOperations, ClientRecord, Invoice, ReviewOperations } from "../../../lib/matter";

export interface MatterSummary {
  id: string;
  name: string;
  category: string;
  type: string;
  clientId: string | null;
  clientName: string;
  court: string;
  caseNumber: string;
  status: string;
  updatedAt: string;
  revision: number;
}

export interface ActiveMatter {
  id: string;
  name: string;
  client: string;
  type: string;
  court: string;
  caseNumber: string;
  status: string;
  outcome: string;
  opposingCounsel: string;
  judgeNotes: string;
  createdAt: string;
  updatedAt: string;
  revision: number;
  files: MatterFile[];
  chronology: ChronologyEntry[];
  citations: Citation[];
  deadlines: Deadline[];
  draftVersions: DraftVersion[];
  researchNotes: ResearchNote[];
  pinnedResearch: ResearchNote[];
  workflowTasks: WorkflowTask[];
  /** The template in use, told from the task ids; null without tasks. */
  activeWorkflowId: string | null;
  /** The task marked active when the list was loaded, else the first task, else null. */
  activeTaskId: string | null;
  /** False while the store loads the matter's lists for the first time. */
  recordsLoaded: boolean;
  billingEntries: BillingEntry[];
  invoices: Invoice[];
  /** Why the last read of the billing lists failed, or null. */
  billingError: string | null;
  /** Why the last read of each of the matter's other lists failed. */
  listErrors: MatterRecords["listErrors"];
}

export interface DocumentsService {
  searchDocuments(query: string, options?: { limit?: number; exact?: boolean }): Promise<unknown[]>;
  searchMatterDocuments(matterId: string, query: string, options?: { limit?: number; signal?: AbortSignal }): Promise<unknown[]>;
  getDocumentPreview(documentVersionId: string): Promise<unknown>;
  tombstoneDocumentVersion(documentVersionId: string): Promise<void>;
  refreshDocuments(): Promise<void>;
  validateDocumentConsistency(): Promise<{ healthy: boolean; problems: string[] }>;
  getBackupSchedule(): Promise<unknown>;
  setBackupSchedule(enabled: boolean, intervalHours: number): Promise<unknown>;
  import(input: { matterId: string; sourcePath: string; expectedRevision?: number; displayName?: string }): Promise<unknown>;
  search(matterId: string, query: string, options?: { limit?: number; exact?: boolean }): Promise<unknown[]>;
  /** The active matter's document review entries. */
  listDocumentReviews(): Promise<DocumentReviewEntry[]>;
  /** Closes one entry of the active matter's queue, then reloads its documents; a failure is thrown. */
  resolveDocumentReview(documentVersionId: string, status: "resolved" | "dismissed"): Promise<void>;
}

export interface MatterCommands extends Omit<RecordOperations, "reloadWorkflow">, ClientBillingOperations, ReviewOperations {
  /** `clientId` links the new matter to that client once it exists. */
  createMatter(name?: string, metadata?: { clientId?: string; clientName?: string; category?: string; status?: string }): Promise<string | null>;
  switchMatter(matterId: string): Promise<void>;
  updateMatter(matterId: string, changes: MatterChanges): Promise<boolean>;
  syncWorkspace(): Promise<void>;
  importLegacyMatter(): Promise<void>;
  importDocuments(sourcePaths: string[]): Promise<ImportResult[]>;
  saveDraft(content: string, title: string, metadata: Record<string, unknown>): Promise<SaveDraftResult>;
  saveAppSetting(key: string, value: string): Promise<{ ok: boolean; error?: string }>;
}

export interface MatterValue extends MatterCommands {
  matters: MatterSummary[];
  clients: ClientRecord[];
  clientsStatus: MatterState["clientsStatus"];
  clientsError: string | null;
  activeMatter: ActiveMatter | null;
  activeMatterId: string;
  documents: DocumentsService;
  /** The runtime projection's copilot: every call bound to the active matter and the signed-in principal. */
  copilot: CopilotProjection | null;
  copilotDiagnostic: CopilotDiagnostic;
  listMatterDrafts(matterId: string, signal?: AbortSignal): Promise<DraftVersion[]>;
  listMatterResearch(matterId: string, signal?: AbortSignal): Promise<unknown[]>;
  showToast(message: string, type?: Toast["type"]): void;
  userProfile: MatterState["userProfile"];
  appSettings: MatterState["appSettings"];
  loadStatus: MatterState["status"];
  loadError: string | null;
  reload(): Promise<void>;
  sanitizeDraftHtml: typeof sanitizeDraftHtml;
}

export interface ServicePorts {
  applicationReporter: ErrorReporter;
  services: WorkstationServices | null;
  /** The case graph of a matter; null without an open workspace. */
  settingsGraph: SettingsGraphService | null;
}

const MatterContext = createContext<MatterValue | null>(null);
const CommandsContext = createContext<MatterCommands | null>(null);
const PortsContext = createContext<ServicePorts | null>(null);
const RuntimeContext = createContext<RuntimeProjection | null>(null);

function required<T>(value: T | null, name: string): T {
  if (!value) throw new Error(`${name} must be used within a <MatterProvider>`);
  return value;
}

export const useMatter = () => required(useContext(MatterContext), "useMatter");
export const useMatterCommands = () => required(useContext(CommandsContext), "useMatterCommands");
export const useServicePorts = () => required(useContext(PortsContext), "useServicePorts");
export const useRuntimeUI = () => required(useContext(RuntimeContext), "useRuntimeUI");
export function useNotifications() {
  required(useContext(PortsContext), "useNotifications");
  return { showToast };
}
export function useMatterProjection<T>(selector: (state: MatterState) => T): T {
  required(useContext(PortsContext), "useMatterProjection");
  return useStore(matterStore, selector);
}
export function useEphemeralUI() {
  return { toast: useMatterProjection((state) => state.toast) };
}

function useSignedInUser() {
  try {
    return useAuth().user;
  } catch {
    return null;
  }
}

const NOT_READY = Promise.resolve({ ok: false, error: "Not ready" });

const CLIENT_BILLING_COMMANDS = [
  "addClient", "updateClient", "deleteClient", "linkClientToMatter", "addBillingEntry", "removeBillingEntry",
  "updateBillingStatus", "addInvoice", "updateInvoiceStatus", "reloadClients", "loadBilling",
] as const satisfies readonly (keyof ClientBillingOperations)[];

/** The controller's client and billing operations, each answering "Not ready" before there is a controller. */
function clientBillingCommands(c: MatterController | null): ClientBillingOperations {
  const pick = (name: (typeof CLIENT_BILLING_COMMANDS)[number]) => [name, c ? c[name] : () => NOT_READY] as const;
  return Object.fromEntries(CLIENT_BILLING_COMMANDS.map(pick)) as unknown as ClientBillingOperations;
}

const abortable = (signal?: AbortSignal) => {
  if (signal?.aborted) throw new DOMException("Search cancelled", "AbortError");
};

export interface MatterProviderProps {
  workstationServices: WorkstationServices | null;
  drafting?: DraftingPort | null;
  copilotService?: CopilotServiceLike | null;
  copilotDiagnostic?: CopilotDiagnostic;
  matterIntelligenceServices?: MatterIntelligenceServicesLike | null;
  matterIntelligenceDisabledReason?: string | null;
  controlledDraftingServices?: ControlledDraftingServicesLike | null;
  controlledDraftingDisabledReason?: string | null;
  children?: ReactNode;
}

const NO_COPILOT: CopilotDiagnostic = { disabledReason: "not_configured", principalId: "", citationVerification: "" };

// The active matter at the moment of a call: the store's, else its first matter.
const activeMatterNow = () => {
  const state = matterStore.getState();
  return state.activeMatterId || state.matters[0]?.id || "";
};

export function MatterProvider({
  workstationServices,
  drafting = null,
  copilotService = null,
  copilotDiagnostic,
  matterIntelligenceServices = null,
  matterIntelligenceDisabledReason = "not_configured",
  controlledDraftingServices = null,
  controlledDraftingDisabledReason = null,
  children,
}: MatterProviderProps) {
  const workspace = useWorkspace();
  const user = useSignedInUser();
  const [controller, setController] = useState<MatterController | null>(null);
  const [wizard, setWizard] = useState<WizardRequest | null>(null);

  useEffect(() => {
    setUserProfile({ email: user?.email ?? "", user: user ? { id: user.id, email: user.email } : null, role: "" });
  }, [user]);

  const applicationReporter = useMemo(() => createErrorReporter({ audit: createApplicationAudit(), notify: (m, s) => showToast(m, s === "warning" ? "info" : s) }), []);

  useEffect(() => {
    const generation = resetMatterStore(workstationServices?.workspacePath ?? null);
    const made = createMatterController(workstationServices, { generation, drafting, reporter: applicationReporter });
    setController(made);
    setWizard(null);
    void made.load();
    return () => made.dispose();
  }, [workstationServices, drafting, applicationReporter]);

  const state = useStore(matterStore);
  const principalId = user?.id ?? "";
  const runtime = useMemo(
    () =>
      buildRuntimeProjection({
        copilotService,
        copilotDiagnostic: copilotDiagnostic ?? null,
        controlledDraftingServices,
        controlledDraftingDisabledReason,
        matterIntelligenceServices,
        matterIntelligenceDisabledReason,
        principalId,
        activeMatterId: activeMatterNow,
      }),
    [
      copilotService,
      copilotDiagnostic,
      controlledDraftingServices,
      controlledDraftingDisabledReason,
      matterIntelligenceServices,
      matterIntelligenceDisabledReason,
      principalId,
    ],
  );

  const createMatter = useCallback<MatterCommands["createMatter"]>(
    async (name = "", metadata = {}) => {
      if (!controller) return null;
      if (workspace.isDesktopMode && workspace.workspacePath) {
        setWizard({ name, ...metadata });
        return null;
      }
      return controller.createMatterNow({ name: name || "Untitled Matter", ...metadata });
    },
    [controller, workspace.isDesktopMode, workspace.workspacePath],
  );

  const commands = useMemo<MatterCommands>(() => {
    const c = controller;
    return {
      createMatter,
      switchMatter: (id) => c?.switchMatter(id) ?? Promise.resolve(),
      updateMatter: (id, changes) => c?.updateMatter(id, changes) ?? Promise.resolve(false),
      syncWorkspace: () => c?.syncWorkspace(workspace.fileTree) ?? Promise.resolve(),
      importLegacyMatter: () => c?.importLegacyMatter() ?? Promise.resolve(),
      importDocuments: (paths) =>
        c?.importDocuments(paths) ?? Promise.resolve(paths.map((sourcePath) => ({ sourcePath, ok: false, duplicate: false, error: NO_CUSTODY }))),
      saveDraft: (content, title, metadata) => c?.saveDraft(content, title, metadata) ?? Promise.resolve({ ok: false, error: "Not ready" }),
      saveAppSetting: (key, value) => c?.saveAppSetting(key, value) ?? Promise.resolve({ ok: false, error: "Not ready" }),
      addChronologyEntry: (input) => c?.addChronologyEntry(input) ?? NOT_READY,
      updateChronologyEntry: (id, changes) => c?.updateChronologyEntry(id, changes) ?? NOT_READY,
      removeChronologyEntry: (id) => c?.removeChronologyEntry(id) ?? NOT_READY,
      addCitation: (input) => c?.addCitation(input) ?? NOT_READY,
      removeCitation: (id) => c?.removeCitation(id) ?? NOT_READY,
      addDeadline: (input) => c?.addDeadline(input) ?? NOT_READY,
      updateDeadline: (ref, changes) => c?.updateDeadline(ref, changes) ?? NOT_READY,
      removeDeadline: (ref) => c?.removeDeadline(ref) ?? NOT_READY,
      selectWorkflowTemplate: (id) => c?.selectWorkflowTemplate(id) ?? NOT_READY,
      toggleTaskStatus: (id, status) => c?.toggleTaskStatus(id, status) ?? NOT_READY,
      setActiveTask: (id) => c?.setActiveTask(id) ?? NOT_READY,
      ...clientBillingCommands(c),
      loadVersionReviews: (version) => c?.loadVersionReviews(version) ?? Promise.resolve([]),
      submitReview: (version, findings, note) => c?.submitReview(version, findings, note) ?? NOT_READY,
      decideReview: (version, review, status, note) => c?.decideReview(version, review, status, note) ?? NOT_READY,
      addPinnedResearch: (input) => c?.addPinnedResearch(input) ?? NOT_READY,
      removePinnedResearch: (id) => c?.removePinnedResearch(id) ?? NOT_READY,
    };
  }, [controller, createMatter, workspace.fileTree]);

  const active = selectActiveMatter(state);
  const activeRecords = recordsOf(state, active?.id);

  const documents = useMemo<DocumentsService>(() => {
    const s = workstationServices;
    const needServices = () => {
      if (!s?.secureCustody) throw new Error(NO_CUSTODY);
      return s;
    };
    const activeId = () => selectActiveMatter(matterStore.getState())?.id ?? null;
    const namesOf = (matterId: string) => new Map(recordsOf(matterStore.getState(), matterId).files.map((f) => [f.id, f.name]));
    return {
      // Text in double quotes is searched as that exact phrase, here and in the palette.
      async searchDocuments(text, options) {
        const matterId = activeId();
        if (!matterId) return [];
        const names = namesOf(matterId);
        const { query, exact } = documentQuery(text);
        const hits = await needServices().documents.search(matterId, query, { exact, ...options });
        return hits.map((hit) => ({ ...hit, documentName: names.get(hit.documentId) ?? "Unknown document" }));
      },
      async searchMatterDocuments(matterId, text, options = {}) {
        abortable(options.signal);
        if (!matterStore.getState().matters.some((m) => m.id === matterId)) return [];
        const { query, exact } = documentQuery(text);
        const hits = await needServices().documents.search(matterId, query, { limit: options.limit, exact });
        abortable(options.signal);
        const names = namesOf(matterId);
        return hits.map((hit) => ({ ...hit, matterId, documentName: (hit as { documentName?: string }).documentName ?? names.get(hit.documentId) ?? "Document" }));
      },
      getDocumentPreview: (id) => needServices().documents.getPreview(id),
      async tombstoneDocumentVersion(id) {
        const matterId = activeId();
        if (!matterId) throw new Error("Select a matter first");
        await needServices().documents.tombstone(matterId, id);
        await commands.switchMatter(matterId);
      },
      async refreshDocuments() {
        const matterId = activeId();
        if (matterId) await commands.switchMatter(matterId);
      },
      validateDocumentConsistency: () => needServices().documents.validateConsistency(),
      getBackupSchedule: () => needServices().documents.getBackupSchedule(),
      setBackupSchedule: (enabled, hours) => needServices().documents.setBackupSchedule(enabled, hours),
      import: (input) => needServices().documents.import(input),
      search: (matterId, query, options) => needServices().documents.search(matterId, query, options),
      async listDocumentReviews() {
        const matterId = activeId();
        return matterId ? needServices().documents.listReviews(matterId) : [];
      },
      async resolveDocumentReview(documentVersionId, status) {
        const matterId = activeId();
        if (!matterId) throw new Error("Select a matter first");
        await needServices().documents.resolveReview(matterId, documentVersionId, status);
        await commands.switchMatter(matterId);
      },
    };
  }, [workstationServices, commands]);

  const value = useMemo<MatterValue>(
    () => ({
      ...commands,
      matters: state.matters.map((m) => ({
        id: m.id,
        name: m.name,
        category: m.category,
        type: m.category,
        clientId: m.clientId,
        clientName: m.clientName,
        court: m.court,
        caseNumber: m.caseNumber,
        status: m.status,
        updatedAt: m.updatedAt,
        revision: m.revision,
      })),
      activeMatter: active
        ? {
            id: active.id,
            name: active.name || "Untitled Matter",
            client: active.clientName,
            type: active.category,
            court: active.court,
            caseNumber: active.caseNumber,
            status: active.status,
            outcome: active.outcome,
            opposingCounsel: active.opposingCounsel,
            judgeNotes: active.judgeNotes,
            createdAt: active.createdAt,
            updatedAt: active.updatedAt,
            revision: active.revision,
            files: activeRecords.files,
            chronology: activeRecords.chronology,
            citations: activeRecords.citations,
            deadlines: activeRecords.deadlines,
            draftVersions: activeRecords.draftVersions,
            researchNotes: activeRecords.researchNotes,
            pinnedResearch: activeRecords.researchNotes,
            workflowTasks: activeRecords.workflowTasks,
            activeWorkflowId: activeWorkflowIdOf(activeRecords.workflowTasks),
            activeTaskId: (activeRecords.workflowTasks.find((t) => t.isActive) ?? activeRecords.workflowTasks[0])?.id ?? null,
            recordsLoaded: activeRecords.loaded,
            billingEntries: activeRecords.billingEntries,
            invoices: activeRecords.invoices,
            billingError: activeRecords.billingError,
            listErrors: activeRecords.listErrors,
          }
        : null,
      activeMatterId: active?.id ?? "",
      clients: state.clients,
      clientsStatus: state.clientsStatus,
      clientsError: state.clientsError,
      documents,
      copilot: runtime.copilot,
      copilotDiagnostic: copilotDiagnostic ?? NO_COPILOT,
      async listMatterDrafts(matterId, signal) {
        abortable(signal);
        return controller ? controller.listMatterDrafts(matterId, signal) : recordsOf(matterStore.getState(), matterId).draftVersions;
      },
      async listMatterResearch(_matterId, signal) {
        abortable(signal);
        return [];
      },
      showToast,
      userProfile: state.userProfile,
      appSettings: state.appSettings,
      loadStatus: state.status,
      loadError: state.loadError,
      reload: () => controller?.load() ?? Promise.resolve(),
      sanitizeDraftHtml,
    }),
    [commands, state, active, activeRecords, documents, copilotDiagnostic, controller, runtime],
  );

  const ports = useMemo<ServicePorts>(
    () => ({ applicationReporter, services: workstationServices, settingsGraph: workstationServices && createSettingsGraphService(workstationServices) }),
    [applicationReporter, workstationServices],
  );

  return (
    <PortsContext.Provider value={ports}>
      <RuntimeContext.Provider value={runtime}>
      <CommandsContext.Provider value={commands}>
        <MatterContext.Provider value={value}>
          {children}
          {wizard && controller && (
            <NewMatterWizard
              request={wizard}
              files={workspace.fileTree.filter((entry) => !entry.is_dir)}
              onCancel={() => setWizard(null)}
              onCreate={async (input, paths) => {
                setWizard(null);
                await controller.createMatterNow(input, paths);
              }}
            />
          )}
        </MatterContext.Provider>
      </CommandsContext.Provider>
      </RuntimeContext.Provider>
    </PortsContext.Provider>
  );
}
