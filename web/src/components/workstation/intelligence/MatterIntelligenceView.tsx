// The matter-intelligence workspace of the active matter: the fail-closed screen when the runtime services are
// missing, else the header, the last failure, the selection or the run, and the verified results.
import { useMemo, useState } from "react";
import { documentNames } from "../../../lib/runtime/span-places";
import { Button } from "../../primitives/Button";
import type { MatterIntelligenceProjection, ServiceDiagnostic } from "../matter";
import { useControllerState, type IntelligenceController, type Selection } from "./controller";
import { EgressPolicyControl } from "./egress-policy";
import { alertText, budgetCost, DIMENSIONS, quietly, spaced, unavailableText } from "./intelligence-model";
import { BundlesPanel } from "./BundlesPanel";
import { ResultsPanel } from "./ResultsPanel";
import { RunPanel } from "./RunPanel";
import "./intelligence.css";

export interface PriorResultOption {
  reviewStatus?: string;
  reference?: { referenceId?: string; kind?: string; matterReference?: string } & Record<string, unknown>;
}

export interface IntelligenceMatter {
  id: string;
  name?: string;
  revision?: number;
  files: Array<{ id?: string; name?: string; currentVersionId?: string | null; documentVersionId?: string | null }>;
  /** Reviewed Research or Citation results of the matter that a run may build on. */
  priorResults?: PriorResultOption[];
}

export interface MatterIntelligenceViewProps {
  matter: IntelligenceMatter | null;
  services: MatterIntelligenceProjection | null;
  diagnostic: ServiceDiagnostic;
  controller: IntelligenceController;
}

const versionIdOf = (file: IntelligenceMatter["files"][number]) => file.currentVersionId || file.documentVersionId || file.id || "doc";
const EMPTY_SELECTION: Omit<Selection, "priors"> & { priors: string[] } = { documents: [], pages: "", priors: [] };

