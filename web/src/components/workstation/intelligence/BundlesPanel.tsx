// The matter's approved matter-intelligence bundles, each read and verified again by the bundle reader: a list
// by completion with their confidence and counts, and the one opened again with its listed items, each with
// its evidence quotes and source anchors. Every text is shown as text.
import { anchorPlaces, documentNameOf } from "../../../lib/runtime/span-places";
import { Button } from "../../primitives/Button";
import type { ControllerState, IntelligenceController } from "./controller";
import { listText, localTime, percent, priorsText, sliceCitation } from "./intelligence-model";

type Json = Record<string, unknown>;
const list = (value: unknown): Json[] => (Array.isArray(value) ? (value as Json[]) : []);

// The groups of an opened bundle, in the order they are shown.
export const BUNDLE_GROUPS: ReadonlyArray<[string, string]> = [
  ["summaries", "Summaries"],
  ["facts", "Facts and claims"],
  ["entities", "Entities"],
  ["timeline", "Timeline"],
  ["issues", "Issues"],
  ["conflicts", "Conflicts"],
  ["gaps", "Gaps"],
  ["health", "Health"],
];

const itemsOf = (bundle: Json): number => {
  const counts = (bundle.counts ?? {}) as Json;
  return typeof counts.total === "number" ? counts.total : 0;
};

function OpenedBundle({ bundle, controller, names }: { bundle: Json; controller: IntelligenceController; names: ReadonlyMap<string, string> }) {
  const confidence = (bundle.confidence ?? {}) as Json;
  const provenance = (bundle.provenance ?? {}) as Json;
  const anchors = list(provenance.sourceAnchors);
  const places = anchorPlaces(anchors, names);
  const documents = [...new Set(anchors.map((anchor) => documentNameOf(anchor, names)))];
  return (
    <section className="mi-panel" aria-labelledby="mi-opened-title">
      <div className="mi-panel-head">
        <div>
          <p className="mi-eyebrow">Approved bundle</p>
          <h3 id="mi-opened-title">{String(bundle.title ?? "")}</h3>
        </div>
        <Button variant="ghost" onClick={() => controller.openBundle(null)}>
          Close bundle
        </Button>
      </div>
      <p className="mi-muted">
        {itemsOf(bundle)} derived items · confidence {percent(confidence.score)} · approved and verified again · canonical matter remains unchanged
      </p>
      {BUNDLE_GROUPS.map(([group, heading]) => {
        const items = list(bundle[group]);
        if (items.length === 0) return null;
        return (
          <div key={group} className="mi-bundle-group">
            <h4>{heading}</h4>
            <ul className="mi-cards mi-bundle-items">
              {items.map((item, index) => {
                const evidence = list((item.provenance as Json | undefined)?.evidence);
                return (
                  <li key={`${String(item.id)}-${index}`} className="mi-card">
                    <h5>{String(item.title ?? "")}</h5>
                    {typeof item.detail === "string" && item.detail !== "" && <p>{item.detail}</p>}
                    {evidence.slice(0, 1).map((slice, at) => (
                      <figure key={at} className="mi-slice">
                        <blockquote>{String(slice.quote ?? "")}</blockquote>
                        <figcaption>
                          <cite>{sliceCitation(slice, places)}</cite>
                        </figcaption>
                      </figure>
                    ))}
                  </li>
                );
              })}
            </ul>
          </div>
        );
      })}
      <details className="mi-disclosure">
        <summary>Bundle provenance</summary>
        <dl className="mi-dl">
          <dt>Bundle digest</dt>
          <dd>{String(bundle.digest ?? "")}</dd>
          <dt>Source documents</dt>
          <dd>{listText(documents)}</dd>
          <dt>Verified prior results</dt>
          <dd>{priorsText(provenance.verifiedPriorResultIds)}</dd>
          <dt>Execution manifest</dt>
          <dd>{String(provenance.executionManifestDigest ?? "")}</dd>
        </dl>
      </details>
    </section>
  );
}

export function BundlesPanel({ state, controller, names }: { state: ControllerState; controller: IntelligenceController; names: ReadonlyMap<string, string> }) {
  if (state.opened) return <OpenedBundle bundle={state.opened} controller={controller} names={names} />;
  if (state.bundles.length === 0) return null;
  return (
    <section className="mi-panel" aria-labelledby="mi-bundles-title">
      <div className="mi-panel-head">
        <div>
          <p className="mi-eyebrow">Reviewed proposals</p>
          <h3 id="mi-bundles-title">Approved bundles</h3>
        </div>
        <span className="mi-badge">Verified again</span>
      </div>
      <ul className="mi-bundles" aria-label="Approved bundles">
        {state.bundles.map((bundle, index) => (
          <li key={`${String(bundle.digest)}-${index}`}>
            <span>
              <strong>{String(bundle.title ?? "")}</strong>
              <small>
                {localTime(bundle.completedAt) ?? String(bundle.completedAt ?? "")} · {itemsOf(bundle)} derived items · confidence{" "}
                {percent(((bundle.confidence ?? {}) as Json).score)}
              </small>
            </span>
            <Button variant="secondary" onClick={() => controller.openBundle(bundle)} aria-label={`Open ${String(bundle.title ?? "bundle")}`}>
              Open
            </Button>
          </li>
        ))}
      </ul>
    </section>
  );
}
