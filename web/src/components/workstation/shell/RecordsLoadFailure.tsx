// The centre view when the workspace's records could not be loaded: the reason in words and a way on. When the
// workspace is encrypted and its key is gone from this machine's keyring, the way back is offered here: the
// recovery-key file exported from the workspace and its passphrase put the key back, and the records load again.
import { KeyRound } from "lucide-react";
import { useId, useState, type FormEvent } from "react";
import { firstChosenPath, importWorkspaceRecoveryKey, RECOVERY_KEY_FILTER } from "../../../lib/desktop-bridge";
import { failureText, needsRecoveryKey } from "../../../lib/reason-texts";
import { Button } from "../../primitives/Button";
import { useWorkspace } from "../workspace";

const fileName = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

function RecoveryKeyRestore({ onRestored }: { onRestored(): Promise<void> | void }) {
  const { workspacePath, openFileDialog } = useWorkspace();
  const id = useId();
  const [file, setFile] = useState<string | null>(null);
  const [passphrase, setPassphrase] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const choose = async () => {
    const picked = await openFileDialog({ title: "Select Tessaron Recovery Key", filters: RECOVERY_KEY_FILTER });
    const path = picked.ok ? firstChosenPath(picked.data) : null;
    if (path) {
      setFile(path);
      setError("");
    }
  };

  const restore = async (event: FormEvent) => {
    event.preventDefault();
    if (!workspacePath || !file || !passphrase) return;
    setBusy(true);
    setError("");
    try {
      const answer = await importWorkspaceRecoveryKey(workspacePath, file, passphrase);
      if (!answer.ok) {
        setError(failureText(answer.error));
        return;
      }
      setPassphrase("");
      await onRestored();
    } finally {
      setBusy(false);
    }
  };

  return (
    <form className="ws-recovery" aria-labelledby={`${id}-title`} onSubmit={restore}>
      <h3 id={`${id}-title`}>
        <KeyRound size={16} aria-hidden="true" /> Restore with the recovery key
      </h3>
      <p className="ws-muted">
        Choose the recovery-key file (.tessaron-recovery) exported from this workspace in Settings &gt; Local Security, and
        enter the passphrase it was exported with. The key goes back into this computer's keyring and the workspace opens.
      </p>
      <div className="ws-recovery-file">
        <Button onClick={() => void choose()} disabled={busy}>
          Choose Recovery-Key File...
        </Button>
        <span className="ws-muted" title={file ?? undefined}>
          {file ? fileName(file) : "No file chosen"}
        </span>
      </div>
      <label className="ws-field">
        <span>Recovery-key passphrase</span>
        <input
          className="om-input"
          type="password"
          autoComplete="current-password"
          value={passphrase}
          onChange={(event) => setPassphrase(event.target.value)}
        />
      </label>
      {error && (
        <p className="ws-field-error" role="alert">
          {error}
        </p>
      )}
      <Button type="submit" variant="primary" disabled={busy || !file || !passphrase}>
        Restore Workspace Key
      </Button>
    </form>
  );
}

export function RecordsLoadFailure({ reason, onRetry, onOpenFolder }: { reason: string | null; onRetry(): Promise<void>; onOpenFolder: (() => void) | null }) {
  const text = reason ?? "";
  return (
    <section className="ws-failure" role="alert">
      <h2>The workspace's records could not be loaded</h2>
      <p className="ws-failure-message">{failureText(text)}</p>
      <p className="ws-muted">The case folder itself is unchanged. Try again, or open another case folder.</p>
      <div className="ws-failure-actions">
        <Button variant="primary" onClick={() => void onRetry()}>
          Try Again
        </Button>
        {onOpenFolder && <Button onClick={onOpenFolder}>Open Case Folder</Button>}
      </div>
      {needsRecoveryKey(text) && <RecoveryKeyRestore onRestored={onRetry} />}
    </section>
  );
}
