// One saved conversation in the copilot pane's history panel.
import { memo } from "react";
import { shortDate } from "./pane-dates";

interface HistoryRowProps {
  id: string;
  title: string;
  updatedAt: string;
  current: boolean;
  busy: boolean;
  onOpen(id: string): void;
  onRemove(id: string): void;
}

/** One saved conversation in the history panel. */
export const HistoryRow = memo(function HistoryRow({ id, title, updatedAt, current, busy, onOpen, onRemove }: HistoryRowProps) {
  return (
    <li className="cp-history-row">
      <button type="button" className="cp-history-open" aria-current={current ? "true" : undefined} onClick={() => onOpen(id)}>
        <span className="cp-history-title">{title || "Untitled conversation"}</span>
        <span className="cp-history-date">{shortDate(updatedAt)}</span>
      </button>
      <button type="button" className="cp-icon" aria-label={`Delete ${title || "conversation"}`} disabled={busy} onClick={() => onRemove(id)}>
        ×
      </button>
    </li>
  );
});
