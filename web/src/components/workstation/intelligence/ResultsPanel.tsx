// The verified bundle of a run: its derived items as cards, the search of its transient concepts, the review
// decision and the receipt. Every delivered text is shown as text, never as markup.
import { Fragment, memo, useMemo, useState, type ReactNode } from "react";
import { stepWords } from "../../../lib/runtime/run-state-texts";
import { anchorPlaces } from "../../../lib/runtime/span-places";
import { conceptDescriptor } from "../matter";
import { Button } from "../../primitives/Button";
import type { ControllerState, IntelligenceController } from "./controller";
import {
  alertText,
  extractionsText,
  indexExpired,
  itemCards,
  itemCount,
  localTime,
  percent,
  placesText,
  priorsText,
  quietly,
  searchResultFields,
  sliceCitation,
  type ItemCard,
} from "./intelligence-model";

type Json = Record<string, unknown>;
const list = (value: unknown): Json[] => (Array.isArray(value) ? (value as Json[]) : []);

/** What the results name their sources by: the run's spans, their places, and the matter's document names. */
interface Sources {
  spans: Json[];
  places: ReadonlyMap<string, string>;
  names: ReadonlyMap<string, string>;
}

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

function Provenance({ item, sources }: { item: Json; sources: Sources }) {
  const provenance = (item.provenance ?? {}) as Json;
  const slices = list(provenance.evidenceSlices);
  const stage = typeof provenance.derivationStageId === "string" ? stepWords(provenance.derivationStageId) : "";
  return (
    <>
      <dl className="mi-dl">
        <dt>Sources</dt>
        <dd>{placesText(provenance.sourceAnchorIds, sources.places)}</dd>
        <dt>Extracted text</dt>
        <dd>{extractionsText(provenance.extractionGenerationIds, sources.spans, sources.names)}</dd>
        <dt>Verified prior results</dt>
        <dd>{priorsText(provenance.verifiedPriorResultIds)}</dd>
        <dt>Derivation stage</dt>
        <dd>{stage || "Not stated"}</dd>
      </dl>
      {slices.map((slice, index) => (
        <figure key={index} className="mi-slice">
          <blockquote>{String(slice.exactQuote ?? "")}</blockquote>
          <figcaption>
            <cite>{sliceCitation(slice, sources.places)}</cite>
          </figcaption>
        </figure>
      ))}
    </>
  );
}

function SearchResult({ result, sources }: { result: Json; sources: Sources }) {
  const { title, fields, quote } = searchResultFields(result, sources.places);
  return (
    <article className="mi-search-result">
      <h5>{title}</h5>
      {fields.length > 0 && (
        <dl className="mi-dl">
          {fields.map(([label, value]) => (
            <Fragment key={label}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </Fragment>
          ))}
        </dl>
      )}
      {quote && <blockquote>{quote}</blockquote>}
    </article>
  );
}

function Card({ card, sources }: { card: ItemCard; sources: Sources }) {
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
      <Disclosure summary="Evidence and provenance">{() => <Provenance item={card.item} sources={sources} />}</Disclosure>
    </article>
  );
}

// The cards depend on the delivery alone: typing a search query does not make them again.
const Cards = memo(function Cards({ artifacts, sources }: { artifacts: Json[]; sources: Sources }) {
  return (
    <div className="mi-cards">
      {itemCards(artifacts).map((card) => (
        <Card key={card.key} card={card} sources={sources} />
      ))}
    </div>
  );
});

export function ResultsPanel({ state, controller, names }: { state: ControllerState; controller: IntelligenceController; names: ReadonlyMap<string, string> }) {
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
  // The delivery names the spans it was bound to; a run prepared in this window has them in its task as well.
  const anchors = ((bundle.provenance ?? {}) as Json).sourceAnchors;
  const taskSpans = ((state.prepared?.task ?? {}) as Json).selectedDocumentSpans;
  const sources = useMemo<Sources>(() => {
    const spans = [...list(anchors), ...list(taskSpans)];
    return { spans, places: anchorPlaces(spans, names), names };
  }, [anchors, taskSpans, names]);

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
            {alertText(search.error)}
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
                <SearchResult result={result as Json} sources={sources} />
              </li>
            ))}
          </ol>
        </section>
      )}

      <Cards artifacts={artifacts} sources={sources} />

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
