// The draft review panel: the working copy checked on the device against the selected saved version (readiness,
// citations, a word comparison) and the human review of that version (a pending review submitted with the local
// findings, then a decision on it). Four tabs, reachable with Left, Right, Home and End.
import { useMemo, useRef, useState, type KeyboardEvent } from "react";
import { fieldLabel } from "../../../lib/drafting/catalogue";
import { computeReview, type CitationLike, type MatterLike } from "../../../lib/drafting/checks";
import { isOpenReview, reviewStatusWords, type DecisionStatus, type DraftVersion } from "../../../lib/matter";
import { Button } from "../../primitives/Button";
import { useMatter, useRuntimeUI } from "../matter";
import { ControlledApprovalSection, type ApprovalServices } from "./ControlledApprovalSection";
import { useVersionReview } from "./useVersionReview";

const TABS = ["readiness", "citations", "compare", "decision"] as const;
type Tab = (typeof TABS)[number];

const DECISIONS: [DecisionStatus, string][] = [
  ["approved", "Approve"],
  ["changes-requested", "Request changes"],
  ["rejected", "Reject"],
];

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
export const CONTROLLED_SELF_APPROVAL_DISABLED =
  "Controlled candidates require an independently authenticated entitlement decision. Local self-approval is disabled.";

const isCandidate = (version: DraftVersion) => version.metadata?.controlled === true && version.metadata?.candidate === true;

export interface ReviewPanelProps {
  /** Newest first. */
  versions: DraftVersion[];
  content: string;
  documentType: string;
  matter: MatterLike;
  citations: CitationLike[];
  savedAtText(version: DraftVersion): string;
  onLoad(version: DraftVersion): void;
  onClose(): void;
}

