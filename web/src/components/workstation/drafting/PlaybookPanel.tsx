// "Bilateral Playbooks & Audits": the local checks on request, the stance switch and the clause library.
import { PLAYBOOKS, STANCES, type Stance } from "../../../lib/drafting/playbooks";
import { Button } from "../../primitives/Button";

export interface PlaybookPanelProps {
  stance: Stance;
  onStance(stance: Stance): void;
  onRunChecks(): void;
  onInsert(text: string): void;
  onClose(): void;
}

export function PlaybookPanel({ stance, onStance, onRunChecks, onInsert, onClose }: PlaybookPanelProps) {
  return (
    <aside className="ws-drafting-panel" aria-label="Bilateral Playbooks & Audits">
      <div className="ws-drafting-panel-head">
        <h3>Bilateral Playbooks &amp; Audits</h3>
        <button type="button" className="ws-drafting-close" aria-label="Close playbooks" onClick={onClose}>
          ×
        </button>
      </div>
      <section className="ws-drafting-box" aria-label="Self-Review Audit Report">
        <h4>Self-Review Audit Report</h4>
        <Button size="sm" onClick={onRunChecks}>
          Run Local Checks
        </Button>
        <p className="ws-muted">Use Run Local Checks for on-device structure, citation, and placeholder checks.</p>
      </section>
      <div role="radiogroup" aria-label="Stance" className="ws-drafting-stances">
        {STANCES.map((name) => (
          <button key={name} type="button" role="radio" aria-checked={stance === name} onClick={() => onStance(name)}>
            {name}
          </button>
        ))}
      </div>
      <h4>Clause Library ({stance})</h4>
      <ul>
        {PLAYBOOKS.map((entry) => (
          <li key={entry.title} className="ws-drafting-clause">
            <div className="ws-drafting-clause-head">
              <strong>{entry.title}</strong>
              <Button size="sm" variant="ghost" aria-label={`Insert ${entry.title}`} onMouseDown={(event) => {
                event.preventDefault();
                onInsert(entry.clauses[stance]);
              }}>
                + Insert
              </Button>
            </div>
            <p className="ws-muted">{entry.risk}</p>
            <p>{entry.clauses[stance]}</p>
          </li>
        ))}
      </ul>
    </aside>
  );
}