export function MatterIntelligenceView({ matter, services, diagnostic, controller }: MatterIntelligenceViewProps) {
  const state = useControllerState(controller);
  // The selection belongs to one matter: another active matter starts it empty.
  const [selection, setSelection] = useState({ matterId: matter?.id ?? "", ...EMPTY_SELECTION });
  const current = selection.matterId === (matter?.id ?? "") ? selection : { matterId: matter?.id ?? "", ...EMPTY_SELECTION };
  if (current !== selection) setSelection(current);
  const files = matter?.files;
  const names = useMemo(() => documentNames(files ?? []), [files]);

  if (!matter) {
    return (
      <section className="mi-view mi-empty" aria-label="Matter Intelligence">
        <h2>Select a matter</h2>
        <p>Matter Intelligence is always bound to one active matter.</p>
      </section>
    );
  }
  if (!services) {
    const unavailable = unavailableText(diagnostic.disabledReason);
    return (
      <section className="mi-view mi-empty" aria-label="Matter Intelligence">
        <p className="mi-eyebrow">Fail closed</p>
        <h2>Matter Intelligence unavailable</h2>
        <p>{unavailable.said}</p>
        {unavailable.next && <p className="mi-muted">{unavailable.next}</p>}
      </section>
    );
  }

  const priors = matter.priorResults ?? [];
  const chosenPriors = priors.filter((prior) => prior.reference?.referenceId && current.priors.includes(prior.reference.referenceId));
  const toggle = (list: string[], id: string, on: boolean) => (on ? [...list.filter((x) => x !== id), id] : list.filter((x) => x !== id));
  const policy = services.config.policy as Record<string, unknown>;
  const budget = services.config.resourceBudget as Record<string, unknown>;

  return (
    <section className="mi-view" aria-label="Matter Intelligence">
      <header className="mi-header">
        <div>
          <p className="mi-eyebrow">M7 · proposal-only analysis</p>
          <h2>Matter Intelligence</h2>
          <p className="mi-muted">Derive reviewable understanding from explicit immutable evidence without changing the matter record.</p>
        </div>
        <div className="mi-status-box" aria-label="Local custody">
          <strong>Local custody</strong>
          <span>{matter.name || "Untitled Matter"}</span>
          <span>Revision {matter.revision ?? 0}</span>
        </div>
      </header>

      {state.error && (
        <div className="mi-error" role="alert">
          {alertText(state.error)}
        </div>
      )}

      {state.phase === "select" ? (
        <section className="mi-panel" aria-labelledby="mi-select-title">
          <div className="mi-panel-head">
            <div>
              <p className="mi-eyebrow">Immutable inputs</p>
              <h3 id="mi-select-title">Select the record to analyse</h3>
            </div>
            <span className="mi-badge">Version pinned</span>
          </div>
          <fieldset className="mi-fieldset">
            <legend>Document versions and spans</legend>
            {matter.files.length === 0 ? (
              <p className="mi-muted">No extracted document versions are available.</p>
            ) : (
              matter.files.map((file) => {
                const id = versionIdOf(file);
                return (
                  <label key={id} className="mi-check">
                    <input
                      type="checkbox"
                      checked={current.documents.includes(id)}
                      onChange={(event) => setSelection({ ...current, documents: toggle(current.documents, id, event.target.checked) })}
                    />
                    <span>
                      <strong>{file.name || "Document"}</strong>
                      <small>Current version · immutable extracted spans</small>
                    </span>
                  </label>
                );
              })
            )}
          </fieldset>
          <label className="mi-field">
            Pages (optional, comma-separated)
            <input
              value={current.pages}
              placeholder="1, 2, 7"
              inputMode="numeric"
              pattern="[0-9,\s]*"
              aria-describedby="mi-pages-help"
              onChange={(event) => setSelection({ ...current, pages: event.target.value })}
            />
            <small id="mi-pages-help">Enter positive page numbers separated by commas.</small>
          </label>
          <fieldset className="mi-fieldset">
            <legend>Reviewed prior results</legend>
            {priors.length === 0 ? (
              <p className="mi-muted">No reviewed Research or Citation results selected. This is optional.</p>
            ) : (
              priors.map((prior, index) => {
                const id = prior.reference?.referenceId ?? `prior-${index}`;
                return (
                  <label key={id} className="mi-check">
                    <input
                      type="checkbox"
                      disabled={prior.reviewStatus !== "approved"}
                      checked={current.priors.includes(id)}
                      onChange={(event) => setSelection({ ...current, priors: toggle(current.priors, id, event.target.checked) })}
                    />
                    <span>
                      <strong>{spaced(String(prior.reference?.kind ?? ""))}</strong>
                      <small>{prior.reviewStatus === "approved" ? "Reviewed and approved" : "Not approved yet"}</small>
                    </span>
                  </label>
                );
              })
            )}
          </fieldset>
          <EgressPolicyControl />
          <details className="mi-disclosure">
            <summary>Task policy and resource disclosure</summary>
            <dl className="mi-dl">
              <dt>Output</dt>
              <dd>Proposal only; no canonical mutation</dd>
              <dt>Dimensions</dt>
              <dd>{DIMENSIONS.join(", ")}</dd>
              <dt>Confidence floor</dt>
              <dd>{String(policy.minimumConfidence ?? "")}</dd>
              <dt>Maximum cost</dt>
              <dd>{budgetCost(budget.maxCostMicros, budget.currency)}</dd>
              <dt>Token ceiling</dt>
              <dd>{Number(budget.maxModelTotalTokens ?? 0).toLocaleString()}</dd>
              <dt>Semantic TTL</dt>
              <dd>{String(policy.transientIndexTtlSeconds ?? "")}s</dd>
            </dl>
          </details>
          <div className="mi-actions">
            <Button
              variant="primary"
              disabled={state.busy || current.documents.length === 0}
              onClick={() => quietly(controller.prepare({ documents: current.documents, pages: current.pages, priors: chosenPriors }))}
            >
              {state.busy ? "Acquiring authorization..." : "Review selection and acquire signed authorization"}
            </Button>
          </div>
        </section>
      ) : (
        <RunPanel state={state} controller={controller} names={names} />
      )}

      {state.delivery && <ResultsPanel key={String(state.delivery.bundle?.bundleDigest ?? "")} state={state} controller={controller} names={names} />}
      <BundlesPanel state={state} controller={controller} names={names} />
    </section>
  );
}
