// The root view of the interface. For now it shows the product, confirms that the host answers and
// opens the default workspace folder through the desktop bridge.
import { useEffect, useState } from "react";
import { createApplicationAudit } from "./lib/application-audit";
import { allowWorkspacePath, getDefaultWorkspace, invokeCommand, isDesktop } from "./lib/desktop-bridge";
import { createErrorReporter, type ErrorReporter } from "./lib/error-report";
import "./styles/theme.css";

/** The reporter that failure handlers use unless given another: it records each report in the application audit. */
export const defaultErrorReporter: ErrorReporter = createErrorReporter({ audit: createApplicationAudit() });

async function openDefaultWorkspace(): Promise<string> {
  const folder = await getDefaultWorkspace();
  if (!folder.ok) return `Workspace unavailable: ${folder.error}`;
  const approved = await allowWorkspacePath(folder.data);
  return approved.ok ? `Workspace: ${approved.data}` : `Workspace unavailable: ${approved.error}`;
}

export function AppRoot() {
  const desktop = isDesktop();
  const [hostState, setHostState] = useState<string>(desktop ? "Connecting to the host" : "Browser preview");
  const [workspaceState, setWorkspaceState] = useState<string>("");
  useEffect(() => {
    if (!desktop) return;
    invokeCommand("get_ocr_capabilities", {})
      .then((entries) => setHostState(`Host ready: ${entries.length} document input kinds`))
      .catch((error) => setHostState(`Host unavailable: ${String(error)}`));
    void openDefaultWorkspace().then(setWorkspaceState);
  }, [desktop]);
  return (
    <main className="app-root">
      <h1 className="app-root-title">Tessaron</h1>
      <p className="app-root-subtitle">Local-first legal intelligence workstation for solo lawyers</p>
      <p className="app-root-status" data-testid="host-status">
        {hostState}
      </p>
      {workspaceState && (
        <p className="app-root-status" data-testid="workspace-status">
          {workspaceState}
        </p>
      )}
    </main>
  );
}
