// The workspace's document egress policy: the signed bundle the organisation issues, imported by the lawyer from
// its file and kept by the host in the workspace folder, read back as text for the matter-intelligence services
// (which check its window, tenant, digest and signature again before any document may leave). The composition
// owns the source; the selection shows what is kept and offers the import.
import { createContext, useCallback, useContext, useEffect, useMemo, useState } from "react";
import { invokeCommand, openFileDialog, textOf } from "../../../lib/desktop-bridge";
import { Button } from "../../primitives/Button";

export interface EgressPolicySource {
  /** The kept bundle's text, or null when there is none (or it could not be read). */
  text: string | null;
  busy: boolean;
  error: string | null;
  importFile(): Promise<void>;
}

export interface EgressPolicyPorts {
  read(workspacePath: string): Promise<string | null>;
  import(workspacePath: string, sourcePath: string): Promise<string>;
  /** The picked file, or null when the dialog was cancelled. */
  pick(): Promise<string | null>;
}

const POLICY_FILTERS = [
  { name: "Document egress policy", extensions: ["json"] },
  { name: "All Files", extensions: ["*"] },
];

export const HOST_POLICY_PORTS: EgressPolicyPorts = {
  read: (workspacePath) => invokeCommand("read_document_egress_policy", { workspacePath }),
  import: (workspacePath, sourcePath) => invokeCommand("import_document_egress_policy", { workspacePath, sourcePath }),
  async pick() {
    const choice = await openFileDialog({ title: "Import document egress policy", filters: POLICY_FILTERS });
    if (!choice.ok) throw new Error(choice.error);
    const path = Array.isArray(choice.data) ? choice.data[0] : choice.data;
    return path || null;
  },
};

/** The kept policy of the workspace (none without one), read again when the workspace changes. */
export function useEgressPolicySource(workspacePath: string | null, ports: EgressPolicyPorts = HOST_POLICY_PORTS): EgressPolicySource {
  const [kept, setKept] = useState<{ workspacePath: string | null; text: string | null; error: string | null }>({
    workspacePath: null,
    text: null,
    error: null,
  });
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!workspacePath) return;
    let live = true;
    ports.read(workspacePath).then(
      (text) => live && setKept({ workspacePath, text, error: null }),
      (failure) => live && setKept({ workspacePath, text: null, error: `The document egress policy could not be read: ${textOf(failure)}` }),
    );
    return () => {
      live = false;
    };
  }, [workspacePath, ports]);

  const importFile = useCallback(async () => {
    if (!workspacePath) return;
    setBusy(true);
    try {
      const path = await ports.pick();
      if (path) {
        const text = await ports.import(workspacePath, path);
        setKept({ workspacePath, text, error: null });
      }
    } catch (failure) {
      setKept((former) => ({ ...former, error: `The document egress policy was not imported: ${textOf(failure)}` }));
    } finally {
      setBusy(false);
    }
  }, [workspacePath, ports]);

  // What another workspace kept counts as nothing here.
  const current = kept.workspacePath === workspacePath && workspacePath !== null;
  const text = current ? kept.text : null;
  const error = current ? kept.error : null;
  return useMemo(() => ({ text, busy, error, importFile }), [text, busy, error, importFile]);
}

export const EgressPolicyContext = createContext<EgressPolicySource | null>(null);

export const useEgressPolicy = () => useContext(EgressPolicyContext);

export interface PolicySummary {
  revision: number | null;
  approvals: number;
  expiresAt: string;
  expired: boolean;
}

/** What the kept text says of itself, for display only (the services judge it); null when it is no JSON object. */
export function policySummary(text: string, now: number = Date.now()): PolicySummary | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const bundle = value as Record<string, unknown>;
  const expiresAt = typeof bundle.expiresAt === "string" ? bundle.expiresAt : "";
  const expires = Date.parse(expiresAt);
  return {
    revision: Number.isInteger(bundle.revision) ? (bundle.revision as number) : null,
    approvals: Array.isArray(bundle.approvals) ? bundle.approvals.length : 0,
    expiresAt,
    expired: !(expires > now),
  };
}

export const NO_POLICY_TEXT =
  "No document egress policy is imported for this workspace. No document leaves the workstation until your organisation's signed policy approves it.";

function statusText(text: string | null): string {
  if (text === null) return NO_POLICY_TEXT;
  const summary = policySummary(text);
  if (!summary) return "The kept document egress policy is not readable. Import it again.";
  const versions = `${summary.approvals} approved document version${summary.approvals === 1 ? "" : "s"}`;
  const revision = summary.revision === null ? "Unnumbered revision" : `Revision ${summary.revision}`;
  if (summary.expired) return `${revision} · ${versions} · expired ${summary.expiresAt || "(no expiry)"}. Import a current policy.`;
  return `${revision} · ${versions} · valid until ${summary.expiresAt}`;
}

/** The kept policy and its import, in the selection. */
export function EgressPolicyControl() {
  const policy = useEgressPolicy();
  if (!policy) return null;
  return (
    <fieldset className="mi-fieldset mi-policy" aria-describedby="mi-policy-status">
      <legend>Document egress policy</legend>
      <p id="mi-policy-status" className="mi-muted">
        {statusText(policy.text)}
      </p>
      {policy.error && (
        <p className="mi-error" role="alert">
          {policy.error}
        </p>
      )}
      <Button disabled={policy.busy} onClick={() => void policy.importFile()}>
        {policy.busy ? "Importing policy..." : "Import policy file..."}
      </Button>
    </fieldset>
  );
}
