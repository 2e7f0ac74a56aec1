// The search field of the copilot pane's history panel.
import { memo, type FormEvent } from "react";

interface HistorySearchProps {
  query: string;
  onQuery(query: string): void;
  onSearch(query: string): void;
}

/**
 * The history's search field, drawn again only when its text changes: React sets an input's name and type again
 * at every render of it, and the pane renders with every snapshot of a streamed answer.
 */
export const HistorySearch = memo(function HistorySearch({ query, onQuery, onSearch }: HistorySearchProps) {
  return (
    <form
      className="cp-search"
      onSubmit={(event: FormEvent) => {
        event.preventDefault();
        onSearch(query);
      }}
    >
      <label>
        <span className="cp-visually-hidden">Search local conversations</span>
        <input type="search" value={query} placeholder="Search conversations..." onChange={(event) => onQuery(event.target.value)} />
      </label>
    </form>
  );
});
