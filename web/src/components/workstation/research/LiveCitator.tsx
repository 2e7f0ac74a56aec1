// The statute citator: the statutory provisions a matter relies on, with the newer-code section suggested from the
// built-in transition tables for a section of one of the three older criminal codes. A suggestion is stored as
// "mapping-suggested", never as verified. Sources and notes are shown as plain text, never as links or markup.
import { ChevronDown, ChevronRight, Trash2 } from "lucide-react";
import { useState, type FormEvent } from "react";
import type { Citation } from "../../../lib/matter";
import { Button } from "../../primitives/Button";
import { LoadFailure } from "../../primitives/LoadFailure";
import { useMatter } from "../matter";
import { ACT_CHOICES, resolveStatuteTransition } from "./statutes";
import "../timeline/timeline.css";
import "./research.css";

const ADDED = "Citation added as unverified until checked against an authoritative source";
const CAUTION =
  "This is a reference-table suggestion, not authoritative verification. Check the official statute and effective date before use.";

/** The badge text and colour role of a citation's status. */
export function statusPresentation(status: string): { badge: string; role: "warning" | "active" | "tertiary" } {
  if (status === "mapping-suggested") return { badge: "Mapping suggested", role: "warning" };
  if (status === "verified") return { badge: "Source verified", role: "active" };
  return { badge: "Unverified", role: "tertiary" };
}

/** What `addCitation` is given for the typed section, act choice and source. */
export function citationInput(section: string, choice: string, source: string) {
  const act = ACT_CHOICES.find((c) => c.value === choice)?.act ?? choice;
  const suggestion = resolveStatuteTransition(choice, section, act);
  const trimmedSource = source.trim();
  return {
    section: section.startsWith("S. ") ? section : `S. ${section}`,
    act,
    status: suggestion ? "mapping-suggested" : "unverified",
    equivalent: suggestion ? `S. ${suggestion.section} ${suggestion.code}` : undefined,
    changeNote: suggestion?.note,
    sourceReference: trimmedSource || undefined,
  };
}

export function LiveCitator() {
  const { activeMatter, addCitation, removeCitation, showToast, switchMatter } = useMatter();
  const citations = activeMatter?.citations ?? [];
  const [section, setSection] = useState("");
  const [choice, setChoice] = useState(ACT_CHOICES[0].value);
  const [source, setSource] = useState("");
  const [open, setOpen] = useState(false);
  const [expanded, setExpanded] = useState<number | null>(null);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!section || !choice) {
      showToast("Section and Act are required", "error");
      return;
    }
    const result = await addCitation(citationInput(section, choice, source));
    if (!result.ok) {
      showToast(result.error || "Unable to add citation", "error");
      return;
    }
    setSection("");
    setSource("");
    setOpen(false);
    showToast(ADDED, "success");
  }

  async function remove(citation: Citation) {
    if (!citation.id) return;
    const result = await removeCitation(citation.id);
    if (!result.ok) showToast(result.error || "Unable to remove citation", "error");
    else showToast("Citation removed", "success");
  }

  const loading = activeMatter !== null && !activeMatter.recordsLoaded;

  return (
    <section className="rs-panel" aria-label="Statute citator">
      <header className="rs-header">
        <h3 className="rs-label">STATUTORY TRANSITION REFERENCE</h3>
        <Button size="sm" variant={open ? "secondary" : "primary"} aria-expanded={open} onClick={() => setOpen((v) => !v)}>
          {open ? "Cancel" : "+ Add Cite"}
        </Button>
      </header>
      {open && (
        <form className="tl-form" aria-label="Add citation" onSubmit={submit}>
          <label className="tl-field">
            <span>SECTION</span>
            <input required placeholder="e.g. 302, 482, 437" value={section} onChange={(e) => setSection(e.target.value)} />
          </label>
          <label className="tl-field">
            <span>ACT</span>
            <select value={choice} onChange={(e) => setChoice(e.target.value)}>
              {ACT_CHOICES.map((c) => (
                <option key={c.value} value={c.value}>
                  {c.option}
                </option>
              ))}
            </select>
          </label>
          <label className="tl-field">
            <span>SOURCE DOCUMENT ID OR URL (OPTIONAL)</span>
            <input placeholder="Attach a matter document ID or authoritative URL" value={source} onChange={(e) => setSource(e.target.value)} />
          </label>
          <div className="tl-form-actions">
            <Button type="submit" size="sm" variant="primary">
              Add Unverified Citation
            </Button>
          </div>
        </form>
      )}
      {loading ? (
        <p className="rs-muted" role="status">
          Loading citations...
        </p>
      ) : activeMatter?.listErrors.citations && citations.length === 0 ? (
        <LoadFailure what="Citations" reason={activeMatter.listErrors.citations} retry={() => void switchMatter(activeMatter.id)} />
      ) : citations.length === 0 ? (
        <p className="rs-muted">No citations recorded. Add statutory sections manually to this matter.</p>
      ) : (
        <ul className="rs-list" aria-label="Citations">
          {citations.map((citation, index) => {
            const { badge, role } = statusPresentation(citation.status);
            const isOpen = expanded === index;
            const reference = citation.sourceReference || citation.documentId;
            return (
              <li key={citation.id || `cite-${index}`} className={`rs-card rs-role--${role}`}>
                <button
                  type="button"
                  className="rs-cite-head"
                  aria-expanded={isOpen}
                  onClick={() => setExpanded(isOpen ? null : index)}
                >
                  <span className="rs-dot" aria-hidden="true" />
                  <span className="rs-section">{citation.section}</span>
                  <span className="rs-act">{citation.act}</span>
                  <span className="rs-badge">{badge}</span>
                  {isOpen ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
                </button>
                {isOpen && (
                  <div className="rs-cite-body">
                    {citation.equivalent && (
                      <p className="rs-equivalent">
                        Replaced by: <strong>{citation.equivalent}</strong>
                      </p>
                    )}
                    {citation.changeNote ? (
                      <div className="rs-note-box">
                        <span className="rs-note-title">Transition Note:</span> {citation.changeNote}
                      </div>
                    ) : (
                      citation.status === "mapping-suggested" && <p className="rs-caution">{CAUTION}</p>
                    )}
                    <div className="rs-card-foot">
                      <span className="rs-source">{reference ? `Source attached: ${reference}` : "No source attached — mapped only"}</span>
                      <Button size="sm" variant="ghost" aria-label={`Remove ${citation.section} ${citation.act}`} onClick={() => void remove(citation)}>
                        <Trash2 size={12} aria-hidden="true" /> Remove
                      </Button>
                    </div>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
