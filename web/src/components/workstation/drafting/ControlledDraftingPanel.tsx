// The controlled drafting dialog: the request form, the run's progress in four steps, the runtime's approval
// requests while the run awaits them, and the verified proposal whose clauses and redlines can be accepted into
// the working copy before the whole proposal is saved as a candidate pending independent review.
import { useCallback, useEffect, useMemo, useState } from "react";
import { failureText, reasonText } from "../../../lib/reason-texts";
import { runStateText } from "../../../lib/runtime/run-state-texts";
import { anchorPlaces } from "../../../lib/runtime/span-places";
import { Button } from "../../primitives/Button";
import { useModalDialog } from "../matter/useModalDialog";
import { approvalStepText, issueText, provenanceFields, redlineText, sourcesText } from "./proposal-words";
import { BUSY_STATES, type useControlledDrafting } from "./useControlledDrafting";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
type Controller = ReturnType<typeof useControlledDrafting>;

export const OPERATIONS: [string, string][] = [
  ["controlled_drafting.create_proposal", "Create proposal"],
  ["controlled_drafting.review_proposal", "Review proposal"],
  ["controlled_drafting.edit_proposal", "Edit proposal"],
];
export const DOCUMENT_TYPES: [string, string][] = [
  ["pleading", "Pleading"],
  ["petition", "Petition"],
  ["notice", "Notice"],
  ["contract", "Contract"],
  ["motion", "Motion"],
];
export const STEPS: [string, string][] = [
  ["1. Request", "Authorizing & queueing"],
  ["2. Governance", "Awaiting approvals"],
  ["3. Execution", "Running in sandbox"],
  ["4. Proposal", "Ready for review"],
];
const STEP_OF: Readonly<Record<string, number>> = {
  authorizing: 0, submitting: 0, admission_pending: 0, admitted: 0, staging: 0, submitted: 0,
  awaiting_approval: 1,
  cloud_running: 2, downloading: 2, verifying: 2, reconciliation_required: 2,
  result_ready: 3, downloaded: 3, acknowledged: 3,
};

/** Each step's standing for the status: "completed", "current" or "pending". */
export function stepStates(status: string): string[] {
  const at = STEP_OF[status];
  if (at === undefined) return STEPS.map(() => "pending");
  return STEPS.map((_, i) => (i < at || (i === 3 && at === 3) ? "completed" : i === at ? "current" : "pending"));
}

const spaced = (text: unknown) => String(text ?? "").replace(/_/g, " ");
const localTime = (text: string) => {
  const time = Date.parse(text);
  return Number.isNaN(time) ? text : new Date(time).toLocaleString();
};

function RuntimeApprovals({ client }: { client: NonNullable<Controller["runtimeApprovals"]> }) {
  const [items, setItems] = useState<Json[]>([]);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const load = useCallback(async () => {
    setLoading(true);
    try {
      setItems(await client.listApprovals());
      setFailure(null);
    } catch (error) {
      setFailure(failureText(error));
    } finally {
      setLoading(false);
    }
  }, [client]);
  useEffect(() => {
    void load();
  }, [load]);
  const decide = async (item: Json, decision: "approve" | "reject") => {
    try {
      await client.decideApproval(item.approvalId, { decisionRequestId: crypto.randomUUID(), decision, expectedRunRevision: item.runRevision, actionDigest: item.actionDigest });
      await load();
    } catch (error) {
      setFailure(failureText(error));
    }
  };
  const count = items.length;
  return (
    <section className="ws-cdraft-approvals" aria-label="Runtime approvals">
      <h4>Runtime approvals</h4>
      <p className="ws-muted">These requests were created by Runtime. Decisions are bound to the displayed action digest and run revision.</p>
      {failure && <p role="alert">Approval queue unavailable: {failure}</p>}
      <p role="status">
        {loading ? "Refreshing Runtime approvals" : count ? `${count} Runtime approval request${count === 1 ? "" : "s"} available` : "No Runtime actions await approval."}
      </p>
      <ul>
        {items.map((item) => (
          <li key={item.approvalId}>
            <span>{approvalStepText(item)}</span>
            <code>{item.actionDigest}</code>
            <span>Expires {localTime(item.expiresAt)}</span>
            <Button size="sm" onClick={() => void decide(item, "approve")}>
              Approve exact action
            </Button>
            <Button size="sm" variant="ghost" onClick={() => void decide(item, "reject")}>
              Reject
            </Button>
          </li>
        ))}
      </ul>
      <Button size="sm" variant="ghost" disabled={loading} onClick={() => void load()}>
        {loading ? "Refreshing approvals..." : "Refresh approvals"}
      </Button>
    </section>
  );
}

