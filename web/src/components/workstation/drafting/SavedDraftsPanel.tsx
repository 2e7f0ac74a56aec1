// The saved drafts of the matter beside the drafting view: the newest versions, each to load again, the loaded
// one marked.
import { draftWordCount, wordsText } from "../../../lib/drafting/edit-history";
import type { DraftVersion } from "../../../lib/matter";

export const UNTITLED = "Untitled Draft";
/** The saved versions the panel lists, newest first. */
export const LISTED_VERSIONS = 100;

interface SavedDraftsPanelProps {
  versions: DraftVersion[];
  /** The version marked active: the loaded one, or the newest. */
  activeId: string | null;
  savedAtText(version: DraftVersion): string;
  onLoad(version: DraftVersion): void;
}

export function SavedDraftsPanel({ versions, activeId, savedAtText, onLoad }: SavedDraftsPanelProps) {
  return (
    <aside className="ws-drafting-panel" aria-label="Saved drafts">
      <h3>Saved Drafts ({versions.length})</h3>
      {versions.length === 0 ? (
        <p className="ws-muted">No saved drafts found for this matter.</p>
      ) : (
        <ul>
          {versions.slice(0, LISTED_VERSIONS).map((version, index) => (
            <li key={version.id}>
              <button type="button" onClick={() => onLoad(version)}>
                <span>{version.title || UNTITLED}</span>
                {activeId === version.id && <span className="ws-badge">Active</span>}
                <span>Version {version.versionNumber || versions.length - index}</span>
                <span>{wordsText(draftWordCount(version.content))}</span>
                <span>{savedAtText(version)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {versions.length > LISTED_VERSIONS && (
        <p className="ws-muted">
          Showing the {LISTED_VERSIONS} newest versions. Refine the matter history to find older drafts.
        </p>
      )}
    </aside>
  );
}
