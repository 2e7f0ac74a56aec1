// The workstation until its shell arrives: it shows the product, confirms that the host answers and opens the
// default workspace folder through the desktop bridge.
import { useEffect, useState } from "react";
import { allowWorkspacePath, getDefaultWorkspace, invokeCommand, isDesktop } from "../../../lib/desktop-bridge";
import { Button } from "../../primitives/Button";
import { useAuth } from "../auth";

async function openDefaultWorkspace(): Promise<string> {
  const folder = await getDefaultWorkspace();
  if (!folder.ok) return `Workspace unavailable: ${folder.error}`;
  const approved = await allowWorkspacePath(folder.data);
  return approved.ok ? `Workspace: ${approved.data}` : `Workspace unavailable: ${approved.error}`;
}

export function WorkstationHome() {
  const desktop = isDesktop();
  const { status, localMode, user, signOut } = useAuth();
  const [hostState, setHostState] = useState<string>(desktop ? "Connecting to the host" : "Browser preview");
  const [workspaceState, setWorkspaceState] = useState<string>("");
  const [signOutError, setSignOutError] = useState<string>("");
  useEffect(() => {
    if (!desktop) return;
    invokeCommand("get_ocr_capabilities", {})
      .then((entries) => setHostState(`Host ready: ${entries.length} document input kinds`))
      .catch((error) => setHostState(`Host unavailable: ${String(error)}`));
    void openDefaultWorkspace().then(setWorkspaceState);
  }, [desktop]);
  const who = status === "authenticated" ? `Signed in${user?.email ? ` as ${user.email}` : ""}` : localMode ? "Working offline" : "";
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
      {who && (
        <p className="app-root-status" data-testid="sign-in-status">
          {who}
        </p>
      )}
      <Button
        variant="ghost"
        size="sm"
        onClick={() => {
          setSignOutError("");
          signOut().catch((failure: unknown) =>
            setSignOutError(failure instanceof Error ? failure.message : String(failure)),
          );
        }}
      >
        {status === "authenticated" ? "Sign out" : "Leave offline mode"}
      </Button>
      {signOutError && (
        <p className="app-root-status" role="alert">
          {signOutError}
        </p>
      )}
    </main>
  );
}