export function ReviewPanel({ versions, content, documentType, matter, citations, savedAtText, onLoad, onClose }: ReviewPanelProps) {
  const [tab, setTab] = useState<Tab>("readiness");
  const [pickedId, setPickedId] = useState<string | null>(null);
  const tabs = useRef<(HTMLButtonElement | null)[]>([]);
  const selected = versions.find((v) => v.id === pickedId) ?? versions[0] ?? null;
  const review = useVersionReview(selected);
  const store = useMatter();
  const controlled = useRuntimeUI().controlledDrafting;
  const computed = useMemo(
    () => computeReview(citations, content, documentType, matter, selected),
    [citations, content, documentType, matter, selected],
  );
  const audit = computed.qualityAudit;
  const rows = review.reviews;
  const open = rows.filter((row) => isOpenReview(row, rows));
  const decisions = rows.filter((row) => row.decisionOfReviewId);
  const candidates = versions.filter(isCandidate);

  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const at = TABS.indexOf(tab);
    const next: Record<string, number> = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: TABS.length - 1 };
    if (!(event.key in next)) return;
    event.preventDefault();
    const index = (next[event.key] + TABS.length) % TABS.length;
    setTab(TABS[index]);
    tabs.current[index]?.focus();
  };

  const versionSelect = (label: string, text: (v: DraftVersion) => string) => (
    <label className="ws-drafting-field">
      <span>{label}</span>
      <select value={selected?.id ?? ""} onChange={(event) => setPickedId(event.currentTarget.value)}>
        {versions.map((v) => (
          <option key={v.id} value={v.id}>
            {text(v)}
          </option>
        ))}
      </select>
    </label>
  );

  const labels: Record<Tab, string> = {
    readiness: "Readiness",
    citations: `Citations (${computed.citationAudit.length})`,
    compare: "Compare",
    decision: "Decision",
  };

  return (
    <aside className="ws-drafting-panel ws-drafting-review" aria-label="Draft review">
      <div className="ws-drafting-panel-head">
        <div>
          <h3>Draft review</h3>
          <p className="ws-muted">Local checks only</p>
        </div>
        <button type="button" className="ws-drafting-close" aria-label="Close draft review" onClick={onClose}>
          ×
        </button>
      </div>
      <div role="tablist" aria-label="Draft review" onKeyDown={onTabKey}>
        {TABS.map((name, index) => (
          <button
            key={name}
            ref={(node) => {
              tabs.current[index] = node;
            }}
            type="button"
            role="tab"
            id={`ws-review-tab-${name}`}
            aria-selected={tab === name}
            aria-controls={`ws-review-${name}`}
            tabIndex={tab === name ? 0 : -1}
            onClick={() => setTab(name)}
          >
            {labels[name]}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`ws-review-${tab}`} aria-labelledby={`ws-review-tab-${tab}`} className="ws-drafting-tabpanel">
        {tab === "readiness" && (
          <>
            <p>
              <strong>{computed.readiness.completeness}%</strong> draft coverage
            </p>
            <h4>
              {audit.ready
                ? "Quality review passed"
                : `${audit.blockingWarnings.length} important warning${audit.blockingWarnings.length > 1 ? "s" : ""} to review`}
            </h4>
            {audit.warnings.length ? (
              <ul>
                {audit.warnings.map((w) => (
                  <li key={w.code}>
                    {w.severity === "error" ? "!" : "○"} {w.message}
                  </li>
                ))}
              </ul>
            ) : (
              <p className="ws-muted">No local legal-quality issues detected</p>
            )}
            <h4>Material matter details</h4>
            <ul>
              {computed.readiness.fields.map((f) => (
                <li key={f.field}>
                  {f.present ? "✓" : "!"} {fieldLabel(f.field)}
                </li>
              ))}
            </ul>
            <h4>Expected sections</h4>
            <ul>
              {computed.readiness.sections.map((s) => (
                <li key={s.section}>
                  {s.present ? "✓" : "○"} {s.section}
                </li>
              ))}
            </ul>
          </>
        )}
        {tab === "citations" && (
          <>
            <p className="ws-muted">
              A citation is “source-backed” only when its matter record has a document or URL. A mapped citation is not represented as
              independently verified.
            </p>
            {computed.citationAudit.length ? (
              <ul>
                {computed.citationAudit.map((entry) => (
                  <li key={`${entry.section}|${entry.act}`}>
                    <strong>{entry.raw}</strong> <span className="ws-badge">{entry.status.replace(/-/g, " ")}</span> {entry.message}
                    {entry.matched?.equivalent ? <span> Transition: {entry.matched.equivalent}</span> : null}
                  </li>
                ))}
              </ul>
            ) : (
              <p className="ws-muted">No statutory references detected in this draft.</p>
            )}
          </>
        )}
        {tab === "compare" &&
          (!selected ? (
            <p className="ws-muted">Save a draft version to compare it with the working copy.</p>
          ) : (
            <>
              {versionSelect("Base version", (v) => `${v.title || "Untitled"} · ${savedAtText(v)}`)}
              <p className="ws-drafting-legend">
                <ins>Added</ins> <del>Removed</del>
              </p>
              <p className="ws-drafting-diff">
                {computed.differences.map((part, index) =>
                  part.type === "added" ? <ins key={index}>{part.text} </ins> : part.type === "removed" ? <del key={index}>{part.text} </del> : <span key={index}>{part.text} </span>,
                )}
              </p>
              <Button size="sm" onClick={() => onLoad(selected)}>
                Load selected version
              </Button>
            </>
          ))}
        {tab === "decision" &&
          (!selected ? (
            <p className="ws-muted">Save a draft version before submitting a review.</p>
          ) : (
            <>
              {versionSelect("Saved immutable version", (v) => `v${v.versionNumber} · ${v.title || "Untitled"}`)}
              <p className="ws-muted">Local deterministic findings are submitted as pending. A human decision is recorded separately and never inferred.</p>
              {candidates.length > 0 && (
                <>
                  <h4>Pending controlled candidates</h4>
                  <ul>
                    {candidates.map((v) => (
                      <li key={v.id}>
                        <button type="button" onClick={() => setPickedId(v.id)}>
                          v{v.versionNumber} · {v.title || "Untitled"}
                        </button>
                      </li>
                    ))}
                  </ul>
                </>
              )}
              <Button size="sm" variant="primary" disabled={review.isSaving} onClick={() => void review.submit(computed.findings)}>
                Submit pending review ({plural(computed.findings.length, "finding")})
              </Button>
              {isCandidate(selected) ? (
                <>
                <p className="ws-muted">{CONTROLLED_SELF_APPROVAL_DISABLED}</p>
                <ControlledApprovalSection
                  matterId={store.activeMatter?.id ?? null}
                  version={selected}
                  versions={versions}
                  reviewId={open[0]?.id ?? null}
                  approvals={(controlled?.approvals as ApprovalServices | null | undefined) ?? null}
                  policy={(controlled?.approvalPolicy as never) ?? null}
                  profile={{ role: store.userProfile.role }}
                  onApplied={() => Promise.all([review.reload(), store.activeMatter ? store.listMatterDrafts(store.activeMatter.id) : null])}
                  notify={store.showToast}
                />
                </>
              ) : open.length ? (
                <ul>
                  {open.map((row) => (
                    <li key={row.id} className="ws-drafting-request">
                      <span>
                        Pending review · {plural(row.findings.length, "finding")}
                      </span>
                      {DECISIONS.map(([status, label]) => (
                        <Button key={status} size="sm" disabled={review.isSaving} onClick={() => void review.decide(row, status)}>
                          {label}
                        </Button>
                      ))}
                    </li>
                  ))}
                </ul>
              ) : (
                <p className="ws-muted">No pending human decision for this version.</p>
              )}
              {decisions.map((row) => (
                <p key={row.id}>
                  v{selected.versionNumber}: {reviewStatusWords(row.status)}
                </p>
              ))}
            </>
          ))}
      </div>
    </aside>
  );
}