function Proposal({ result, controller }: { result: Json; controller: Controller }) {
  const [rejected, setRejected] = useState<Set<string>>(() => new Set());
  // The proposal cites the passages of the task it was made for, by their anchors.
  const spans = controller.prepared?.task?.sourceSpans;
  const names = controller.documentNames;
  const places = useMemo(() => anchorPlaces(Array.isArray(spans) ? spans : [], new Map(Object.entries(names ?? {}))), [spans, names]);
  const reject = (id: string) => setRejected((set) => new Set(set).add(id));
  const confirmEdit = () => window.confirm("Accepting this edit rebuilds the working copy as plain paragraphs: headings, lists and tables become plain paragraphs.");
  const c = result.confidence ?? {};
  return (
    <section className="ws-cdraft-proposal" aria-label="Proposal">
      <p>
        {spaced(result.documentType)} · {spaced(result.verificationStatus)}
      </p>
      <p>
        Confidence: {c.band} ({Math.round((c.score ?? 0) * 100)}%) · {c.rationale}
      </p>
      <h4>Outstanding issues</h4>
      <ul>
        {(result.outstandingIssues ?? []).map((issue: string) => (
          <li key={issue}>{issueText(issue, result)}</li>
        ))}
      </ul>
      {(result.sections ?? []).map((section: Json) => (
        <article key={section.sectionId}>
          <h4>{section.heading}</h4>
          {(section.clauses ?? []).map((clause: Json) => (
            <div key={clause.clauseId} className="ws-cdraft-clause">
              <p>
                {clause.text}
                {rejected.has(clause.clauseId) && <span> Rejected</span>}
              </p>
              <p className="ws-muted">
                {clause.confidence?.band} confidence · sources {sourcesText(clause.provenance, places)}
              </p>
              <Button size="sm" onClick={() => controller.insertClause(clause as { text: string }, confirmEdit())}>
                Accept clause into working copy
              </Button>
              <Button size="sm" variant="ghost" onClick={() => reject(clause.clauseId)}>
                Reject clause
              </Button>
            </div>
          ))}
        </article>
      ))}
      <h4>Authorities</h4>
      {(result.authorities ?? []).length === 0 ? (
        <p className="ws-muted">Not applicable</p>
      ) : (
        <ul>
          {result.authorities.map((a: Json) => (
            <li key={a.authorityId}>
              {a.citation} · {spaced(a.verificationStatus)} · {a.proposition}
            </li>
          ))}
        </ul>
      )}
      <h4>Proposed redlines</h4>
      <ul>
        {(result.redlineProposals ?? []).map((r: Json) => (
          <li key={r.editId}>
            <span>
              {redlineText(r)}
              {rejected.has(r.editId) && <span> Rejected</span>}
            </span>
            <Button size="sm" onClick={() => controller.applyRedline(r as never, confirmEdit())}>
              Accept into working copy
            </Button>
            <Button size="sm" variant="ghost" onClick={() => reject(r.editId)}>
              Reject
            </Button>
          </li>
        ))}
      </ul>
      <details>
        <summary>Provenance</summary>
        <dl className="ws-cdraft-provenance">
          {provenanceFields(result.provenance, places).map(([label, value], index) => (
            <div key={index}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      </details>
    </section>
  );
}

export function ControlledDraftingPanel({ controller, initialTaskType, onClose }: { controller: Controller; initialTaskType?: string; onClose(): void }) {
  const dialog = useModalDialog<HTMLDivElement>(true, onClose);
  const [taskType, setTaskType] = useState(initialTaskType ?? OPERATIONS[0][0]);
  const [documentType, setDocumentType] = useState("pleading");
  const [instructions, setInstructions] = useState("");
  const { status, busy, working, enabled, record, result } = controller;
  const steps = stepStates(status);
  const canDownload = ["result_ready", "downloaded", "acknowledged"].includes(status);

  return (
    <div className="ws-dialog-backdrop" data-dialog-backdrop="">
      <div ref={dialog} className="ws-dialog ws-cdraft" role="dialog" aria-modal="true" aria-labelledby="ws-cdraft-title">
        <header>
          <h2 id="ws-cdraft-title" className="ws-dialog-title">
            Controlled drafting
          </h2>
          <p className="ws-muted">Proposal only. No automatic draft mutation.</p>
          <Button size="sm" variant="ghost" onClick={onClose} aria-label="Close controlled drafting">
            Close
          </Button>
        </header>
        {!enabled ? (
          <p role="alert">Controlled drafting is unavailable. {reasonText(controller.unavailableCause)}</p>
        ) : (
          <>
            {!result && (
              <form
                onSubmit={(event) => {
                  event.preventDefault();
                  void controller.launch({ instructions, taskType, documentType });
                }}
              >
                <label>
                  Operation
                  <select value={taskType} disabled={busy} onChange={(e) => setTaskType(e.target.value)}>
                    {OPERATIONS.map(([value, label]) => (
                      <option key={value} value={value}>
                        {label}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  Document type
                  <select value={documentType} disabled={busy} onChange={(e) => setDocumentType(e.target.value)}>
                    {DOCUMENT_TYPES.map(([value, label]) => (
                      <option key={value} value={value}>
                        {label}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  Drafting instructions
                  <textarea required rows={6} value={instructions} disabled={busy} onChange={(e) => setInstructions(e.target.value)} />
                </label>
                <Button type="submit" variant="primary" disabled={!enabled || busy || working || instructions.trim() === ""}>
                  Authorize and submit
                </Button>
              </form>
            )}
            {status !== "" && status !== "ready" && status !== "idle" && (
              <>
                <ol className="ws-cdraft-steps">
                  {STEPS.map(([label, note], i) => (
                    <li key={label} data-step={steps[i]} aria-current={steps[i] === "current" ? "step" : undefined}>
                      <strong>{label}</strong> <span>{note}</span>
                    </li>
                  ))}
                </ol>
                <p>
                  Status: {runStateText(status)}
                  {busy && <span className="ws-cdraft-pulse" aria-hidden="true" />}
                </p>
              </>
            )}
            {controller.error && (
              <p role="alert">
                {failureText(controller.error)}
                {controller.unpolicied.length > 0 && ` Needs a signed egress policy: ${controller.unpolicied.join(", ")}.`}
              </p>
            )}
            {controller.baseLoadRequired && (
              <Button size="sm" onClick={controller.loadProposalBase}>
                Load proposal base version
              </Button>
            )}
            {status === "awaiting_approval" && controller.runtimeApprovals && <RuntimeApprovals client={controller.runtimeApprovals} />}
            {record && (
              <div className="ws-cdraft-actions">
                <Button size="sm" disabled={working || !(busy || status === "reconciliation_required")} onClick={() => void controller.refresh()}>
                  Poll / reconcile
                </Button>
                <Button size="sm" variant="ghost" disabled={working || !busy} onClick={() => void controller.cancel()}>
                  Cancel
                </Button>
                {canDownload && (
                  <Button size="sm" disabled={working} onClick={() => void controller.download()}>
                    Download and verify
                  </Button>
                )}
              </div>
            )}
            {result && (
              <>
                <Proposal result={result} controller={controller} />
                <Button variant="primary" disabled={working || status !== "verified"} onClick={() => void controller.accept()}>
                  Accept as new version pending review
                </Button>
              </>
            )}
          </>
        )}
      </div>
    </div>
  );
}

export { BUSY_STATES };
