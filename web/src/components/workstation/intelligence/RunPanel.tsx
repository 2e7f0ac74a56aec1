// The run of the view: what the signed authorization covers, the submission, the run's accounting, its controls
// for the record's state and its last events.
import { omissionText, spanPlace } from "../../../lib/runtime/span-places";
import { Button } from "../../primitives/Button";
import type { ControllerState, IntelligenceController } from "./controller";
import { controlsFor, eventRows, localTime, quietly, runBadge, runCost, runStage, runTitle, runTokens, type RunAction } from "./intelligence-model";

type Json = Record<string, unknown>;
// The controls that take a run on towards its result.
const FORWARD: ReadonlySet<RunAction> = new Set(["submit", "resumeStaging", "download"]);
const list = (value: unknown): Json[] => (Array.isArray(value) ? (value as Json[]) : []);

// "authorized" and "recovered" are the view's own phases: their record still has the state it was created or
// left in, so they name the title themselves.
const titleKey = (state: ControllerState) =>
  state.phase === "authorized" || state.phase === "recovered" ? state.phase : String(state.record?.state ?? state.phase);

export function RunPanel({ state, controller, names }: { state: ControllerState; controller: IntelligenceController; names: ReadonlyMap<string, string> }) {
  const task = state.prepared?.task as Json | undefined;
  const record = state.record;
  const spans = list(task?.selectedDocumentSpans);
  const omissions = list(task?.documentOmissions);
  const receipt = (task?.authorizationReceipt ?? {}) as Json;
  const events = list(record?.progressEvents);
  const recordState = String(record?.state ?? "");

  const run = (action: RunAction) => {
    if (action === "restart") return controller.restart();
    if (action === "submit") return quietly(controller.submit());
    if (action === "resumeStaging") return quietly(controller.resumeStaging());
    quietly(action === "download" ? controller.download() : controller.act(action));
  };
  // A run just authorized is submitted from the callout above the controls.
  const controls = controlsFor(recordState).filter(({ action }) => !(state.phase === "authorized" && action === "submit"));

  return (
    <section className="mi-panel" aria-labelledby="mi-run-title">
      <div className="mi-panel-head">
        <div>
          <p className="mi-eyebrow">Runtime execution</p>
          <h3 id="mi-run-title">{runTitle(titleKey(state))}</h3>
        </div>
        <span className="mi-badge" role="status" aria-live="polite">
          {runBadge(record, state.phase)}
        </span>
      </div>

      {task && (
        <>
          <ul className="mi-bindings" aria-label="Authorization bindings">
            <li>{spans.length} immutable spans</li>
            <li>{list(task.priorResultReferences).length} reviewed priors</li>
            <li>{String(receipt.signingKeyId ?? "")} signing key</li>
            <li>{localTime(receipt.expiresAt) ?? ""} authorization expiry</li>
          </ul>
          <details className="mi-disclosure">
            <summary>Review exact authorized spans and omissions</summary>
            <ul className="mi-spans">
              {spans.map((span, index) => (
                <li key={`${String(span.anchorId)}-${index}`}>{spanPlace(span, names)}</li>
              ))}
            </ul>
            {omissions.length > 0 && (
              <>
                <h4>Omitted documents</h4>
                <ul className="mi-spans">
                  {omissions.map((omission, index) => (
                    <li key={`${String(omission.documentVersionId)}-${index}`}>{omissionText(omission, names)}</li>
                  ))}
                </ul>
              </>
            )}
          </details>
        </>
      )}

      {state.phase === "authorized" && (
        <div className="mi-callout">
          <strong>Authorization verified</strong>
          <p>Submitting discloses only the listed restricted spans, reviewed priors, task binding, and authorization receipt under the displayed policy.</p>
          <Button variant="primary" disabled={state.busy} onClick={() => quietly(controller.submit())}>
            Submit to Runtime
          </Button>
        </div>
      )}

      {record && (
        <>
          <ul className="mi-meter" aria-label="Run accounting">
            <li>Stage {runStage(events)}</li>
            <li>Tokens {runTokens(events)}</li>
            <li>Cost {runCost(events)}</li>
            <li>Events {events.length}</li>
          </ul>
          <div className="mi-actions" role="group" aria-label="Runtime controls">
            {controls.map(({ action, label }) => (
              <Button key={action} variant={FORWARD.has(action) ? "primary" : "secondary"} disabled={state.busy} onClick={() => run(action)}>
                {label}
              </Button>
            ))}
          </div>
          <ol className="mi-events" aria-label="Safe Runtime events">
            {eventRows(events).map((row) => (
              <li key={row.key}>
                <strong>{row.label}</strong>
                <small>{row.meta}</small>
              </li>
            ))}
          </ol>
        </>
      )}
    </section>
  );
}
