// The search tab: the extracted text of the active matter's documents, searched 400 ms after the last change;
// an answer that a later request has overtaken is dropped.
import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { hitLocation, resultsStatus } from "./model";

export const SEARCH_DELAY_MS = 400;

export interface SearchHit {
  documentId: string;
  documentVersionId: string;
  documentName: string;
  page: number | null;
  paragraph: number | null;
  snippet: string;
}

export interface SearchTabProps {
  hasWorkspace: boolean;
  activeMatterId: string;
  query: string;
  setQuery(query: string): void;
  search(query: string): Promise<unknown[]>;
  onOpen(hit: SearchHit, query: string): void;
}

export function SearchTab({ hasWorkspace, activeMatterId, query, setQuery, search, onOpen }: SearchTabProps) {
  const [state, setState] = useState<{ results: SearchHit[]; searching: boolean }>({ results: [], searching: false });
  const requests = useRef(0);
  const searchRef = useRef(search);
  searchRef.current = search;

  useEffect(() => {
    const request = ++requests.current;
    if (!query.trim() || !activeMatterId || !hasWorkspace) {
      setState({ results: [], searching: false });
      return;
    }
    setState((before) => ({ ...before, searching: true }));
    const timer = setTimeout(() => {
      searchRef.current(query).then(
        (hits) => {
          if (request === requests.current) setState({ results: hits as SearchHit[], searching: false });
        },
        () => {
          if (request === requests.current) setState({ results: [], searching: false });
        },
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, activeMatterId, hasWorkspace]);

  // Cancelled searches answer nobody once the tab goes away.
  useEffect(
    () => () => {
      requests.current += 1;
    },
    [],
  );

  const status = resultsStatus({ hasWorkspace, query, searching: state.searching, count: state.results.length });
  return (
    <div className="ws-sidebar-search">
      <div className="ws-sidebar-search-field">
        <label htmlFor="workspace-document-search" className="ws-visually-hidden">
          Search file contents
        </label>
        <input
          id="workspace-document-search"
          className="om-input"
          type="search"
          placeholder="Search file contents..."
          value={query}
          autoComplete="off"
          // The tab shows only when a search is asked for (its activity, the tab event, the sidebar opened on it): typing goes here.
          autoFocus
          onChange={(event) => setQuery(event.target.value)}
        />
        {state.searching && <Loader2 size={14} className="ws-spin ws-sidebar-search-spinner" aria-hidden="true" />}
      </div>
      <section aria-label="Document search results" aria-busy={state.searching} className="ws-sidebar-results">
        <p className="ws-visually-hidden" role="status" aria-live="polite">
          {status}
        </p>
        {state.results.length === 0 ? (
          <p className="ws-muted ws-sidebar-note">{status}</p>
        ) : (
          <ul className="ws-sidebar-result-list">
            {state.results.map((hit, index) => (
              <li key={`${hit.documentVersionId}:${hit.page}:${hit.paragraph}:${index}`}>
                <button type="button" className="ws-sidebar-result" onClick={() => onOpen(hit, query)}>
                  <strong>{hit.documentName}</strong>
                  <span className="ws-sidebar-result-where">{hitLocation(hit.page, hit.paragraph)}</span>
                  <em>{hit.snippet}</em>
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
