// The loading screen while the saved sign-in is restored.
export function OpeningWorkspaceScreen() {
  return (
    <div className="ws-startup-screen" role="status" aria-live="polite">
      <div className="ws-logo-mark" aria-hidden="true">
        T
      </div>
      <p className="ws-opening-text">Opening Workspace</p>
    </div>
  );
}
