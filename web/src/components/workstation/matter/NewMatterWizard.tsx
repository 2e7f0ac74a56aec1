// The new-matter wizard: the matter's name (filled in), client, category and status, and the workspace's scanned
// files to take into the new matter's custody.
import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import type { ScanEntry } from "../../../lib/desktop-bridge";
import type { NewMatter } from "../../../lib/matter";
import { Button } from "../../primitives/Button";
import { useModalDialog } from "./useModalDialog";

export interface WizardRequest {
  name?: string;
  /** The client the request came from; the new matter is linked to it while its name stays as proposed. */
  clientId?: string;
  clientName?: string;
  category?: string;
  status?: string;
}

export const MATTER_STATUSES = ["Active", "Pending", "Disposed"] as const;

export function NewMatterWizard({
  request,
  files,
  onCancel,
  onCreate,
}: {
  request: WizardRequest;
  files: ScanEntry[];
  onCancel(): void;
  onCreate(input: NewMatter, sourcePaths: string[]): void | Promise<void>;
}) {
  const ref = useModalDialog<HTMLDivElement>(true, onCancel);
  const id = useId();
  const [name, setName] = useState(request.name ?? "");
  const [clientName, setClient] = useState(request.clientName ?? "");
  const [category, setCategory] = useState(request.category ?? "");
  const [status, setStatus] = useState(request.status ?? "Active");
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [error, setError] = useState("");
  const nameField = useRef<HTMLInputElement | null>(null);
  // The proposed name is selected, so the first key typed replaces it (the dialog has focused the field already).
  useEffect(() => nameField.current?.select(), []);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!name.trim()) {
      setError("Matter name is required");
      return;
    }
    const clientId = request.clientId && clientName.trim() === (request.clientName ?? "").trim() ? request.clientId : undefined;
    void onCreate({ name: name.trim(), clientName: clientName.trim(), clientId, category: category.trim(), status }, [...ticked]);
  };
  const toggle = (path: string) =>
    setTicked((before) => {
      const next = new Set(before);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });

  return (
    <div className="ws-dialog-backdrop" data-dialog-backdrop="">
      <div ref={ref} className="ws-dialog ws-wizard" role="dialog" aria-modal="true" aria-labelledby={`${id}-title`}>
        <form onSubmit={submit}>
          <h2 id={`${id}-title`} className="ws-dialog-title">
            New Matter
          </h2>
          <div className="ws-wizard-fields">
            <label className="ws-field">
              <span>Matter name</span>
              <input ref={nameField} className="om-input" value={name} onChange={(e) => setName(e.target.value)} aria-invalid={Boolean(error)} />
            </label>
            <label className="ws-field">
              <span>Client</span>
              <input className="om-input" value={clientName} onChange={(e) => setClient(e.target.value)} />
            </label>
            <label className="ws-field">
              <span>Category</span>
              <input className="om-input" value={category} placeholder="General" onChange={(e) => setCategory(e.target.value)} />
            </label>
            <label className="ws-field">
              <span>Status</span>
              <select className="om-input" value={status} onChange={(e) => setStatus(e.target.value)}>
                {MATTER_STATUSES.map((s) => (
                  <option key={s}>{s}</option>
                ))}
              </select>
            </label>
          </div>
          {error && (
            <p className="ws-field-error" role="alert">
              {error}
            </p>
          )}
          <fieldset className="ws-wizard-files">
            <legend>Case files in the workspace folder</legend>
            {files.length === 0 ? (
              <p className="ws-muted">No files were found in the workspace folder.</p>
            ) : (
              <ul>
                {files.map((file) => (
                  <li key={file.path}>
                    <label>
                      <input type="checkbox" checked={ticked.has(file.path)} onChange={() => toggle(file.path)} />
                      <span title={file.path}>{file.name}</span>
                    </label>
                  </li>
                ))}
              </ul>
            )}
          </fieldset>
          <div className="ws-dialog-actions">
            <Button variant="ghost" onClick={onCancel}>
              Cancel
            </Button>
            <Button variant="primary" type="submit">
              Create Matter
            </Button>
          </div>
        </form>
      </div>
    </div>
  );
}
