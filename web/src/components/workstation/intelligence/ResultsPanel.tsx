// The verified bundle of a run: its derived items as cards, the search of its transient concepts, the review
// decision and the receipt. Every delivered text is shown as text, never as markup.
import { memo, useState, type ReactNode } from "react";
import { conceptDescriptor } from "../matter";
import { Button } from "../../primitives/Button";
import type { ControllerState, IntelligenceController } from "./controller";
import { indexExpired, itemCards, itemCount, listText, localTime, percent, quietly, type ItemCard } from "./intelligence-model";

type Json = Record<string, unknown>;

/** A disclosure whose content is made only once it is opened: a delivery may hold thousands of them. */
function Disclosure({ summary, children }: { summary: string; children: () => ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <details className="mi-disclosure" onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary>{summary}</summary>
      {open && children()}
    </details>
  );
}

function Provenance({ item }: { item: Json }) {
  const provenance = (item.provenance ?? {}) as Json;
  const slices = Array.isArray(provenance.evidenceSlices) ? (provenance.evidenceSlices as Json[]) : [];
  return (
    <>
      <dl className="mi-dl">
        <dt>Source anchors</dt>
        <dd>{listText(provenance.sourceAnchorIds)}</dd>
        <dt>Extraction generations</dt>
        <dd>{listText(provenance.extractionGenerationIds)}</dd>
        <dt>Verified prior results</dt>
        <dd>{listText(provenance.verifiedPriorResultIds)}</dd>
        <dt>Derivation stage</dt>
        <dd>{String(provenance.derivationStageId ?? "")}</dd>
      </dl>
      {slices.map((slice, index) => (
        <figure key={index} className="mi-slice">
          <blockquote>{String(slice.exactQuote ?? "")}</blockquote>
          <figcaption>
            <cite>
              {String(slice.anchorId ?? "")}, offsets {String(slice.relativeStart ?? "")}-{String(slice.relativeEnd ?? "")}
            </cite>
          </figcaption>
        </figure>
      ))}
    </>
  );
}

function Card({ card }: { card: ItemCard }) {
  return (
    <article className="mi-card">
      <header>
        <span className="mi-card-type">{card.component}</span>
        <span className={`mi-confidence mi-confidence--${card.band || "none"}`}>
          {card.confidence} {card.band}
        </span>
      </header>
      <h4>{card.title}</h4>
      {card.body && <p>{card.body}</p>}
      {card.quote && <blockquote>{card.quote}</blockquote>}
      <Disclosure summary="Evidence and provenance">{() => <Provenance item={card.item} />}</Disclosure>
    </article>
  );
}

// The cards depend on the delivery alone: typing a search query does not make them again.
const Cards = memo(function Cards({ artifacts }: { artifacts: Json[] }) {
  return (
    <div className="mi-cards">
      {itemCards(artifacts).map((card) => (
        <Card key={card.key} card={card} />
      ))}
    </div>
  );
});

export function ResultsPanel({ state, controller }: { state: ControllerState; controller: IntelligenceController }) {
  // The index's expiry is weighed against the moment the results were first shown.
  const [shownAt] = useState(() => Date.now());
  const delivery = state.delivery!;
  const bundle = (delivery.bundle ?? {}) as Json;
  const receipt = (bundle.receipt ?? {}) as Json;
  const artifacts = (Array.isArray(delivery.componentArtifacts) ? delivery.componentArtifacts : []) as Json[];
  const descriptor = conceptDescriptor(delivery);
  const expiresAt = typeof descriptor?.expiresAt === "string" ? descriptor.expiresAt : null;
  const expired = indexExpired(expiresAt, shownAt);
  const search = state.search;
  const decided = state.phase === "approved" || state.phase === "rejected";
  const confidence = (bundle.confidence ?? {}) as Json;

  return (
    <section className="mi-panel mi-results" aria-labelledby="mi-results-title">
      <div className="mi-panel-head">
        <div>
          <p className="mi-eyebrow">Verified immutable bundle</p>
          <h3 id="mi-results-title">Proposal review</h3>
        </div>
        <span className="mi-badge mi-badge--ok">Signed receipt verified</span>
      </div>
      <p className="mi-muted">
        {itemCount(artifacts)} derived items · confidence {percent(confidence.score)} · canonical matter remains unchanged
      </p>

      <form
        className="mi-search"
        role="search"
        onSubmit={(event) => {
          event.preventDefault();
          void controller.search(search.query);
        }}
      >
        <label className="mi-field">
          Search transient semantic concepts
          <input
            value={search.query}
            placeholder={expired ? "Index expired" : "Search concepts"}
            disabled={expired}
            aria-describedby="mi-search-help"
            onChange={(event) => controller.setQuery(event.target.value)}
          />
        </label>
        <Button type="submit" disabled={expired || search.busy || !search.query.trim()}>
          {search.busy ? "Searching..." : "Search"}
        </Button>
        <small id="mi-search-help">
          {expiresAt ? `${expired ? "Expired" : "Expires"} ${localTime(expiresAt) ?? expiresAt}` : "No transient index"}; no local embeddings are stored.
        </small>
        {search.error && (
          <p className="mi-error" role="alert">
            {search.error}
          </p>
        )}
        <span className="ws-visually-hidden" role="status" aria-live="polite">
          {search.busy ? "Searching semantic concepts" : search.results.length > 0 ? `${search.results.length} semantic search results` : ""}
        </span>
      </form>
      {search.results.length > 0 && (
        <section aria-label="Semantic search results">
          <h4>Semantic search results</h4>
          <ol className="mi-search-results">
            {search.results.map((result, index) => (
              <li key={index}>
                <pre>{JSON.stringify(result, null, 2)}</pre>
              </li>
            ))}
          </ol>
        </section>
      )}

      <Cards artifacts={artifacts} />

      <footer className="mi-review">
        <p>Review decisions persist against this immutable artefact version only.</p>
        <div className="mi-actions">
          <Button variant="danger" disabled={state.busy || decided} onClick={() => quietly(controller.decide("rejected"))}>
            Reject proposal
          </Button>
          <Button variant="primary" disabled={state.busy || decided} onClick={() => quietly(controller.decide("approved"))}>
            Accept reviewed proposal
          </Button>
        </div>
        {decided && <p role="status">Review {state.phase}; no canonical entity or timeline mutation occurred.</p>}
      </footer>

      <details className="mi-disclosure">
        <summary>Bundle receipt and provenance</summary>
        <dl className="mi-dl">
          <dt>Bundle digest</dt>
          <dd>{String(bundle.bundleDigest ?? "")}</dd>
          <dt>Run</dt>
          <dd>{String(receipt.runId ?? "")}</dd>
          <dt>Issuer</dt>
          <dd>{String(receipt.issuer ?? "")}</dd>
          <dt>Signing key</dt>
          <dd>{String(receipt.signingKeyId ?? "")}</dd>
          <dt>Execution manifest</dt>
          <dd>{String(bundle.executionManifestDigest ?? "")}</dd>
        </dl>
      </details>
    </section>
  );
}
