// The review panel's section for a controlled candidate: its bindings, and a signed decision requested from the
// organisation's authority or imported from a receipt file, which the host applies. Only an entitled reviewer
// with a role may ask; while one decision runs, no other can start.
import { useRef, useState } from "react";
import { approvalRequestFor, readReceiptFile, reviewerStanding, type ApprovalPolicy } from "../../../lib/controlled-drafting/approval";
import type { DraftVersion } from "../../../lib/matter";
import { failureText } from "../../../lib/reason-texts";
import { Button } from "../../primitives/Button";
import { issueText } from "./proposal-words";

type Json = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export interface ApprovalServices {
  requestAndApply(context: { matterId: string; matterRevision?: number }, request: Json): Promise<{ receipt: Json }>;
  importAndApply(context: { matterId: string; matterRevision?: number }, receipt: Json): Promise<{ receipt: Json }>;
}

export interface ControlledApprovalSectionProps {
  matterId: string | null;
  version: DraftVersion;
  /** The matter's saved versions, which name the candidate's base by its number. */
  versions?: readonly DraftVersion[];
  /** The id of the version's first open review request, if any. */
  reviewId: string | null;
  approvals: ApprovalServices | null;
  policy: ApprovalPolicy | null;
  profile: { controlledDraftingRole?: unknown; role?: unknown; entitlements?: unknown } | null;
  onApplied(): Promise<unknown> | void;
  notify(message: string, type: "success" | "info" | "error"): void;
}

const UNAVAILABLE = "Unavailable";
const shown = (value: unknown) => (typeof value === "string" && value !== "" ? value : UNAVAILABLE);

export function ControlledApprovalSection({ matterId, version, versions = [], reviewId, approvals, policy, profile, onApplied, notify }: ControlledApprovalSectionProps) {
  const [busy, setBusy] = useState(false);
  const [receipt, setReceipt] = useState<Json | null>(null);
  const running = useRef(false);
  const { role, entitled } = reviewerStanding(profile, policy);
  const m: Json = version.metadata ?? {};
  const base: Json = m.baseVersion ?? {};

  const run = async (work: () => Promise<{ receipt: Json }>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      const outcome = await work();
      setReceipt(outcome.receipt);
      await onApplied();
      notify(outcome.receipt.decision === "approved" ? "Signed promotion applied" : "Signed decline recorded", "success");
    } catch (error) {
      notify(`Controlled approval failed: ${failureText(error)}`, "error");
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const decide = (decision: "approved" | "rejected") => {
    if (!approvals || !matterId || !reviewId || !entitled || !policy || !m.baseVersion) return;
    const request = approvalRequestFor({
      matterId,
      version: { id: version.id, artefactId: version.artefactId ?? "", contentHash: version.contentHash ?? "", metadata: m },
      reviewId,
      role,
      decision,
      policy,
    });
    if (!request) return;
    void run(() => approvals.requestAndApply({ matterId }, request));
  };

  const importReceipt = (file: File | undefined) => {
    if (!file || !approvals || !matterId) return;
    void run(async () => approvals.importAndApply({ matterId }, await readReceiptFile(file)));
  };

  const unresolved = typeof m.unresolvedAuthorityCount === "number" ? m.unresolvedAuthorityCount : 0;
  const issues: string[] = Array.isArray(m.outstandingIssues) ? m.outstandingIssues : [];
  // Versions are named by their number and title; the hashes and digests stay, as what a decision is bound to.
  const baseVersion = versions.find((v) => v.id === base.documentVersionId);
  const bindings: [string, string][] = [
    ["Candidate", `Version ${version.versionNumber}${version.title ? ` · ${version.title}` : ""}`],
    ["Content hash", shown(version.contentHash)],
    ["Base version", baseVersion ? `Version ${baseVersion.versionNumber}${baseVersion.title ? ` · ${baseVersion.title}` : ""}` : base.documentVersionId ? "A saved version no longer listed" : UNAVAILABLE],
    ["Base hash", shown(base.contentHash)],
    ["Result digest", shown(m.resultDigest)],
    ["Verification", `${shown(m.verificationStatus).replace(/_/g, " ")} (${unresolved} unresolved authorit${unresolved === 1 ? "y" : "ies"})`],
    ["Provenance", shown(m.provenance?.provenanceDigest ?? m.terminalReceiptDigest)],
  ];

  return (
    <section className="ws-cdraft-approval" aria-label="Controlled candidate approval">
      <h4>Controlled candidate approval</h4>
      <p className="ws-muted">Only the organization authority can issue a signed decision. Promotion remains blocked until the native verifier atomically applies it.</p>
      <dl>
        {bindings.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <h5>Outstanding issues</h5>
      {issues.length ? (
        <ul>
          {issues.map((issue) => (
            <li key={issue}>{issueText(issue, {})}</li>
          ))}
        </ul>
      ) : (
        <p className="ws-muted">No outstanding issues reported.</p>
      )}
      {reviewId ? (
        <div className="ws-dialog-actions">
          <Button size="sm" variant="primary" disabled={busy || !entitled} onClick={() => decide("approved")}>
            Request signed approval
          </Button>
          <Button size="sm" disabled={busy || !entitled} onClick={() => decide("rejected")}>
            Decline candidate
          </Button>
        </div>
      ) : (
        <p className="ws-muted">This candidate has no pending signed decision request.</p>
      )}
      {!entitled && <p className="ws-muted">An authenticated reviewer with the controlled drafting approval entitlement and role is required.</p>}
      <label>
        Import signed approval receipt
        <input type="file" accept="application/json,.json" disabled={busy} onChange={(event) => importReceipt(event.target.files?.[0])} />
      </label>
      {receipt && (
        <dl>
          <div>
            <dt>Reviewer identity</dt>
            <dd>{shown(receipt.principalId)}</dd>
          </div>
          <div>
            <dt>Role</dt>
            <dd>{shown(receipt.role)}</dd>
          </div>
          <div>
            <dt>Decision</dt>
            <dd>{shown(receipt.decision)}</dd>
          </div>
          <div>
            <dt>Expires</dt>
            <dd>{Number.isNaN(Date.parse(receipt.expiresAt)) ? UNAVAILABLE : new Date(receipt.expiresAt).toLocaleString()}</dd>
          </div>
        </dl>
      )}
    </section>
  );
}
