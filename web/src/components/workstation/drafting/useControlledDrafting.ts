// The controlled drafting panel's controller: the run of the active matter from authorization to a saved
// candidate, resumed from the host's run outbox when the panel opens, and the working-copy check before a proposed
// clause or redline is accepted. Every operation is the projection's; an answer for a matter no longer active is
// dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { applyRedline, insertClause, workingCopyUnmodified, type EditContext, type Redline } from "../../../lib/controlled-drafting/edits";
import { sanitizeDraftHtml } from "../../../lib/drafting/sanitize";
import type { DraftVersion } from "../../../lib/matter";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
type Op = (...args: any[]) => Promise<any>; // eslint-disable-line @typescript-eslint/no-explicit-any

/** The controlled drafting operations as the runtime projection hands them over. */
export interface DraftingProjection {
  config: { providerClass?: unknown; orgPolicyDigest?: unknown } | null;
  prepare: Op;
  recover: Op;
  submit: Op;
  resume: Op;
  progress: Op;
  reconcile: Op;
  cancel: Op;
  download: Op;
  accept: Op;
  acknowledge: Op;
  runtimeApprovals: { listApprovals: Op; decideApproval: Op } | null;
}

export const WORKING_COPY_CHANGED = "Working copy changed. Load the exact proposal base version before accepting edits.";
export const PROPOSAL_SAVED = "Controlled proposal saved as a non-current candidate pending independent review";
export const BUSY_STATES = ["authorizing", "submitting", "admission_pending", "admitted", "staging", "submitted", "cloud_running", "awaiting_approval"];

