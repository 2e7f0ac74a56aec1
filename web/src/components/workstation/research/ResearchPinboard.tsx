// The research notebook: the active matter's short research notes with their sources, a form to add one, a
// remove button on each and the whole list copied as a research memo. A note is cleared from the form only
// after the store answers that it was stored; notes and sources are shown as plain text.
import { ClipboardCopy, Trash2 } from "lucide-react";
import { useState, type FormEvent } from "react";
import { copyToClipboard } from "../../../lib/desktop-bridge";
import { Button } from "../../primitives/Button";
import { LoadFailure } from "../../primitives/LoadFailure";
import { useMatter } from "../matter";
import { buildResearchMemo, MANUAL_NOTE } from "./notebook";
import "../timeline/timeline.css";
import "./research.css";

export function ResearchPinboard() {
  const { activeMatter, addPinnedResearch, removePinnedResearch, showToast, switchMatter } = useMatter();
  const notes = activeMatter?.pinnedResearch ?? [];
  const [content, setContent] = useState("");
  const [source, setSource] = useState(MANUAL_NOTE);
  const [saving, setSaving] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    const text = content.trim();
    if (!text || saving) return;
    setSaving(true);
    const result = await addPinnedResearch({ content: text, source: source.trim() || MANUAL_NOTE, pinnedAt: new Date().toISOString(), citations: [] });
    setSaving(false);
    if (!result.ok) {
      showToast(result.error || "Unable to add research note", "error");
      return;
    }
    setContent("");
    setSource(MANUAL_NOTE);
    showToast("Research note added", "success");
  }

  async function remove(id: string) {
    const result = await removePinnedResearch(id);
    if (!result.ok) showToast(result.error || "Unable to remove research note", "error");
  }

  function copyMemo() {
    void copyToClipboard(buildResearchMemo(notes, activeMatter?.name));
    showToast("Research memo copied", "success");
  }

  const loading = activeMatter !== null && !activeMatter.recordsLoaded;

  return (
    <section className="rs-panel" aria-label="Research notebook">
      <header className="rs-header">
        <h3 className="rs-label">RESEARCH NOTEBOOK</h3>
        <Button size="sm" onClick={copyMemo} disabled={notes.length === 0}>
          <ClipboardCopy size={14} aria-hidden="true" /> Copy Memo
        </Button>
      </header>
      <form className="tl-form" aria-label="Add research note" onSubmit={submit}>
        <label className="tl-field">
          <textarea rows={3} aria-label="Research note" placeholder="Add a research note..." value={content} onChange={(e) => setContent(e.target.value)} />
        </label>
        <div className="tl-field rs-form-row">
          <input aria-label="Source" placeholder="Source" value={source} onChange={(e) => setSource(e.target.value)} />
          <Button type="submit" size="sm" variant="primary" disabled={saving}>
            Add Note
          </Button>
        </div>
      </form>
      {loading ? (
        <p className="rs-muted" role="status">
          Loading research notes...
        </p>
      ) : activeMatter?.listErrors.work && notes.length === 0 ? (
        <LoadFailure what="Research notes" reason={activeMatter.listErrors.work} retry={() => void switchMatter(activeMatter.id)} />
      ) : notes.length === 0 ? (
        <p className="rs-muted">No research notes yet.</p>
      ) : (
        <ul className="rs-list" aria-label="Research notes">
          {notes.map((note) => (
            <li key={note.id} className="rs-card">
              <p className="rs-note">{note.content}</p>
              <div className="rs-card-foot">
                <span className="rs-source">{note.source || MANUAL_NOTE}</span>
                <Button size="sm" variant="ghost" aria-label={`Remove note: ${note.content.slice(0, 40)}`} onClick={() => void remove(note.id)}>
                  <Trash2 size={12} aria-hidden="true" /> Remove
                </Button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
