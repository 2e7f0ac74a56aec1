// The chronology view: the active matter's dates and events in date order, with add, edit and delete through
// the matter store and the court synopsis on the clipboard. Success toasts follow the store's answer; a failed
// change keeps what was typed (the store shows the failure and takes its change back).
import { AlertTriangle, ClipboardCopy, Pencil, Trash2 } from "lucide-react";
import { useMemo, useState, type FormEvent } from "react";
import { copyToClipboard } from "../../../lib/desktop-bridge";
import { Button } from "../../primitives/Button";
import { useMatter } from "../matter";
import { buildCourtSynopsis, prepareChronology, type PreparedEntry } from "./chronology";
import "./timeline.css";

interface Draft {
  date: string;
  event: string;
  source: string;
}

const EMPTY: Draft = { date: "", event: "", source: "" };

/** The form's fields as they stand (by their names), each falling back to the state's value. */
function shownDraft(form: HTMLFormElement, held: Draft): Draft {
  const fields = new FormData(form);
  const read = (name: keyof Draft) => {
    const value = fields.get(name);
    return typeof value === "string" ? value : held[name];
  };
  return { date: read("date"), event: read("event"), source: read("source") };
}
const MANUAL = "Manual Entry";

export function ChronologyEngine() {
  const { activeMatter, addChronologyEntry, updateChronologyEntry, removeChronologyEntry, showToast } = useMatter();
  const chronology = activeMatter?.chronology ?? [];
  const entries = useMemo(() => prepareChronology(chronology), [chronology]);
  const [adding, setAdding] = useState(false);
  const [draft, setDraft] = useState<Draft>(EMPTY);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [editDraft, setEditDraft] = useState<Draft>(EMPTY);
  // Each field's change applies to the draft as it is then, never to the one an older drawing saw.
  const change = (field: keyof Draft, value: string) => setDraft((before) => ({ ...before, [field]: value }));

  function copySynopsis() {
    const text = buildCourtSynopsis(chronology, activeMatter?.name);
    if (!text) {
      showToast("No dates to format", "error");
      return;
    }
    void copyToClipboard(text);
    showToast("Timeline copied as Court Synopsis!", "success");
  }

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    // What is stored is what the form shows: its fields are read as they stand, so no keystroke that the
    // page's state missed (while the matter's records first load) is lost.
    const shown = shownDraft(event.currentTarget, draft);
    setDraft(shown);
    if (!shown.date || !shown.event) {
      showToast("Date and Event description are required", "error");
      return;
    }
    const result = await addChronologyEntry({ date: shown.date, event: shown.event, source: shown.source || MANUAL });
    if (!result.ok) return;
    setDraft(EMPTY);
    setAdding(false);
    showToast("Date added to timeline", "success");
  }

  function startEdit(entry: PreparedEntry) {
    if (!entry.id) return;
    setEditingId(entry.id);
    setEditDraft({ date: entry.date ?? "", event: entry.event ?? "", source: entry.source ?? "" });
  }

  async function saveEdit(event: FormEvent) {
    event.preventDefault();
    if (!editingId) return;
    const result = await updateChronologyEntry(editingId, { date: editDraft.date, event: editDraft.event, source: editDraft.source || MANUAL });
    if (!result.ok) return;
    setEditingId(null);
    showToast("Timeline entry updated", "success");
  }

  async function remove(entry: PreparedEntry) {
    if (!entry.id) return;
    const result = await removeChronologyEntry(entry.id);
    if (result.ok) showToast("Entry removed from timeline", "success");
  }

  const loading = activeMatter !== null && !activeMatter.recordsLoaded;

  return (
    <section className="tl-panel" aria-label="Case chronology">
      <div className="tl-toolbar">
        <Button size="sm" onClick={copySynopsis}>
          <ClipboardCopy size={14} aria-hidden="true" /> Copy Court Synopsis
        </Button>
        <Button size="sm" variant={adding ? "secondary" : "primary"} onClick={() => setAdding((open) => !open)} aria-expanded={adding}>
          {adding ? "Cancel" : "+ Add Date"}
        </Button>
      </div>

      {adding && (
        <form className="tl-form" aria-label="Add timeline event" onSubmit={submit}>
          <label className="tl-field">
            <span>DATE <span aria-hidden="true">*</span></span>
            <input type="date" name="date" required value={draft.date} onChange={(e) => change("date", e.target.value)} />
          </label>
          <label className="tl-field">
            <span>EVENT DESCRIPTION <span aria-hidden="true">*</span></span>
            <textarea
              rows={2}
              required
              placeholder="e.g. Accused surrendered before Sessions Court"
              name="event"
              value={draft.event}
              onChange={(e) => change("event", e.target.value)}
            />
          </label>
          <label className="tl-field">
            <span>SOURCE</span>
            <input name="source" placeholder="e.g. Charge Sheet pg. 42" value={draft.source} onChange={(e) => change("source", e.target.value)} />
          </label>
          <div className="tl-form-actions">
            <Button type="submit" size="sm" variant="primary">
              Add to Timeline
            </Button>
          </div>
        </form>
      )}

      {loading ? (
        <p className="tl-loading" role="status">
          Loading chronology...
        </p>
      ) : entries.length === 0 ? (
        <div className="tl-empty">
          <h3>No timeline events yet</h3>
          <p>Add documents to your workspace, then ask Tessaron to propose source-linked dates for your review.</p>
          <Button size="sm" onClick={() => window.dispatchEvent(new CustomEvent("ombra-set-view", { detail: "evidence" }))}>
            Add documents
          </Button>
        </div>
      ) : (
        <ol className="tl-list" aria-label="Timeline events">
          {entries.map((entry) =>
            entry.id && entry.id === editingId ? (
              <li key={entry.id} className="tl-card tl-card--editing">
                <form className="tl-form" aria-label="Edit timeline event" onSubmit={saveEdit}>
                  <label className="tl-field">
                    <span>Date</span>
                    <input type="date" value={editDraft.date} onChange={(e) => setEditDraft({ ...editDraft, date: e.target.value })} />
                  </label>
                  <label className="tl-field">
                    <span>Event description</span>
                    <textarea rows={2} value={editDraft.event} onChange={(e) => setEditDraft({ ...editDraft, event: e.target.value })} />
                  </label>
                  <label className="tl-field">
                    <span>Source</span>
                    <input value={editDraft.source} onChange={(e) => setEditDraft({ ...editDraft, source: e.target.value })} />
                  </label>
                  <div className="tl-form-actions">
                    <Button size="sm" onClick={() => setEditingId(null)}>
                      Cancel
                    </Button>
                    <Button type="submit" size="sm" variant="primary">
                      Save
                    </Button>
                  </div>
                </form>
              </li>
            ) : (
              <li key={entry.id || `entry-${entry.originalIndex}`} className={entry.anomaly ? "tl-card tl-card--danger" : "tl-card"}>
                <div className="tl-card-head">
                  <span className="tl-date">{entry.formattedDate}</span>
                  {entry.anomaly && (
                    <span className="tl-badge tl-badge--danger">
                      <AlertTriangle size={12} aria-hidden="true" /> Integrity Anomaly
                    </span>
                  )}
                  <span className="tl-card-actions">
                    <Button size="sm" variant="ghost" aria-label={`Edit event from ${entry.formattedDate}`} onClick={() => startEdit(entry)}>
                      <Pencil size={12} aria-hidden="true" /> Edit
                    </Button>
                    <Button size="sm" variant="ghost" aria-label={`Delete event from ${entry.formattedDate}`} onClick={() => void remove(entry)}>
                      <Trash2 size={12} aria-hidden="true" /> Delete
                    </Button>
                  </span>
                </div>
                <p className="tl-event">{entry.event}</p>
                <p className="tl-source">Source: {entry.source}</p>
              </li>
            ),
          )}
        </ol>
      )}
    </section>
  );
}