export interface DraftingHost {
  matter: { id: string; revision: number; documentVersionIds: string[]; documentNames?: Readonly<Record<string, string>> } | null;
  /** Newest first. */
  versions: DraftVersion[];
  loadedVersion: DraftVersion | null;
  user: { id?: string | null } | null;
  workingHtml(): string;
  setWorkingHtml(html: string): void;
  loadVersion(version: DraftVersion): void;
  clearLoadedVersion(): void;
  refreshDrafts(): Promise<unknown>;
  notify(message: string, type: "success" | "info" | "error"): void;
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The names of the documents a refusal says have no signed egress policy ("Document" for one of no name). */
function unpoliciedNames(failure: unknown, names: Readonly<Record<string, string>> | undefined): string[] {
  const ids = (failure as { documentVersionIds?: unknown } | null)?.documentVersionIds;
  if (!Array.isArray(ids)) return [];
  return ids.map((id) => (typeof id === "string" && names?.[id]) || "Document");
}

export function useControlledDrafting(drafting: DraftingProjection | null, disabledReason: string | null, host: DraftingHost) {
  const [status, setStatus] = useState("idle");
  const [prepared, setPrepared] = useState<Json | null>(null);
  const [record, setRecord] = useState<Json | null>(null);
  const [result, setResult] = useState<Json | null>(null);
  const [capability, setCapability] = useState<Json | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The names of the documents a refused preparation found without a signed egress policy.
  const [unpolicied, setUnpolicied] = useState<string[]>([]);
  const [baseLoadRequired, setBaseLoadRequired] = useState<DraftVersion | null>(null);
  // The run as last answered: every step starts from it, never from the record of an older render.
  const recordRef = useRef<Json | null>(null);
  const [working, setWorking] = useState(false);
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  const pending = useRef(0);
  const latest = useRef(host);
  latest.current = host;
  const matterId = host.matter?.id ?? "";
  const current = useRef(matterId);
  current.current = matterId;
  const enabled = drafting !== null && drafting.config !== null;
  const reason = drafting === null ? (disabledReason === "drafting_policy_unconfigured" ? disabledReason : "runtime_unavailable") : drafting.config ? null : "drafting_policy_unconfigured";
  const busy = BUSY_STATES.includes(status);
  const options = useCallback(
    () => ({ protocolVersion: 1, providerClass: drafting?.config?.providerClass, orgPolicyDigest: drafting?.config?.orgPolicyDigest, payload: {} }),
    [drafting],
  );

  const showRecord = (next: Json) => {
    recordRef.current = next;
    setRecord(next);
  };

  /**
   * One step of the run at a time. Two steps at once (a second press while a poll still answers on a slow machine)
   * would both write the run from the same revision, and the host refuses the later one; so a press while a step
   * runs does nothing (its button is disabled meanwhile), and the recovery on open waits for the step before it.
   */
  const serially = <T,>(work: () => Promise<T>, wait = false): Promise<T | undefined> => {
    if (pending.current > 0 && !wait) return Promise.resolve(undefined);
    pending.current += 1;
    setWorking(true);
    const step = queue.current.then(work).finally(() => {
      pending.current -= 1;
      if (pending.current === 0) setWorking(false);
    });
    queue.current = step.catch(() => undefined);
    return step;
  };

  // Resuming on open, and again whenever the matter or the services change.
  useEffect(() => {
    if (!drafting || !drafting.config || !matterId) return;
    let live = true;
    const mine = () => live && current.current === matterId;
    void serially(async () => {
      try {
        const found = await drafting.recover(matterId);
        if (!found || !mine()) return;
        setPrepared(found);
        showRecord(found.record);
        setStatus(found.record.state);
        const resumed = await drafting.resume(found, options());
        if (!mine()) return;
        showRecord(resumed);
        setStatus(resumed.state);
      } catch (failure) {
        if (!mine()) return;
        setStatus("reconciliation_required");
        setError(message(failure));
      }
    }, true);
    return () => {
      live = false;
    };
  }, [drafting, matterId, options]);

  /**
   * Runs an operation after any other and applies its answer while the matter is still the one it ran for; its
   * failure is shown in the panel's error line.
   */
  const run = <T,>(work: () => Promise<T>, apply: (answer: T) => void): Promise<T | undefined> =>
    serially(async () => {
      const at = current.current;
      try {
        setError(null);
        const answer = await work();
        if (current.current !== at) return undefined;
        apply(answer);
        return answer;
      } catch (failure) {
        if (current.current === at) setError(message(failure));
        return undefined;
      }
    });

  const launch = (input: { instructions: string; taskType: string; documentType: string }) => serially(() => launchRun(input));

  const launchRun = async (input: { instructions: string; taskType: string; documentType: string }) => {
    const h = latest.current;
    // The version in the editor, else the draft's current one: a newer candidate still pending review is no base.
    const base = h.loadedVersion ?? h.versions.find((v) => v.current) ?? h.versions[0] ?? null;
    if (!drafting || !drafting.config || !h.matter || !base) {
      setStatus("error");
      setError("controlled_drafting_configuration_unavailable");
      return;
    }
    setStatus("authorizing");
    setError(null);
    setUnpolicied([]);
    try {
      const made = await drafting.prepare({
        activeMatter: { id: h.matter.id, revision: h.matter.revision },
        baseVersion: { id: base.id, artefactId: base.artefactId, versionNumber: base.versionNumber, contentHash: base.contentHash ?? "", content: base.content },
        user: h.user,
        instructions: input.instructions,
        taskType: input.taskType,
        documentType: input.documentType,
        documentVersionIds: h.matter.documentVersionIds,
      });
      setPrepared(made);
      showRecord(made.record);
      setStatus("submitting");
      const submitted = await drafting.submit(made, options());
      showRecord(submitted);
      setStatus(submitted.state);
    } catch (failure) {
      setStatus("error");
      setError(message(failure));
      setUnpolicied(unpoliciedNames(failure, h.matter.documentNames));
    }
  };

  const follow = (next: Json) => {
    showRecord(next);
    setStatus(next.state);
  };

  const refresh = () =>
    run(async () => {
      const shown = recordRef.current!;
      const next = shown.state === "reconciliation_required" ? await drafting!.reconcile(shown) : await drafting!.progress(shown);
      return next.state === "reconciliation_required" ? drafting!.reconcile(next) : next;
    }, follow);

  const download = () =>
    run(
      () => drafting!.download(recordRef.current, prepared!.task),
      (answer) => {
        showRecord(answer.record);
        setResult(answer.result);
        setCapability(answer.capability);
        setStatus("verified");
      },
    );

  const accept = () =>
    run(
      async () => {
        const h = latest.current;
        await drafting!.accept({ matterId: h.matter!.id, matterRevision: h.matter!.revision }, capability);
        return drafting!.acknowledge(capability!.record);
      },
      (acknowledged) => {
        showRecord(acknowledged);
        setStatus("pending_review");
        void latest.current.refreshDrafts();
        latest.current.clearLoadedVersion();
        latest.current.notify(PROPOSAL_SAVED, "success");
      },
    );

  const cancel = () => run(() => drafting!.cancel(recordRef.current), follow);

  /** The working-copy check: the edit context, or null with the reason shown. */
  const editContext = (): EditContext | null => {
    const h = latest.current;
    const task = prepared?.task as Json | undefined;
    if (!task) {
      setError("controlled_drafting_base_version_stale");
      return null;
    }
    const base = h.versions.find((v) => v.id === task.baseVersion.documentVersionId && v.artefactId === task.baseVersion.documentId);
    if (!base) {
      setError("controlled_drafting_base_version_unavailable");
      return null;
    }
    const working = h.workingHtml();
    if (!workingCopyUnmodified(working, base.content, base.contentHash ?? "", task.baseVersion.editableTextDigest)) {
      setBaseLoadRequired(base);
      setError(WORKING_COPY_CHANGED);
      return null;
    }
    if (h.loadedVersion?.id !== base.id) h.loadVersion(base);
    setBaseLoadRequired(null);
    setError(null);
    return {
      activeMatterId: h.matter?.id ?? "",
      baseMatterId: task.matterReference,
      baseArtefactId: task.baseVersion.documentId,
      activeArtefactId: base.artefactId ?? "",
      baseVersionId: task.baseVersion.documentVersionId,
      activeVersionId: base.id,
      baseContentHash: task.baseVersion.contentHash,
      baseEditableTextDigest: task.baseVersion.editableTextDigest,
      baseContent: base.content,
      workingHtml: working,
      offsetUnit: "unicode_code_point",
    };
  };

  const edit = (apply: (context: EditContext) => string) => {
    const context = editContext();
    if (!context) return false;
    try {
      latest.current.setWorkingHtml(sanitizeDraftHtml(apply(context)));
      return true;
    } catch (failure) {
      setError(message(failure));
      return false;
    }
  };

  return {
    status,
    prepared,
    record,
    result,
    capability,
    error,
    /** The documents, by name, that need a signed egress policy before the request can go. */
    unpolicied,
    baseLoadRequired,
    enabled,
    /** A step of the run is under way: the run's buttons wait for it. */
    working,
    disabledReason: reason,
    /** Why the panel is unavailable, as precisely as known: the composition's reason when it built no services. */
    unavailableCause: drafting === null && disabledReason ? disabledReason : reason,
    busy,
    launch,
    refresh,
    download,
    accept,
    cancel,
    applyRedline: (redline: Redline, confirmed: boolean) => edit((context) => applyRedline(context, redline, confirmed)),
    insertClause: (clause: { text: string }, confirmed: boolean) => edit((context) => insertClause(context, clause.text, confirmed)),
    loadProposalBase: () => {
      if (!baseLoadRequired) return;
      latest.current.loadVersion(baseLoadRequired);
      setBaseLoadRequired(null);
      setError(null);
    },
    runtimeApprovals: drafting?.runtimeApprovals ?? null,
    /** The matter's document names by document version and document id, for the places the proposal cites. */
    documentNames: host.matter?.documentNames,
  };
}
