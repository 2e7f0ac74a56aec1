// The recents view: the active matter's documents, newest first, filtered by name, and the chosen one's preview.
import {
  ChevronRight,
  Clock,
  FileCheck,
  FileCode,
  FileJson,
  FileSpreadsheet,
  FileText,
  FolderOpen,
  HardDrive,
  Upload,
  type LucideIcon,
} from "lucide-react";
import { lazy, Suspense, useState } from "react";
import { formatFileSize } from "../../../lib/desktop-bridge";
import { useMatter } from "../matter";
import { useWorkspace } from "../workspace";
import { filterEntries, recentEntries, shownDate, type RecentDocument } from "./model";
import "./recents.css";

const DocumentPreview = lazy(() => import("../preview").then((m) => ({ default: m.DocumentPreview })));

const ICONS: Record<string, LucideIcon> = {
  csv: FileSpreadsheet,
  xlsx: FileSpreadsheet,
  xls: FileSpreadsheet,
  json: FileJson,
  md: FileCheck,
};
for (const code of ["js", "jsx", "ts", "tsx", "rs", "py", "css", "html"]) ICONS[code] = FileCode;

export function RecentsPanel() {
  const matter = useMatter();
  const workspace = useWorkspace();
  const [filter, setFilter] = useState("");
  const entries = filterEntries(recentEntries((matter.activeMatter?.files ?? []) as unknown as RecentDocument[]), filter);
  const selectedVersion = (workspace.selectedFile as { documentVersionId?: string | null } | null)?.documentVersionId ?? null;

  return (
    <section className="rc-root" aria-labelledby="recents-title">
      <header className="rc-header">
        <h2 id="recents-title">Workstation Files &amp; Recents</h2>
        <p>Browse recently updated documents and check active case files on your local drive</p>
      </header>
      <div className="rc-panes">
        <div className="rc-list-pane">
          <input
            className="om-input rc-filter"
            type="search"
            aria-label="Search file name or folder"
            placeholder="Search file name or folder..."
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
          />
          {entries.length === 0 ? (
            <p className="rc-empty">
              <FolderOpen size={20} aria-hidden="true" /> No recent files found
            </p>
          ) : (
            <ul className="rc-list">
              {entries.map((entry, index) => {
                const Icon = ICONS[entry.extension] ?? FileText;
                const selected = selectedVersion !== null && entry.documentVersionId === selectedVersion;
                return (
                  <li key={`${entry.documentVersionId ?? entry.name}:${index}`}>
                    <button
                      type="button"
                      className={selected ? "rc-card rc-card--selected" : "rc-card"}
                      aria-current={selected ? "true" : undefined}
                      onClick={() => workspace.selectFile({ path: "", ...entry } as never)}
                    >
                      <Icon size={18} aria-hidden="true" className="rc-card-icon" />
                      <span className="rc-card-text">
                        <span className="rc-card-name" title={entry.name}>
                          {entry.name}
                        </span>
                        <span className="rc-card-caption">Secure custody</span>
                        <span className="rc-card-meta">
                          <span>
                            <Clock size={11} aria-hidden="true" /> {shownDate(entry.modified)}
                          </span>
                          <span>
                            <HardDrive size={11} aria-hidden="true" /> {formatFileSize(entry.size)}
                          </span>
                        </span>
                      </span>
                      <ChevronRight size={14} aria-hidden="true" />
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
        <div className="rc-preview-pane">
          {workspace.selectedFile ? (
            <Suspense fallback={<div className="ws-view-loading" role="status">Loading document preview...</div>}>
              <DocumentPreview />
            </Suspense>
          ) : (
            <div className="rc-nothing">
              <Upload size={32} aria-hidden="true" />
              <h3>No document selected</h3>
              <p>Click a file card from the recents list to view its contents or copy text.</p>
            </div>
          )}
        </div>
      </div>
    </section>
  );
}
