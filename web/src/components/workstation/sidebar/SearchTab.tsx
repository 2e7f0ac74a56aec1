// The search tab: the extracted text of the active matter's documents, searched 400 ms after the last change
// (text in double quotes as that exact phrase); an answer that a later request has overtaken is dropped. The
// list says when it holds an exact phrase's hits and when the search's limit cut it.
import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { DOCUMENT_SEARCH_LIMIT } from "../../../lib/matter";
import { documentQuery, ignoredSymbols, snippetParts } from "../../../lib/search";
import { hitLocation, resultsNotes, resultsStatus } from "./model";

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
  /** `passage`: what to mark in the opened document (a quoted phrase without its quotes). */
  onOpen(hit: SearchHit, passage: string): void;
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

  const asked = documentQuery(query);
  const shown = { hasWorkspace, query, searching: state.searching, count: state.results.length, exact: asked.exact, limit: DOCUMENT_SEARCH_LIMIT };
  const status = resultsStatus(shown);
  const notes = resultsNotes(shown, asked.query, ignoredSymbols(asked));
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
        {notes.map((note) => (
          <p key={note} className="ws-muted ws-sidebar-note ws-sidebar-results-note">
            {note}
          </p>
        ))}
        {state.results.length === 0 ? (
          <p className="ws-muted ws-sidebar-note">{status}</p>
        ) : (
          <ul className="ws-sidebar-result-list">
            {state.results.map((hit, index) => (
              <li key={`${hit.documentVersionId}:${hit.page}:${hit.paragraph}:${index}`}>
                <button type="button" className="ws-sidebar-result" onClick={() => onOpen(hit, asked.query)}>
                  <strong>{hit.documentName}</strong>
                  <span className="ws-sidebar-result-where">{hitLocation(hit.page, hit.paragraph)}</span>
                  <span className="ws-sidebar-result-snippet">
                    {snippetParts(hit.snippet, asked.exact ? asked.query : null).map((part, at) =>
                      part.marked ? <mark key={at}>{part.text}</mark> : part.text,
                    )}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
